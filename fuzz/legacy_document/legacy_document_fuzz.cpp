// Fuzzes the legacy binary importer with a document or item, read from memory (as clipboard data)
// and from a file (as a document opens), and checks that only its own codes come out.
#include <stdio.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "kolvane/framework/importers/kolv_importer.h"
#include "kolvane/framework/lexkit/lexer.h"
#include "kolvane/framework/xml/xml_obj.h"

namespace {

void check(std::uint16_t code) {
    if (code != 0 && code != kolv::ERR_END_OF_DATA && code != kolv::ERR_INVALID_PARAMETER && code != kolv::kKitTooDeep)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kolv::KOLVImporter importer;
    kolv::XmlObj* root = nullptr;
    check(importer.importBytes(reinterpret_cast<const char*>(data), size, &root, nullptr));
    delete root;
    root = nullptr;
    if (size == 0) return 0;
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f) return 0;
    kolv::ObjTag kind = 0;
    importer.probeFile(f, &kind);
    rewind(f);
    check(importer.importFile(f, &root, nullptr));
    fclose(f);
    if (root) {
        std::string text;
        root->toText(&text);
        delete root;
    }
    return 0;
}
