// Fuzzes the Korel register-description importer: probe and import of any text, with tracing on so
// that the trace paths run too.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kolvane/framework/importers/korel.h"
#include "kolvane/framework/lexkit/lexer.h"
#include "kolvane/framework/xml/xml_obj.h"

namespace {

void ignore(const char*, void*, std::int16_t) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    kolv::KorelImporter importer;
    kolv::ObjTag kind = 0;
    importer.probeBuffer(text.c_str(), &kind);
    kolv::XmlObj* root = nullptr;
    const std::uint16_t code = importer.importBuffer(text.c_str(), &root, size % 2 ? ignore : nullptr);
    if (code == 0 && !root) std::abort();
    if (code != 0 && root) std::abort();
    if (root) {
        std::string xml;
        root->toText(&xml);
        delete root;
    }
    return 0;
}
