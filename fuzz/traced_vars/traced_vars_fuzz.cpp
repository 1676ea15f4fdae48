// Fuzzes what another program's Tcl text does through the traced variables: for each input line,
// a variable (first byte), an element name and a value (after a tab) written, read back and
// sometimes unset, with a watch item bound to the built-in library as the current object. The
// variables are set through the interpreter's entry points, never evaluated, so the text runs
// nothing. Headless kit, every settings root in a temporary folder of its own.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "kolvane/bus/bus_startup.h"
#include "kolvane/bus/bus_state.h"
#include "kolvane/framework/app/framework_state.h"
#include "kolvane/framework/app/kolv_app.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/displays/std_display.h"
#include "kolvane/items/items_startup.h"
#include "kolvane/items/script/script_context.h"
#include "kolvane/items/script/tcl_binding.h"
#include "kolvane/items/script/traced_vars.h"
#include "kolvane/items/watch_obj.h"
#include "platform/kit/app.h"
#include "platform/kit/headless.h"
#include "testing/support/hermetic_env.h"

namespace {

// The traced names a text can reach; i2cDLL is left out, as it loads the library a path names.
const char* const kNames[] = {
    "watchType",
    "writeable",
    "controlsAlwaysOn",
    "hideInGraphicMode",
    "showChildsInWindow",
    "readMode",
    "userSpeed",
    "name",
    "interface",
    "format",
    "display",
    "value",
    "arrayValue",
    "initValue",
    "initPriority",
    "initMenuItemsEnabled",
    "errorMsg",
    "dalFlags",
    "autoRead",
    "backgroundColor",
    "offlineI2C",
    "logWindow",
    "active",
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
    "dpyColor",
    "dpy2ndColor",
    "dpyBit",
    "dpyPlotPoints",
    "dpyPlotShowValue",
    "dpyLabel",
    "dpyLabelValue",
    "dpyLock",
    "showChilds",
    "showName",
    "showActiveBox",
    "helpTopicID",
    "freeRect",
    "winRect",
    "winTop",
    "winLeft",
    "winWidth",
    "winHeight",
    "i2cUSBVcc",
};

struct World {
    kolvtest::HermeticEnvironment env;
    kit::App kit{kit::makeHeadlessBackend()};
    kolv::ScopedFrameworkState state;
    kolv::ScopedBusState bus;
    kolv::ScopedItemsState items;
    kolv::StdDisplay display;
    kolv::KOLVApp* app = nullptr;

    World() {
        app = new kolv::KOLVApp;
        kolv::loadDataLibraries(env.path(""), true);
        kolv::itemsState().displayManager = &display;
        if (kolv::initTcl() != 0) std::abort();
        kolv::registerTraces();
        kolv::setGlobals(env.path(""));
        kolv::installScriptItemOps();
    }
    // Tcl gives its caches back only when it is finalised.
    ~World() { kolv::exitTcl(); }
};

World& world() {
    static World w;
    return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    World& w = world();
    {
        // A fresh document with one item for every input, gone with it.
        auto document = std::make_unique<kolv::KOLVDocument>();
        document->setName("amp");
        document->findOrAddInitSet("Default");
        auto* item = new kolv::WatchObj;
        item->setName("level");
        document->insertChild(item, kolv::kInsertLast, nullptr);
        item->setWatchType("Comment");
        kolv::ScopedScriptContext context;
        std::int32_t depth = 0;
        kolv::pushScriptContext(item, 0, nullptr, &depth);
        std::string_view input(reinterpret_cast<const char*>(data), size);
        while (!input.empty()) {
            const std::size_t end = input.find('\n');
            std::string_view line = input.substr(0, end);
            input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
            if (line.empty()) continue;
            const auto pick = static_cast<unsigned char>(line[0]);
            const char* name = kNames[pick % (sizeof kNames / sizeof kNames[0])];
            line.remove_prefix(1);
            const std::size_t tab = line.find('\t');
            const std::string element(line.substr(0, tab));
            const std::string value(tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1));
            // Bit 7 of the first byte: the document is the current object instead of the item.
            if (pick & 0x80) kolv::pushScriptContext(document.get(), 0, nullptr, &depth);
            const char* index = element.empty() ? nullptr : element.c_str();
            kolv::gTcl.setVar2(kolv::gTclInterp, name, index, value.c_str(), kolv::kTclGlobalOnly);
            kolv::gTcl.getVar2(kolv::gTclInterp, name, index, kolv::kTclGlobalOnly);
            if ((pick & 0x40) && kolv::gTcl.unsetVar) kolv::gTcl.unsetVar(kolv::gTclInterp, name, kolv::kTclGlobalOnly);
            if (pick & 0x80) kolv::popScriptContext();
        }
        kolv::restoreScriptContext(-1);
    }
    w.kit.processPendingEvents();
    return 0;
}
