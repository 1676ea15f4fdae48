// XmlImporter: imports and probes through the XML reader, keeping what a cut-off input left out.
#include "kolvane/framework/objtree/xml_importer.h"

#include <utility>

#include "kolv/error_codes.h"

namespace kolv {

// Hands the tree to the caller only on result 0 and with a place to put it. Otherwise *root stays
// as it was and the tree goes with the by-value parameter.
std::uint16_t XmlImporter::finish(std::uint16_t result, XmlTree tree, XmlObj** root) {
    if (result == 0 && root != nullptr) {
        *root = tree.release();
    }
    return result;
}

std::uint16_t XmlImporter::importBuffer(const char* text, XmlObj** root, ImportTraceFn trace) {
    // Cleared before the check, so that a refused call does not leave the status of an earlier
    // import behind.
    lastStatus_ = {};
    if (text == nullptr) {
        return ERR_INVALID_PARAMETER;
    }
    XmlTree tree;
    const XmlTrace traceSetting{trace, nullptr, false};
    const std::uint16_t result = readXmlText(text, &tree, &lastStatus_, traceSetting);
    return finish(result, std::move(tree), root);
}

std::uint16_t XmlImporter::importFile(std::FILE* file, XmlObj** root, ImportTraceFn trace) {
    lastStatus_ = {};
    if (file == nullptr) {
        return ERR_INVALID_PARAMETER;
    }
    XmlTree tree;
    // The last field is true only for a file read with a trace function; importBuffer always
    // passes false.
    const XmlTrace traceSetting{trace, nullptr, trace != nullptr};
    const std::uint16_t result = readXmlFile(file, &tree, &lastStatus_, traceSetting);
    return finish(result, std::move(tree), root);
}

std::int16_t XmlImporter::probeFile(std::FILE* file, ObjTag* kind) {
    // Set before the probe runs, so a kind is stored even when the probe's answer is no.
    if (kind != nullptr) {
        *kind = kTagDocument;
    }
    return probeXmlFile(file);
}

std::int16_t XmlImporter::probeBuffer(const char* text, ObjTag* kind) {
    if (kind != nullptr) {
        *kind = kTagDocument;
    }
    return text == nullptr ? 0 : probeXmlText(text);
}

}  // namespace kolv
