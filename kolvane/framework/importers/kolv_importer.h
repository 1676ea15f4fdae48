// KOLVImporter: documents and items of the older binary chunk format, turned into the element tree
// a ".kolv" file gives. Every length, count and offset of the data is checked against its chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "kolvane/framework/objtree/importer_registry.h"

namespace kolv {

class KOLVImporter : public BaseImporter {
public:
    // Deepest object nesting converted, as the XML reader's.
    static constexpr int kMaxDepth = 512;

    std::uint16_t importBuffer(const char* text, XmlObj** root, ImportTraceFn trace) override;
    std::uint16_t importBytes(const char* data, std::size_t size, XmlObj** root, ImportTraceFn trace) override;
    std::uint16_t importFile(std::FILE* file, XmlObj** root, ImportTraceFn trace) override;
    std::int16_t probeFile(std::FILE* file, ObjTag* kind) override;
    std::int16_t probeBuffer(const char* text, ObjTag* kind) override;

private:
    std::uint16_t import(const unsigned char* data, std::size_t size, bool fromFile, XmlObj** root);
};

// The name of a data-library type by its four-character code, through the loaded data libraries
// (the bus layer installs the lookup); the four characters themselves when none holds it.
std::string watchTypeNameForCode(std::uint32_t code);

}  // namespace kolv
