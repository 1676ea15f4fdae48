// Copy and paste of a window's objects through the kit's clipboard: the selection as one XML
// element named after the clipboard format, read back through the importers and applied to the
// window's command target.
#include <memory>
#include <optional>
#include <string>

#include "kolv/error_codes.h"
#include "kolvane/framework/objtree/importer_choice.h"
#include "kolvane/framework/window/window_obj.h"
#include "kolvane/framework/xml/xml_obj.h"
#include "kolvane/framework/xml/xml_registry.h"
#include "platform/kit/app.h"

namespace kolv {

std::uint16_t WindowObj::copySelection(const std::string& formatName) {
    const ObjectList* list = getSelectionList();
    if (!list || list->count() == 0) return 0;
    kit::App* app = kit::App::current();
    if (!app) return ERR_CLIPBOARD_REFUSED;
    std::unique_ptr<XmlObj> root(XmlObj::create(kXmlElement, formatName));
    if (!root) return ERR_OUT_OF_MEMORY;
    for (std::int32_t i = 1; i <= list->count(); ++i) {
        XmlObj* element = nullptr;
        if (const std::uint16_t rc = list->at(i)->writeXml(root.get(), &element)) return rc;
    }
    std::string text;
    if (const std::uint16_t rc = root->toText(&text)) return rc;
    if (!app->setClipboard({{kit::kClipboardText, text}, {formatName, text}})) return ERR_CLIPBOARD_REFUSED;
    return 0;
}

std::uint16_t WindowObj::pasteFromClipboard(const std::string& formatName) {
    const kit::App* app = kit::App::current();
    const std::optional<std::string> data = app ? app->clipboard(formatName) : std::nullopt;
    if (!data) return 0;

    beginUpdate();
    std::uint16_t rc = 0;
    const ImportBuffer buffer{data->c_str(), 0, static_cast<std::int32_t>(data->size())};
    BaseImporter* importer = nullptr;
    ObjTag kind = kTagDocument;
    XmlObj* rootNode = nullptr;
    rc = importerForBuffer(&buffer, &importer, &kind);
    // Binary formats hold zero bytes: the importer gets the data's own size.
    if (rc == 0) rc = importer->importBytes(data->data(), data->size(), &rootNode, nullptr);
    const XmlTree root(rootNode);
    BaseObj* target = rc == 0 && root ? getCommandTarget() : nullptr;
    if (target && !acceptPaste(*target, *root)) rc = ERR_USER_CANCELED;
    else if (target) {
        for (XmlObj* node = root->firstChild(); node; node = node->next()) {
            if (node->isText()) continue;
            const PropCode code = lookupXmlCode(node);
            if (!code) continue;
            if ((rc = target->readXmlProperty(code, node, nullptr))) break;
        }
    }
    endUpdate();
    relayoutAndRedraw();
    return rc;
}

}  // namespace kolv
