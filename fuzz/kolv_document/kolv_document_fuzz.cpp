// Any file opened as a Kolvane document, the way the program opens one (importer probe, XML
// reader, the document vocabulary), and a document that opens saved again. Runs on the headless
// kit with every settings root in a temporary folder of its own.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "kolvane/framework/app/framework_state.h"
#include "kolvane/framework/app/kolv_app.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/framework/objtree/xml_importer.h"
#include "platform/kit/app.h"
#include "platform/kit/headless.h"
#include "testing/support/hermetic_env.h"

namespace {

struct World {
    kolvtest::HermeticEnvironment env;
    kit::App kit{kit::makeHeadlessBackend()};
    kolv::ScopedFrameworkState state;
    kolv::ScopedXmlRegistry names{kolv::ScopedXmlRegistry::Names::program};
    kolv::ScopedImporterRegistry importers{true};
    kolv::KOLVApp* app = new kolv::KOLVApp;
    std::string input = env.path("input.kolv");
    std::string output = env.path("output.kolv");

    World() { kolv::registerImporter(std::make_unique<kolv::XmlImporter>()); }
};

World& world() {
    static World w;
    return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    World& w = world();
    std::FILE* file = std::fopen(w.input.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    std::int32_t message = 0;
    kolv::openDocumentFile(kit::FileSpec::fromPath(w.input), nullptr, &message, 0, nullptr);
    if (auto* doc = dynamic_cast<kolv::KOLVDocument*>(w.app->getNthChild(0, kolv::kTagDocument))) {
        const kit::FileSpec out = kit::FileSpec::fromPath(w.output);
        doc->writeFile(&out);
    }
    w.app->deleteChildren();
    w.kit.processPendingEvents();
    return 0;
}
