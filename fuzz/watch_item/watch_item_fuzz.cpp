// Watch items from any document text: the items' element reader and writer with real items bound
// to the built-in library, then each attribute's text handed to the property of its name (the
// vocabularies, colours, labels, fields, init values and values), every property read back, and
// the document written and read once more. Runs on the headless kit with every settings root in a
// temporary folder of its own.
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "kolvane/bus/bus_startup.h"
#include "kolvane/bus/bus_state.h"
#include "kolvane/framework/app/framework_state.h"
#include "kolvane/framework/app/kolv_app.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/framework/services/tests/hook_overlays.h"
#include "kolvane/framework/xml/xml_reader.h"
#include "kolvane/framework/xml/xml_registry.h"
#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/displays/std_display.h"
#include "kolvane/items/watch_obj.h"
#include "platform/kit/app.h"
#include "platform/kit/headless.h"
#include "testing/support/hermetic_env.h"

namespace {

const char* const kProperties[] = {
    "writeable",
    "controlsAlwaysOn",
    "hideInGraphicMode",
    "readMode",
    "userSpeed",
    "interface",
    "format",
    "display",
    "value",
    "arrayValue",
    "initValue",
    "initPriority",
    "sideBtn",
    "fromField",
    "toField",
    "extra1Field",
    "extra2Field",
    "dpyMinimum",
    "dpyMaximum",
    "dpyColumns",
    "dpyLength",
    "dpyHeight",
    "dpyPlotPoints",
    "dpyBit",
    "dpyPlotShowValue",
    "dpyColor",
    "dpy2ndColor",
    "dpyLabel",
    "dpyLabelValue",
    "dpyLock",
    "showChilds",
    "showName",
    "showActiveBox",
    "helpTopicID",
    "freeRect",
    "errorMsg",
    "name",
};

struct World {
    kolvtest::HermeticEnvironment env;
    kit::App kit{kit::makeHeadlessBackend()};
    kolv::ScopedFrameworkState state;
    kolv::ScopedXmlRegistry names{kolv::ScopedXmlRegistry::Names::program};
    kolv::ScopedBusState bus;
    kolv::ScopedItemsState items;
    kolvtest::ItemMaker watchItems{[]() -> kolv::BaseObj* { return new (std::nothrow) kolv::WatchObj; }};
    kolv::StdDisplay display;
    kolv::KOLVApp* app = nullptr;

    World() {
        app = new kolv::KOLVApp;
        kolv::loadDataLibraries(env.path(""), true);
        kolv::itemsState().displayManager = &display;
    }
};

World& world() {
    static World w;
    return w;
}

// Each attribute of the element and its descendants, as a property of the item of the same name.
void setProperties(kolv::WatchObj* item, const kolv::XmlObj* element, int depth) {
    if (depth > 4) return;
    for (const kolv::XmlObj* node = element->firstChild(); node != nullptr; node = node->next()) {
        if (node->isAttribute() && node->value() != nullptr) {
            item->setProperty(node->name().c_str(), node->value(), node->value());
        } else if (node->isElement()) {
            setProperties(item, node, depth + 1);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    World& w = world();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    kolv::XmlTree tree;
    if (kolv::readXmlText(text, &tree) != 0 || !tree) return 0;
    {
        auto doc = std::make_unique<kolv::KOLVDocument>();
        doc->fileSpec.dir = w.env.path("");
        doc->findOrAddInitSet("Default");
        if (doc->readXml(tree.get(), &doc->unknownContent) == 0) {
            const kolv::XmlObj* element = tree->findElement("watchItem");
            for (std::int32_t i = 0; i < doc->countChildren(kolv::kTagWatch); ++i) {
                auto* item = dynamic_cast<kolv::WatchObj*>(doc->getNthChild(i, kolv::kTagWatch));
                if (item == nullptr) continue;
                if (element != nullptr) setProperties(item, element, 0);
                std::string out;
                for (const char* name : kProperties) {
                    item->getProperty(name, out, "0");
                    item->getProperty(name, out, "Default");
                }
            }
            kolv::XmlObj* written = nullptr;
            if (doc->writeXml(nullptr, &written) == 0 && written != nullptr) {
                std::unique_ptr<kolv::XmlObj> owned(written);
                auto again = std::make_unique<kolv::KOLVDocument>();
                again->readXml(written, &again->unknownContent);
            }
        }
    }
    w.kit.processPendingEvents();
    return 0;
}
