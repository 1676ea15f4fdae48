// The Tcl commands: the built-in ones for the script context, static variables and dialogs, and
// the program commands for documents, objects, the I2C log and the progress window.
#include "kolvane/items/script/tcl_commands.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kolv/error_codes.h"
#include "kolvane/bus/data_type_list.h"
#include "kolvane/bus/log_window.h"
#include "kolvane/bus/progress_dialog.h"
#include "kolvane/framework/app/app_object.h"
#include "kolvane/framework/app/report_error.h"
#include "kolvane/framework/app/subsystem_hooks.h"
#include "kolvane/framework/document/document.h"
#include "kolvane/framework/objtree/tree_root.h"
#include "kolvane/framework/window/window_events.h"
#include "kolvane/items/script/script_context.h"
#include "kolvane/items/script/tcl_binding.h"
#include "kolvane/items/script/tcl_script_obj.h"
#include "platform/kit/app.h"
#include "platform/win/text.h"

namespace kolv {

namespace {

constexpr std::size_t kPromptLimit = 199;
constexpr std::size_t kErrorTextLimit = 255;

int ok(const std::string& result = {}) {
    tclSetResult(result);
    return kTclOk;
}

int fail(const std::string& message) {
    tclSetResult(message);
    return kTclError;
}

std::string codeText(std::int32_t code) {
    char text[kErrorTextLimit + 1] = {};
    applicationErrorText(code, text, sizeof text);
    return text;
}

// The context, or the application's root when there is none.
BaseObj* contextOrRoot() { return gScriptContext ? gScriptContext : static_cast<BaseObj*>(treeRoot()); }

BaseObj* resolve(int argc, const char* argv[]) {
    BaseObj* from = contextOrRoot();
    return from ? from->findByReference(argc - 1, argv + 1, 0) : nullptr;
}

std::string quotedWords(int argc, const char* argv[], bool trailingBlank) {
    std::string text = "\"";
    for (int i = 1; i < argc; ++i) {
        text += argv[i];
        if (trailingBlank || i + 1 < argc) text += ' ';
    }
    return text + "\" ";
}

// Sets the result, `it` and the command's own variable in the caller's frame.
int answerWith(const std::string& value, const char* variable) {
    if (gTcl.setVar) {
        gTcl.setVar(gTclInterp, "it", value.c_str(), 0);
        gTcl.setVar(gTclInterp, variable, value.c_str(), 0);
    }
    return ok(value);
}

void processEventsOnce() {
    static bool running = false;
    if (running) return;
    running = true;
    if (kit::App* app = kit::App::current()) app->processPendingEvents();
    running = false;
}

bool wordIs(const char* word, const char* keyword) { return word && win::equalsNoCase(word, keyword); }

// The options of the file forms: "of type <type>", "of <name>", "at <folder>", in any order.
kit::FileSpec fileOptions(int argc, const char* argv[], int first, const kit::FileSpec& start) {
    kit::FileSpec spec = start;
    for (int i = first; i < argc; ++i) {
        if (wordIs(argv[i], "of") && i + 2 < argc && wordIs(argv[i + 1], "type")) {
            spec.type = argv[i + 2];
            i += 2;
        } else if (wordIs(argv[i], "of") && i + 1 < argc) {
            spec.name = argv[++i];
        } else if (wordIs(argv[i], "at") && i + 1 < argc) {
            spec.dir = argv[++i];
        }
    }
    return spec;
}

std::string fileResult(const kit::FileSpec& spec) {
    std::string dir = spec.dir;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir + spec.name;
}

// ---- Built-in commands ----

int tellObjCommand(void*, Tcl_Interp*, int argc, const char* argv[]) {
    if (argc < 2) return fail("tellObj command got wrong number of arguments");
    BaseObj* object = resolve(argc, argv);
    if (!object) return fail("tellObj command can't find object " + quotedWords(argc, argv, true));
    std::int32_t depth = 0;
    if (pushScriptContext(object, 0, nullptr, &depth) == 0 && gProgressAutoClose == 1 && gProgressDialog &&
        gProgressDialog->window()) {
        gProgressHolder = object;
        gProgressAutoClose = 0;
    }
    return ok();
}

int endTellObjCommand(void*, Tcl_Interp*, int, const char*[]) {
    if (popScriptContext() == 0) return fail("endTellObj command found an empty context stack");
    return ok();
}

int existsObjCommand(void*, Tcl_Interp*, int argc, const char* argv[]) {
    if (argc < 2) return fail("existObj command got a wrong number of arguments");
    return ok(resolve(argc, argv) ? "TRUE" : "FALSE");
}

int countObjectsCommand(void*, Tcl_Interp*, int argc, const char* argv[]) {
    BaseObj* from = contextOrRoot();
    ObjTag tag = kTagAny;
    if (argc >= 4) {
        if (!wordIs(argv[1], "of") || !wordIs(argv[2], "type")) return fail("wrong syntax for 'countObjects'");
        if (!from || from->typeNameToTag(argv[3], &tag) != 0)
            return fail(std::string("'countObjects' doesn't know the object type ") + argv[3]);
    }
    const std::int32_t count = from ? from->countChildren(tag) : 0;
    return ok(std::to_string(count));
}

int staticCommand(void*, Tcl_Interp*, int argc, const char* argv[]) {
    TclScriptObj* script = innermostScript();
    if (!script) return fail("no active script found");
    if (argc < 2 || !argv[1] || !*argv[1]) return fail("Wrong number of arguments");
    const std::string initial = argc > 2 && argv[2] ? argv[2] : "0";
    if (const std::uint16_t rc = script->addStatic(argv[1], initial))
        return fail("can't add static variable: " + codeText(rc));
    return ok();
}

int askCommand(void*, Tcl_Interp*, int argc, const char* argv[]) {
    kit::App* app = kit::App::current();
    const bool file = argc >= 2 && wordIs(argv[1], "file");
    if (argc < 2 || (file && argc < 3)) return fail("wrong number of arguments");
    if (!app) return fail("no dialogs without a user interface");
    int result = kTclOk;
    if (file) {
        static kit::FileSpec last;
        const auto chosen =
            app->saveFileDialog(std::string(argv[2]).substr(0, kPromptLimit), fileOptions(argc, argv, 3, last));
        if (chosen) {
            last = *chosen;
            result = answerWith(fileResult(*chosen), "askFileResult");
        } else {
            result = answerWith("cancel", "askFileResult");
        }
    } else if (wordIs(argv[1], "text")) {
        result = fail("the text dialog of 'ask text' is not available");
    } else {
        const std::string initial = argc >= 4 && wordIs(argv[2], "with") ? argv[3] : "";
        const auto answer = app->prompt(std::string(argv[1]).substr(0, kPromptLimit), initial.substr(0, kPromptLimit),
                                        static_cast<int>(kPromptLimit));
        result = answerWith(answer ? *answer : "cancel", "askResult");
    }
    processEventsOnce();
    return result;
}

int answerCommand(void*, Tcl_Interp*, int argc, const char* argv[]) {
    kit::App* app = kit::App::current();
    if (argc < 2) return fail("wrong number of arguments");
    if (!app) return fail("no dialogs without a user interface");
    int result = kTclOk;
    if (wordIs(argv[1], "file") && argc >= 3) {
        static kit::FileSpec last;
        const auto chosen =
            app->openFileDialog(std::string(argv[2]).substr(0, kPromptLimit), fileOptions(argc, argv, 3, last));
        if (chosen) {
            last = *chosen;
            result = answerWith(fileResult(*chosen), "answerFileResult");
        } else {
            result = answerWith("cancel", "answerFileResult");
        }
    } else if (argc >= 5 && wordIs(argv[2], "with") && wordIs(argv[4], "or")) {
        std::vector<std::string> buttons = {argv[3]};
        for (int i = 5; i < argc && buttons.size() < 3; i += 2) {
            buttons.emplace_back(argv[i]);
            if (i + 1 >= argc || !wordIs(argv[i + 1], "or")) break;
        }
        const int chosen = app->ask(std::string(argv[1]).substr(0, kPromptLimit), buttons);
        if (chosen < 0 || chosen > 2) {
            result = fail("Invalid return from ask");
        } else {
            result =
                answerWith(static_cast<std::size_t>(chosen) < buttons.size() ? buttons[chosen] : "", "answerResult");
        }
    } else {
        app->note(std::string(argv[1]).substr(0, kPromptLimit));
        result = answerWith("ok", "answerResult");
    }
    processEventsOnce();
    return result;
}

// ---- Program commands ----

// The program commands in their fixed order; their client data is the row number.
constexpr std::array<const char*, 26> kProgramCommandNames = {
    "readValue",      "writeValue",         "openDocument",  "saveDocument",      "closeDocument",
    "makeFrontmost",  "writeAllWatchItems", "iconify",       "addWatchItem",      "removeItem",
    "setMenu",        "deleteMenu",         "applyInits",    "updateInits",       "addInitSet",
    "removeInitSet",  "duplicateInitSet",   "changeInitSet", "readAllWatchItems", "deactivateAllWatchItems",
    "clearLogWindow", "saveLogWindow",      "logMessage",    "sendToAllItems",    "progressBar",
    "syncPlots",
};

void commandDeleted(void* clientData) {
    const auto* app = dynamic_cast<const AppObject*>(treeRoot());
    if (app && app->runState == kAppQuitRequested) return;
    if (!gTclInterp) return;  // the interpreter is going
    const auto row = reinterpret_cast<std::intptr_t>(clientData);
    if (row >= 1 && row <= static_cast<std::intptr_t>(kProgramCommandNames.size())) {
        showErrorBox(std::string("The built-in TCL function \"") + kProgramCommandNames[row - 1] +
                     "\" has been removed by declaring a PROC of the same name.");
    } else {
        showErrorBox("A built-in TCL function has been removed by declaring a PROC of the same name.");
    }
}

int openDocumentCommand(void*, Tcl_Interp*, int argc, const char* argv[]) {
    if (argc < 2) return fail("wrong number of arguments in 'openDocument' call");
    kit::FileSpec spec;
    if (!gScriptContext) {
        spec = kit::FileSpec::fromPath(argv[1]);
    } else {
        Document* document = documentOf(gScriptContext);
        if (!document) return fail("document object not found");
        std::string dir, name;
        document->resolvePath(argv[1], dir, name);
        if (dir.empty()) {
            dir = document->fileSpec.dir;
            name = argv[1];
        }
        spec.dir = dir;
        spec.name = name;
        if (name.find('.') == std::string::npos) spec.name += ".kolv";
    }
    std::int32_t message = 0;
    const std::uint16_t rc = openDocumentFile(spec, nullptr, &message, argc - 1, argv + 1);
    if (rc != 0 && rc != 91) return fail("Can't load document '" + spec.dir + "' '" + spec.name + "': " + codeText(rc));
    return ok();
}

int saveDocumentCommand(void*, Tcl_Interp*, int argc, const char* argv[]) {
    if (!gScriptContext) return fail("No current script context in 'saveDocument' call");
    Document* document = documentOf(gScriptContext);
    if (!document) return fail("Document object not found");
    std::string name;
    document->getName(name);
    if (argc == 1) {
        if (const std::uint16_t rc = document->writeFile(nullptr))
            return fail("Can't save document '" + name + "'" + codeText(rc));
        return ok();
    }
    if (argc != 3 || !wordIs(argv[1], "as")) return fail("Wrong number of arguments in 'saveDocument' call");
    std::string dir, file;
    document->resolvePath(argv[2], dir, file);
    kit::FileSpec spec = document->fileSpec;
    spec.dir = dir.empty() ? document->fileSpec.dir : dir;
    spec.name = file.empty() ? argv[2] : file;
    const kit::FileSpec old = document->fileSpec;
    if (const std::uint16_t rc = document->writeFile(&spec)) {
        document->fileSpec = old;
        return fail("Can't save document '" + name + "' with new name" + codeText(rc));
    }
    document->setFileSpec(spec);
    return ok();
}

int closeDocumentCommand(void*, Tcl_Interp*, int argc, const char* argv[]) {
    if (!gScriptContext) return fail("No current script context in 'closeDocument' call");
    Document* document = documentOf(gScriptContext);
    if (!document) return fail("Document object not found");
    if (argc >= 2 && wordIs(argv[1], "withoutSaving")) document->clearModified();
    if (!isOnScriptContextStack(document, kEventClose)) {
        if (const auto& run = subsystemHooks().documentScriptEvent) run(*document, kEventClose);
    }
    scheduleDestroy(document);
    return ok();
}

int makeFrontmostCommand(void*, Tcl_Interp*, int argc, const char* argv[]) {
    if (!gScriptContext) return fail("No current script context in 'makeFrontmost' call");
    auto* window = dynamic_cast<WindowObj*>(gScriptContext);
    for (int i = 1; window && i < argc; ++i) {
        if (std::string(argv[i]) == "-showWindow") window->keepHidden = 0;
        if (std::string(argv[i]) == "-hideWindow") window->keepHidden = 1;
    }
    gScriptContext->deiconify();
    return ok();
}

int iconifyCommand(void*, Tcl_Interp*, int, const char*[]) {
    if (!gScriptContext) return fail("No current script context in 'iconify' call");
    gScriptContext->iconify();
    return ok();
}

int removeItemCommand(void*, Tcl_Interp*, int argc, const char* argv[]) {
    if (argc < 2) return fail("'removeItem' got the wrong number of arguments");
    BaseObj* object = resolve(argc, argv);
    if (!object) return fail("'removeItem' didn't find the object " + quotedWords(argc, argv, false));
    forgetScriptContext(object);
    object->detach();
    scheduleDestroy(object);
    return ok("TRUE");
}

int clearLogWindowCommand(void*, Tcl_Interp*, int, const char*[]) {
    if (gLogWindow) gLogWindow->clear();
    return ok();
}

int saveLogWindowCommand(void*, Tcl_Interp*, int argc, const char* argv[]) {
    if (!gLogWindow) return fail("log window must be open for 'saveLogWindow' call");
    if (argc < 2) return fail("wrong number of arguments in 'saveLogWindow' call");
    if (const int rc = LogWindow::saveToFile(argv[1])) return fail("Can't save log window text: " + codeText(rc));
    return ok();
}

int logMessageCommand(void*, Tcl_Interp*, int argc, const char* argv[]) {
    if (!gLogWindow) return ok();
    if (argc < 2 || argc > 4) return fail("wrong number of arguments in 'logMessage' call");
    if (argc == 2) {
        gLogWindow->addLine(nullptr, argv[1], 0);
    } else if (argc == 3) {
        gLogWindow->addLine(argv[2], argv[1], 0);
    } else {
        const bool winiLine = argv[3][0] == 'y';
        if (winiLine == gLogWindow->winiMode()) gLogWindow->addLine(argv[2], argv[1], 0);
    }
    gLogWindow->endUpdate();
    return ok();
}

int progressBarCommand(void*, Tcl_Interp*, int argc, const char* argv[]) {
    if (argc < 2) return ok("continue");
    char* end = nullptr;
    const long percent = std::strtol(argv[argc - 1], &end, 10);
    if (end == argv[argc - 1]) return ok("continue");
    const auto clamped = static_cast<std::int16_t>(std::clamp(percent, 0L, 100L));
    const char* lines[3] = {nullptr, nullptr, nullptr};
    const int texts = std::min(argc - 2, 3);
    for (int i = 0; i < texts; ++i) lines[3 - texts + i] = argv[1 + i];
    const std::int16_t stop = DataTypeList::hostCallback(lines[0], lines[1], lines[2], clamped);
    return ok(stop ? "stop" : "continue");
}

void registerProgramCommand(int row, TclApi::CmdProc proc) {
    if (!gTclInterp || !gTcl.createCommand) return;
    gTcl.createCommand(gTclInterp, kProgramCommandNames[row - 1], proc,
                       reinterpret_cast<void*>(static_cast<std::intptr_t>(row)), commandDeleted);
}

}  // namespace

void registerBuiltinCommands() {
    tclCreateCommand("ask", askCommand);
    tclCreateCommand("answer", answerCommand);
    tclCreateCommand("tellObj", tellObjCommand);
    tclCreateCommand("endTellObj", endTellObjCommand);
    tclCreateCommand("existsObj", existsObjCommand);
    tclCreateCommand("countObjects", countObjectsCommand);
    tclCreateCommand("static", staticCommand);
}

void registerProgramCommands() {
    registerProgramCommand(3, openDocumentCommand);
    registerProgramCommand(4, saveDocumentCommand);
    registerProgramCommand(5, closeDocumentCommand);
    registerProgramCommand(6, makeFrontmostCommand);
    registerProgramCommand(8, iconifyCommand);
    registerProgramCommand(10, removeItemCommand);
    registerProgramCommand(21, clearLogWindowCommand);
    registerProgramCommand(22, saveLogWindowCommand);
    registerProgramCommand(23, logMessageCommand);
    registerProgramCommand(25, progressBarCommand);
}

}  // namespace kolv
