// Creation and deletion of the built-in display library for the application, and the choice of
// the list font new items take.
#include "kolvane/items/items_startup.h"

#include <new>
#include <string>
#include <vector>

#include "kolvane/bus/bus_state.h"
#include "kolvane/bus/i2c_ecp.h"
#include "kolvane/framework/objtree/base_obj.h"
#include "kolvane/framework/objtree/tree_root.h"
#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/displays/std_display.h"
#include "kolvane/items/plot/plot_host.h"
#include "kolvane/items/script/tcl_script_obj.h"
#include "kolvane/items/watch_obj.h"
#include "platform/kit/app.h"

namespace kolv {

namespace {

// The words of an item reference: separated by blanks, a double-quoted run one word without its
// quotes.
std::vector<std::string> referenceWords(const char* reference) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, any = false;
    for (const char* c = reference; *c != '\0'; ++c) {
        if (*c == '"') {
            quoted = !quoted;
            any = true;
        } else if ((*c == ' ' || *c == '\t') && !quoted) {
            if (any) words.push_back(word);
            word.clear();
            any = false;
        } else {
            word += *c;
            any = true;
        }
    }
    if (any) words.push_back(word);
    return words;
}

// The watch item a plot plug-in names, resolved from the application.
WatchRecord* findPlotItem(const char* reference) {
    TreeRoot* root = treeRoot();
    if (root == nullptr || reference == nullptr) return nullptr;
    const std::vector<std::string> words = referenceWords(reference);
    if (words.empty()) return nullptr;
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    auto* item = dynamic_cast<WatchObj*>(root->findByReference(static_cast<std::int32_t>(argv.size()), argv.data(), 0));
    return item != nullptr ? &item->record : nullptr;
}

}  // namespace

void createDisplayLibrary() {
    if (itemsState().displayManager == nullptr) itemsState().displayManager = new (std::nothrow) StdDisplay;
    kit::App* app = kit::App::current();
    if (app == nullptr) return;
    itemsState().itemBackground = app->defaultBackground();
    // The list font is measured once, before any item is made.
    if (const auto probe = app->createPixmap(1, 1)) WatchObj::chooseListFontSize(*probe);
}

void deleteDisplayLibrary() {
    delete itemsState().displayManager;
    itemsState().displayManager = nullptr;
}

void openItemScriptWindow(WatchObj& item) {
    if (item.script == nullptr) item.script = new (std::nothrow) KOLVScript(&item);
    if (item.script != nullptr) item.script->createWindow(kit::Rect{});
}

void reportDocumentLoadErrors(BaseObj& document) {
    const ObjectList* list = document.getChildList();
    for (std::int32_t i = 1; list && i <= list->count(); ++i) {
        if (auto* item = dynamic_cast<WatchObj*>(list->at(i))) item->reportLoadErrors();
    }
}

namespace {

// The program's upward calls of the items.
class ProgramItemUpwardCalls final : public ItemUpwardCalls {
public:
    // Items on the ECP interface read through its fast path while the driver offers it.
    bool ecpFastMode() override {
        const auto* ecp = dynamic_cast<const I2CECP*>(busState().interfaces[kEcpKind].get());
        return ecp != nullptr && ecp->fastMode();
    }
    // Rows show their script's state; user menus run the item's script with the item's text.
    bool itemScriptState(const KOLVScript* script, ScriptLineState* out) override {
        out->hasText = script->hasScript();
        out->state = script->state;
        out->edited = script->edited != 0;
        return true;
    }
    // "Script...": the item's script editor, the script object made first when the item has none.
    void openItemScriptWindow(WatchObj& item) override { kolv::openItemScriptWindow(item); }
    bool runItemMenuScript(WatchObj& item, const char* text) override {
        if (item.script != nullptr) item.script->runNamedEvent(text);
        return true;
    }
    WatchRecord* findPlotItem(const char* reference) override { return kolv::findPlotItem(reference); }
};

}  // namespace

void installItemSeams() {
    static auto& calls = *new ProgramItemUpwardCalls;  // never destroyed: items may go at exit
    setItemUpwardCalls(&calls);
    installPlotPluginSender();
    installDocumentSeams();
    installScriptItemOps();
    installScriptDocumentOps();
}

}  // namespace kolv
