// Shared pieces of the document tests: a headless kit and an application with the XML names and
// the XML importer registered, hermetic folders, the document fixtures, file helpers, and a
// comparison of XML trees.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kolvane/framework/app/framework_state.h"
#include "kolvane/framework/app/kolv_app.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/framework/objtree/importer_registry.h"
#include "kolvane/framework/objtree/xml_importer.h"
#include "kolvane/framework/xml/xml_reader.h"
#include "kolvane/framework/xml/xml_registry.h"
#include "platform/kit/app.h"
#include "platform/kit/testing.h"
#include "testing/support/hermetic_env.h"

namespace doctest {

// These tests run without the watch items, which add their attribute names to the program's
// vocabulary; the names the tests read stand in for them, with the items' codes.
inline constexpr kolv::XmlNameCode kItemNamesStandIn[] = {
    {"readMode", kolv::makePropCode("pwrm")},
    {"triggerOnRead", kolv::makePropCode("pstr")},
};
struct ItemNamesStandIn {
    ItemNamesStandIn() { kolv::addProgramXmlNames(kItemNamesStandIn); }
};

inline std::string fixturePath(const std::string& name) {
    const char* root = std::getenv("KOLV_SOURCE_DIR");
    return std::string(root ? root : ".") + "/kolvane/framework/document/tests/fixtures/documents/" + name;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Empty when both trees (node, its siblings and everything below) hold the same names, values and
// texts in the same order; else where they first differ.
inline std::string treeDifference(const kolv::XmlObj* a, const kolv::XmlObj* b, const std::string& at = "") {
    for (; a || b; a = a ? a->next() : nullptr, b = b ? b->next() : nullptr) {
        if (!a || !b) return at + ": " + (a ? a->name() : b->name()) + " only on one side";
        const std::string here = at + "/" + a->name();
        if (a->kind() != b->kind() || a->name() != b->name()) return here + " differs from " + b->name();
        if (a->isAttribute() && std::string(a->value() ? a->value() : "") != (b->value() ? b->value() : ""))
            return here + " has another value";
        if (a->isElement()) {
            const std::string inner = treeDifference(a->firstChild(), b->firstChild(), here);
            if (!inner.empty()) return inner;
        }
    }
    return {};
}

// A stand-in watch item that reads only the generic object's names.
inline kolv::BaseObj* makeStandInItem() {
    auto* item = new kolv::BaseObj;
    item->tag = kolv::kTagWatch;
    return item;
}

inline kolv::XmlTree parse(const std::string& text) {
    kolv::XmlTree tree;
    EXPECT_EQ(kolv::readXmlText(text, &tree), 0);
    return tree;
}

class DocumentTest : public ::testing::Test {
protected:
    DocumentTest() : kit_(kit::makeHeadlessBackend()) {
        app_ = new kolv::KOLVApp;
        kolv::registerImporter(std::make_unique<kolv::XmlImporter>());
        std::filesystem::create_directories(dir());
    }
    ~DocumentTest() override {
        std::error_code ignored;
        std::filesystem::current_path(cwd_, ignored);
    }

    std::string dir() const { return env_.path("docs"); }
    std::string path(const std::string& name) const { return dir() + "/" + name; }
    // A copy of a fixture in the hermetic folder (documents write where they were read).
    std::string copyFixture(const std::string& name) {
        writeFile(path(name), readFile(fixturePath(name)));
        return path(name);
    }

    // Opens a file into a new document of the application; the document, or null.
    kolv::KOLVDocument* open(const std::string& file, std::uint16_t* result = nullptr,
                             std::int32_t* message = nullptr) {
        const std::int32_t childrenBefore = app_->countChildren(kolv::kTagDocument);
        const std::uint16_t rc = kolv::openDocumentFile(kit::FileSpec::fromPath(file), nullptr, message, 0, nullptr);
        if (result) *result = rc;
        if (app_->countChildren(kolv::kTagDocument) == childrenBefore) return nullptr;
        return dynamic_cast<kolv::KOLVDocument*>(app_->getNthChild(childrenBefore, kolv::kTagDocument));
    }

    // Takes a document out of the application, as closing it does: its file then opens in a new
    // document again. The document lives as long as the returned owner.
    static std::unique_ptr<kolv::BaseObj> takeOut(kolv::Document* doc) {
        doc->detach();
        return std::unique_ptr<kolv::BaseObj>(doc);
    }

    // The texts of the ask dialogs shown so far.
    std::vector<std::string> questions() const {
        std::vector<std::string> out;
        for (const auto& r : kit_.dialogLog())
            if (r.kind == kit::DialogKind::ask) out.push_back(r.message);
        return out;
    }

    const std::filesystem::path cwd_ = std::filesystem::current_path();
    kolvtest::HermeticEnvironment env_;
    kit::App kit_;
    kit::testing::DialogCheck dialogs_{kit_};  // every dialog scripted, every answer used
    kolv::ScopedFrameworkState state_;         // deletes the application
    ItemNamesStandIn itemNames_;
    kolv::ScopedXmlRegistry names_{kolv::ScopedXmlRegistry::Names::program};
    kolv::ScopedImporterRegistry importers_{true};
    kolv::KOLVApp* app_;
};

}  // namespace doctest
