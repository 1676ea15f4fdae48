// The traced variables: one trace procedure maps a read or write of the variable onto the
// property of the current script context or of the program; an unset puts variable and trace back.
#include "kolvane/items/script/traced_vars.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "kolvane/bus/bus_state.h"
#include "kolvane/bus/i2c_bktb.h"
#include "kolvane/bus/i2c_dll.h"
#include "kolvane/bus/interface.h"
#include "kolvane/bus/log_window.h"
#include "kolvane/framework/app/kolv_app.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/framework/objtree/tree_root.h"
#include "kolvane/framework/services/error_texts.h"
#include "kolvane/items/script/script_context.h"
#include "kolvane/items/script/script_ops.h"
#include "kolvane/items/script/tcl_binding.h"
#include "platform/ground/no_case.h"

namespace kolv {

namespace {

constexpr int kTclTraceReads = 0x10;
constexpr int kTracedFlags = kTclGlobalOnly | kTclTraceReads | kTclTraceWrites | kTclTraceUnsets;

// What a variable acts on.
enum class Reach {
    Item,      // the context must be a watch item
    Document,  // the document of the context
    Any,       // any context object
    Window,    // the window that shows the context
    Program,   // needs no context
    ProgramWithContext,
};

struct TracedVariable {
    const char* name;
    Reach reach;
    const char* arrayElement;  // the element setGlobals creates, so the name exists as an array
    const char* arrayDefault;
};

// The program's own variables; the items' follow in the order they were added.
constexpr TracedVariable kProgramTraced[] = {
    {"name", Reach::Any, nullptr, nullptr},           {"initMenuItemsEnabled", Reach::Document, nullptr, nullptr},
    {"autoRead", Reach::Document, nullptr, nullptr},  {"backgroundColor", Reach::Document, nullptr, nullptr},
    {"offlineI2C", Reach::Program, nullptr, nullptr}, {"logWindow", Reach::ProgramWithContext, nullptr, nullptr},
    {"winRect", Reach::Window, nullptr, nullptr},     {"winTop", Reach::Window, nullptr, nullptr},
    {"winLeft", Reach::Window, nullptr, nullptr},     {"winWidth", Reach::Window, nullptr, nullptr},
    {"winHeight", Reach::Window, nullptr, nullptr},   {"i2cDLL", Reach::Program, nullptr, nullptr},
    {"i2cUSBVcc", Reach::Program, nullptr, nullptr},
};

// The array variables setGlobals creates with their first element, whether or not an item
// property traces them, so that scripts may read an element before any item exists.
constexpr TracedVariable kArrayGlobals[] = {
    {"arrayValue", Reach::Item, "0", "0"},         {"initValue", Reach::Item, "Default", "0"},
    {"initPriority", Reach::Item, "Default", "0"}, {"dpyLabel", Reach::Item, "0", "0n"},
    {"dpyLabelValue", Reach::Item, "0", "0"},
};

// Every traced variable; built before main, read only afterwards (the trace's client data is the
// row number, so rows are only appended).
std::vector<TracedVariable>& traced() {
    static std::vector<TracedVariable> rows(std::begin(kProgramTraced), std::end(kProgramTraced));
    return rows;
}

const TracedVariable* findTraced(const char* name) {
    for (const TracedVariable& v : traced())
        if (std::strcmp(v.name, name) == 0) return &v;
    return nullptr;
}

// The shape setGlobals gives the variable: an array's first element, or none.
void arrayShape(TracedVariable& v) {
    for (const TracedVariable& a : kArrayGlobals) {
        if (std::strcmp(a.name, v.name) != 0) continue;
        v.arrayElement = a.arrayElement;
        v.arrayDefault = a.arrayDefault;
    }
}

bool is(const TracedVariable& v, const char* name) { return std::strcmp(v.name, name) == 0; }

bool onOrTrue(const char* text) {
    return text && (ground::equalsNoCase(text, "on") || ground::equalsNoCase(text, "true"));
}
bool trueOrYes(const char* text) {
    return text && (ground::equalsNoCase(text, "true") || ground::equalsNoCase(text, "yes"));
}

KOLVApp* application() { return dynamic_cast<KOLVApp*>(treeRoot()); }

// The window object that shows the context: its own window or the nearest one above it.
WindowObj* contextWindow() {
    for (BaseObj* o = gScriptContext; o; o = o->parent())
        if (auto* w = dynamic_cast<WindowObj*>(o); w && w->kitWindow()) return w;
    return nullptr;
}

// Tcl keeps the returned message only until the trace returns; it stays here until the next error.
char* traceError(std::uint16_t code) {
    static char message[129];
    if (const char* text = errorTableText(code)) {
        std::snprintf(message, sizeof message, "%.128s", text);
    } else {
        std::snprintf(message, sizeof message, "Err: %hd", static_cast<short>(code));
    }
    return message;
}

// ---- each reach: the text a read gives (false: leave the variable alone) and a write ----

bool readItem(const TracedVariable& v, BaseObj& item, const char* element, std::string& out, std::uint16_t& code) {
    ScriptItemAccess* items = scriptItemAccess();
    if (!items || !items->elementValid(item, v.name, element, false)) return false;
    code = items->getProperty(item, v.name, out, element);
    return code == 0;
}

std::uint16_t writeItem(const TracedVariable& v, BaseObj& item, const char* element, const char* text) {
    ScriptItemAccess* items = scriptItemAccess();
    if (!items || !items->elementValid(item, v.name, element, true)) return 0;
    return items->setProperty(item, v.name, text, element);
}

bool readDocument(const TracedVariable& v, BaseObj& object, std::string& out) {
    ScriptDocumentAccess* documents = scriptDocumentAccess();
    if (is(v, "autoRead")) {
        const auto* document = dynamic_cast<KOLVDocument*>(&object);
        if (!document) return false;
        out = document->autoRead != 0 ? "on" : "off";
        return true;
    }
    if (is(v, "initMenuItemsEnabled") && documents) {
        out = documents->initMenuItemsEnabled(object) ? "true" : "false";
        return true;
    }
    if (is(v, "backgroundColor") && documents) {
        out = documents->getBackgroundColorText(object);
        return true;
    }
    return false;
}

void writeDocument(const TracedVariable& v, BaseObj& object, const char* text) {
    ScriptDocumentAccess* documents = scriptDocumentAccess();
    if (is(v, "autoRead")) {
        if (auto* document = dynamic_cast<KOLVDocument*>(&object)) document->setAutoRead(onOrTrue(text), true);
    } else if (is(v, "initMenuItemsEnabled") && documents) {
        documents->setInitMenuItemsEnabled(object, trueOrYes(text));
    } else if (is(v, "backgroundColor") && documents) {
        documents->setBackgroundColorText(object, text ? text : "");
    }
}

bool readWindow(const TracedVariable& v, WindowObj& window, std::string& out) {
    if (is(v, "winRect")) window.getWinRectText(out);
    if (is(v, "winTop")) window.getWinTopText(out);
    if (is(v, "winLeft")) window.getWinLeftText(out);
    if (is(v, "winWidth")) window.getWinWidthText(out);
    if (is(v, "winHeight")) window.getWinHeightText(out);
    return true;
}

void writeWindow(const TracedVariable& v, WindowObj& window, const char* text) {
    if (is(v, "winRect")) window.setWinRectText(text);
    if (is(v, "winTop")) window.setWinTopText(text);
    if (is(v, "winLeft")) window.setWinLeftText(text);
    if (is(v, "winWidth")) window.setWinWidthText(text);
    if (is(v, "winHeight")) window.setWinHeightText(text);
}

bool readProgram(const TracedVariable& v, std::string& out) {
    if (is(v, "offlineI2C")) {
        out = busState().offline != 0 ? "on" : "off";
        return true;
    }
    if (is(v, "logWindow")) {
        const KOLVApp* app = application();
        if (!app) return false;
        out = app->logWindowExists() ? "on" : "off";
        return true;
    }
    if (is(v, "i2cDLL")) {
        const I2CDLL* library = interfaceLibrary();
        if (library == nullptr) return false;
        out = library->isLoaded() ? library->path() : std::string();
        return true;
    }
    if (is(v, "i2cUSBVcc")) {
        auto* usb = dynamic_cast<I2CBKTB*>(busState().interfaces[kUsbKind].get());
        if (!usb) return false;
        out = usb->getPower();
        return true;
    }
    return false;
}

void writeProgram(const TracedVariable& v, const char* text) {
    if (is(v, "offlineI2C")) {
        const bool offline = onOrTrue(text);
        if (offline != (busState().offline != 0))
            if (KOLVApp* app = application()) app->toggleOffline();
    } else if (is(v, "logWindow")) {
        if (KOLVApp* app = application()) {
            // "hidden": the log is kept from now on, its window shown only when asked for.
            if (text && ground::equalsNoCase(text, "hidden")) {
                keepLogWindow();
            } else if (onOrTrue(text)) {
                app->openLogWindow();
            } else {
                app->closeLogWindow();
            }
        }
    } else if (is(v, "i2cDLL")) {
        if (I2CDLL* library = interfaceLibrary()) library->setDllPath(text ? text : "");
    } else if (is(v, "i2cUSBVcc")) {
        if (auto* usb = dynamic_cast<I2CBKTB*>(busState().interfaces[kUsbKind].get())) usb->setPower(text ? text : "");
    }
}

void writeName(BaseObj& object, const char* text) {
    ScriptItemAccess* items = scriptItemAccess();
    if (items && items->isItem(object)) {
        items->setProperty(object, "name", text, nullptr);
        return;
    }
    object.setName(text ? text : "");
    object.setDocumentModified(1);
}

char* traceProc(void* clientData, Tcl_Interp*, const char* name1, const char* name2, int flags);

// Puts the variable back (an empty scalar, or the array with its first element) and its trace.
void restoreVariable(const TracedVariable& v, void* clientData) {
    if (v.arrayElement) {
        gTcl.setVar2(gTclInterp, v.name, v.arrayElement, v.arrayDefault, kTclGlobalOnly);
    } else {
        gTcl.setVar2(gTclInterp, v.name, nullptr, "", kTclGlobalOnly);
    }
    if (gTcl.traceVar) gTcl.traceVar(gTclInterp, v.name, kTracedFlags, traceProc, clientData);
}

char* traceProc(void* clientData, Tcl_Interp*, const char* name1, const char* name2, int flags) {
    const auto row = reinterpret_cast<std::intptr_t>(clientData);
    if (row < 1 || row > static_cast<std::intptr_t>(traced().size()) || !gTclInterp) return nullptr;
    const TracedVariable& v = traced()[static_cast<std::size_t>(row - 1)];
    const int scope = flags & kTclGlobalOnly;

    if (flags & kTclTraceUnsets) {
        // An unset removes Tcl's traces for good: later writes would reach nothing while replies
        // still said "Ok.". An element's unset leaves the array and its trace in place.
        if ((flags & kTclInterpDestroyed) == 0 && (flags & kTclTraceDestroyed) != 0) restoreVariable(v, clientData);
        return nullptr;
    }

    BaseObj* context = gScriptContext;
    ScriptItemAccess* items = scriptItemAccess();
    BaseObj* target = nullptr;
    WindowObj* window = nullptr;
    switch (v.reach) {
        case Reach::Item:
            if (context && items && items->isItem(*context)) target = context;
            break;
        case Reach::Document: target = context ? documentOf(context) : nullptr; break;
        case Reach::Any: target = context; break;
        case Reach::Window: window = contextWindow(); break;
        case Reach::Program: break;
        case Reach::ProgramWithContext:
            if (!context) return nullptr;
            break;
    }
    const bool needsTarget = v.reach == Reach::Item || v.reach == Reach::Document || v.reach == Reach::Any;
    if (needsTarget && !target) return nullptr;
    if (v.reach == Reach::Window && !window) return nullptr;
    const bool reportsErrors = is(v, "initValue") || is(v, "initPriority");

    if (flags & kTclTraceReads) {
        std::string text;
        std::uint16_t code = 0;
        bool got = false;
        switch (v.reach) {
            case Reach::Item: got = readItem(v, *target, name2, text, code); break;
            case Reach::Document: got = readDocument(v, *target, text); break;
            case Reach::Any:
                target->getName(text);
                if (items && items->isItem(*target)) items->getProperty(*target, "name", text, nullptr);
                got = true;
                break;
            case Reach::Window: got = readWindow(v, *window, text); break;
            case Reach::Program:
            case Reach::ProgramWithContext: got = readProgram(v, text); break;
        }
        if (code != 0 && reportsErrors) return traceError(code);
        if (got) gTcl.setVar2(gTclInterp, name1, name2, text.c_str(), scope);
        return nullptr;
    }

    if (flags & kTclTraceWrites) {
        const char* text = gTcl.getVar2(gTclInterp, name1, name2, scope);
        switch (v.reach) {
            case Reach::Item:
                if (const std::uint16_t code = writeItem(v, *target, name2, text); code != 0 && reportsErrors)
                    return traceError(code);
                break;
            case Reach::Document: writeDocument(v, *target, text); break;
            case Reach::Any: writeName(*target, text); break;
            case Reach::Window: writeWindow(v, *window, text); break;
            case Reach::Program:
            case Reach::ProgramWithContext: writeProgram(v, text); break;
        }
    }
    return nullptr;
}

}  // namespace

void addItemVariable(const char* name) {
    if (name == nullptr || findTraced(name) != nullptr) return;
    TracedVariable v{name, Reach::Item, nullptr, nullptr};
    arrayShape(v);
    traced().push_back(v);
}

bool isTracedVariable(const char* name) { return name != nullptr && findTraced(name) != nullptr; }

void registerTraces() {
    if (!gTclInterp || !gTcl.traceVar) return;
    const std::vector<TracedVariable>& rows = traced();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        gTcl.traceVar(gTclInterp, rows[i].name, kTracedFlags, traceProc,
                      reinterpret_cast<void*>(static_cast<std::intptr_t>(i + 1)));
    }
}

void setGlobals(const std::string& libraryFolder) {
    if (!gTclInterp || !gTcl.setVar2 || !gTcl.setVar) return;
    for (const TracedVariable& v : kArrayGlobals)
        gTcl.setVar2(gTclInterp, v.name, v.arrayElement, v.arrayDefault, kTclGlobalOnly);
    if (libraryFolder.empty()) {
        if (gTcl.unsetVar) gTcl.unsetVar(gTclInterp, "dalDir", kTclGlobalOnly);
    } else {
        gTcl.setVar(gTclInterp, "dalDir", libraryFolder.c_str(), kTclGlobalOnly);
    }
    gTcl.setVar(gTclInterp, "kolvVersion", kKolvVersion, kTclGlobalOnly);
}

}  // namespace kolv
