// XmlImporter: the document importer built on the XML reader; every text it reads describes a
// document.
#pragma once

#include <cstdint>
#include <cstdio>

#include "kolvane/framework/objtree/importer_registry.h"
#include "kolvane/framework/xml/xml_reader.h"

namespace kolv {

class XmlImporter : public BaseImporter {
public:
    std::uint16_t importBuffer(const char* text, XmlObj** root, ImportTraceFn trace) override;
    std::uint16_t importFile(std::FILE* file, XmlObj** root, ImportTraceFn trace) override;
    std::int16_t probeFile(std::FILE* file, ObjTag* kind) override;
    std::int16_t probeBuffer(const char* text, ObjTag* kind) override;

    // What the last import left out of a cut-off input.
    const XmlReadStatus& lastStatus() const { return lastStatus_; }

private:
    std::uint16_t finish(std::uint16_t result, XmlTree tree, XmlObj** root);

    XmlReadStatus lastStatus_;
};

}  // namespace kolv
