// The Tcl commands: the built-in ones for the script context, static variables and dialogs, and
// the program commands for documents, objects, the I2C log and the progress window.
#include "kolvane/items/script/tcl_commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "kolv/error_codes.h"
#include "kolvane/bus/bus_state.h"
#include "kolvane/bus/data_type_list.h"
#include "kolvane/bus/log_window.h"
#include "kolvane/bus/progress_dialog.h"
#include "kolvane/framework/app/app_object.h"
#include "kolvane/framework/document/document.h"
#include "kolvane/framework/objtree/tree_root.h"
#include "kolvane/framework/services/error_texts.h"
#include "kolvane/framework/services/report_error.h"
#include "kolvane/framework/services/subsystem_hooks.h"
#include "kolvane/framework/window/window_events.h"
#include "kolvane/items/script/script_context.h"
#include "kolvane/items/script/script_ops.h"
#include "kolvane/items/script/tcl_binding.h"
#include "kolvane/items/script/tcl_script_obj.h"
#include "platform/ground/no_case.h"
#include "platform/kit/app.h"

namespace kolv {

namespace {

// Holds the handlers behind the Tcl commands and the table that registers them. A handler gets its
// words as argc and argv, with the command's own name at argv[0], checks them, acts on the current
// script context or its document, and leaves its answer through ok or fail, which supply the Tcl
// return code as well. tellObj and endTellObj push and pop the context that the commands between
// them work on. Work on items and documents goes through two access interfaces that may be absent,
// so handlers test for them. The table is checked while compiling and walked once per command set
// at registration, which needs a live interpreter.
constexpr std::size_t kPromptLimit = 199;
// Counts characters without the terminating zero, so buffers are declared one larger.
constexpr std::size_t kErrorTextLimit = 255;

// The empty default matters: it replaces any text that a script run inside the handler may have
// left in the interpreter's result.
int ok(const std::string& result = {}) {
    tclSetResult(result);
    return kTclOk;
}

// kTclError unwinds the calling script unless it uses catch. Several handlers below report a
// failed operation through ok instead, with the reason as text, so changing one to the other
// changes whether existing scripts go on.
int fail(const std::string& message) {
    tclSetResult(message);
    return kTclError;
}

// The buffer starts zeroed, so the result is an empty string, not stray bytes, if no text is
// written for the code.
std::string codeText(std::int32_t code) {
    char text[kErrorTextLimit + 1] = {};
    applicationErrorText(code, text, sizeof text);
    return text;
}

// The context, or the application's root when there is none.
BaseObj* contextOrRoot() { return gScriptContext ? gScriptContext : static_cast<BaseObj*>(treeRoot()); }

// Skips the command's own name: for "existsObj a b" argc is 3 and two words, a and b, form the
// reference. Null means either that nothing matched or that there was neither a context nor a root
// to search from. Callers check argc >= 2 first.
BaseObj* resolve(int argc, const char* argv[]) {
    BaseObj* from = contextOrRoot();
    return from ? from->findByReference(argc - 1, argv + 1, 0) : nullptr;
}

// Builds the reference for error messages. For the words a and b, trailingBlank gives "a b " with
// a blank before the closing quote, and without it "a b". Either way one more blank follows the
// closing quote.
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

// The pending events may themselves run a script that shows a dialog and comes back here; the flag
// makes that inner call return at once, so event processing started here does not nest.
void processEventsOnce() {
    static bool running = false;
    if (running) return;
    running = true;
    if (kit::App* app = kit::App::current()) app->processPendingEvents();
    running = false;
}

// Keywords match in any case, and a null word matches nothing.
bool wordIs(const char* word, const char* keyword) { return word && ground::equalsNoCase(word, keyword); }

// The options of the file forms: "of type <type>", "of <name>", "at <folder>", in any order.
kit::FileSpec fileOptions(int argc, const char* argv[], int first, const kit::FileSpec& start) {
    // Options that the script leaves out keep the values of the starting spec, which the callers
    // fill with the previous choice.
    kit::FileSpec spec = start;
    for (int i = first; i < argc; ++i) {
        // The two-word form has to be tested before plain "of", which would otherwise take "type"
        // as a file name. For "of type txt of log" the first pass sets type to txt and skips to
        // the second "of", which sets name to log. Words that fit no form are passed over.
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
    // The slash is added only when it is missing: "/tmp" with "a.txt" gives "/tmp/a.txt", as does
    // "/tmp/". With an empty folder the bare name is returned, not a path from the root.
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir + spec.name;
}

// ---- Built-in commands ----

int tellObjCommand(void*, Tcl_Interp*, int argc, const char* argv[]) {
    if (argc < 2) return fail("tellObj command got wrong number of arguments");
    // Without a current context the search starts at the application's root, so a script can reach
    // an object before any tellObj was made.
    BaseObj* object = resolve(argc, argv);
    if (!object) return fail("tellObj command can't find object " + quotedWords(argc, argv, true));
    std::int32_t depth = 0;
    // A full stack must fail: the matching endTellObj would otherwise pop the caller's entry.
    if (pushScriptContext(object, 0, nullptr, &depth) != 0) return fail(codeText(ERR_TCL_NESTED));
    // The told object takes over an open progress window only while progressAutoClose is exactly
    // 1. Clearing the flag keeps a nested tellObj from replacing the holder as long as the flag
    // stays 0.
    if (busState().progressAutoClose == 1 && busState().progressDialog && busState().progressDialog->window()) {
        gProgressHolder = object;
        busState().progressAutoClose = 0;
    }
    return ok();
}

int endTellObjCommand(void*, Tcl_Interp*, int, const char*[]) {
    // A pop that returns 0 found nothing to remove; it becomes a Tcl error so that unbalanced
    // calls on an empty stack do not pass unnoticed.
    if (popScriptContext() == 0) return fail("endTellObj command found an empty context stack");
    return ok();
}

int existsObjCommand(void*, Tcl_Interp*, int argc, const char* argv[]) {
    if (argc < 2) return fail("existObj command got a wrong number of arguments");
    // An object that is not found is a normal answer here, not a Tcl error; only a call without a
    // reference fails.
    return ok(resolve(argc, argv) ? "TRUE" : "FALSE");
}

int countObjectsCommand(void*, Tcl_Interp*, int argc, const char* argv[]) {
    BaseObj* from = contextOrRoot();
    ObjTag tag = kTagAny;
    // Fewer than three words after the command's name leave the tag at kTagAny, and those words
    // are not examined.
    if (argc >= 4) {
        if (!wordIs(argv[1], "of") || !wordIs(argv[2], "type")) return fail("wrong syntax for 'countObjects'");
        // Type names are looked up by the object the count starts from, so having no such object
        // ends in the same message as an unknown type.
        if (!from || from->typeNameToTag(argv[3], &tag) != 0)
            return fail(std::string("'countObjects' doesn't know the object type ") + argv[3]);
    }
    const std::int32_t count = from ? from->countChildren(tag) : 0;
    return ok(std::to_string(count));
}

int staticCommand(void*, Tcl_Interp*, int argc, const char* argv[]) {
    // The variable belongs to the innermost running script object, so the command fails when no
    // script is active.
    TclScriptObj* script = innermostScript();
    if (!script) return fail("no active script found");
    if (argc < 2 || !argv[1] || !*argv[1]) return fail("Wrong number of arguments");
    // A static variable declared without a value starts as the text "0", not as an empty string.
    const std::string initial = argc > 2 && argv[2] ? argv[2] : "0";
    if (const std::uint16_t rc = script->addStatic(argv[1], initial))
        return fail("can't add static variable: " + codeText(rc));
    return ok();
}

int askCommand(void*, Tcl_Interp*, int argc, const char* argv[]) {
    kit::App* app = kit::App::current();
    // "file" selects a dialog form only as the first word. It then needs a prompt too, which is
    // why argc 2 is refused for it on the next line.
    const bool file = argc >= 2 && wordIs(argv[1], "file");
    if (argc < 2 || (file && argc < 3)) return fail("wrong number of arguments");
    if (!app) return fail("no dialogs without a user interface");
    int result = kTclOk;
    if (file) {
        // Lives for the whole process and is shared by every script that calls "ask file": the
        // next dialog starts from the last file chosen. A cancelled dialog leaves it as it was,
        // and "answer file" keeps a separate one.
        static kit::FileSpec last;
        const auto chosen =
            app->saveFileDialog(std::string(argv[2]).substr(0, kPromptLimit), fileOptions(argc, argv, 3, last));
        if (chosen) {
            last = *chosen;
            result = answerWith(fileResult(*chosen), "askFileResult");
        } else {
            // Cancelling is not a Tcl error. The script has to compare the result with "cancel",
            // which it also finds in `it` and askFileResult.
            result = answerWith("cancel", "askFileResult");
        }
    } else if (wordIs(argv[1], "text")) {
        if (argc < 3) return fail("wrong number of arguments");
        // The default follows "with" at argv[4], one place later than in the plain form below,
        // because "text" takes up argv[1]. If the fourth word is anything but "with", the dialog
        // starts empty.
        const std::string initial = argc >= 5 && wordIs(argv[3], "with") ? argv[4] : "";
        const auto answer = runTextDialog(argv[2], initial);
        result = answerWith(answer ? *answer : "cancel", "askTextResult");
    } else {
        const std::string initial = argc >= 4 && wordIs(argv[2], "with") ? argv[3] : "";
        // Prompt and default are both cut to 199 characters, and the same number is passed on to
        // the prompt call as its limit.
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
    // Needs a prompt after "file". With argc 2 the test fails and the call ends in the plain note
    // at the bottom, showing the word "file" as its message.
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
        // This branch needs the "or" at argv[4], but not a button after it: "answer Go with Yes
        // or" has argc 5 and shows the single button Yes.
        std::vector<std::string> buttons = {argv[3]};
        // Buttons stand at odd places with an "or" between them. For "answer Save? with Yes or No
        // or Later", i = 5 adds No, argv[6] is "or", and i = 7 adds Later, which makes three.
        // Further words are ignored, and so is everything after a word that should be "or" and is
        // not.
        for (int i = 5; i < argc && buttons.size() < 3; i += 2) {
            buttons.emplace_back(argv[i]);
            if (i + 1 >= argc || !wordIs(argv[i + 1], "or")) break;
        }
        const int chosen = app->ask(std::string(argv[1]).substr(0, kPromptLimit), buttons);
        // The dialog answers with the index of the button, so only 0 to 2 can stand for one of at
        // most three buttons.
        if (chosen < 0 || chosen > 2) {
            result = fail("Invalid return from ask");
        } else {
            // An index within 0 to 2 can still lie past the buttons given, such as 2 with two
            // buttons; the answer is then an empty text rather than a read beyond the vector.
            result =
                answerWith(static_cast<std::size_t>(chosen) < buttons.size() ? buttons[chosen] : "", "answerResult");
        }
    } else {
        // Calls with "with" but no "or" end here as well: "answer Hi with Yes" has argc 4, so the
        // button's name is not used and the answer is "ok".
        app->note(std::string(argv[1]).substr(0, kPromptLimit));
        result = answerWith("ok", "answerResult");
    }
    processEventsOnce();
    return result;
}

// ---- Program commands ----

// A program command replaced by a proc (its client data is its row of the command table).
void commandDeleted(void* clientData) {
    // Tcl calls a delete procedure whenever the command goes, also when its interpreter is
    // deleted. Quitting and teardown are therefore sorted out before any box appears; for the
    // latter, exitTcl clears gTclInterp before it deletes the interpreter.
    const auto* app = dynamic_cast<const AppObject*>(treeRoot());
    if (app && app->runState == kAppQuitRequested) return;
    if (!gTclInterp) return;  // the interpreter is going
    if (const auto* row = static_cast<const TclCommand*>(clientData)) {
        showErrorBox(std::string("The built-in TCL function \"") + row->name +
                     "\" has been removed by declaring a PROC of the same name.");
    } else {
        showErrorBox("A built-in TCL function has been removed by declaring a PROC of the same name.");
    }
}

int openDocumentCommand(void*, Tcl_Interp*, int argc, const char* argv[]) {
    if (argc < 2) return fail("wrong number of arguments in 'openDocument' call");
    ScriptItemAccess* items = scriptItemAccess();
    // An item's script that runs during a "write all" may not open documents. The call succeeds
    // with an explanatory text, so the script goes on and the remaining items are still written.
    if (gScriptContext && items && items->isItem(*gScriptContext) && items->inWriteAll(*gScriptContext))
        return ok("command ignored while executing a 'write all watchItems'");
    if (const char* why = Document::pathTooLong(argv[1])) return fail(std::string("Can't load document: ") + why);
    kit::FileSpec spec;
    // With no context there is no document to resolve against, so the path is taken as given.
    // Otherwise it is resolved through the context's document.
    if (!gScriptContext) {
        spec = kit::FileSpec::fromPath(argv[1]);
    } else {
        Document* document = documentOf(gScriptContext);
        if (!document) return fail("document object not found");
        std::string dir, name;
        document->resolvePath(argv[1], dir, name);
        // An empty folder from resolvePath means the document's own folder, with the path exactly
        // as the script wrote it.
        if (dir.empty()) {
            dir = document->fileSpec.dir;
            name = argv[1];
        }
        spec.dir = dir;
        spec.name = name;
        // The extension is added only to a name without a dot: "bench" becomes "bench.kolv", while
        // "bench.v2" stays as it is. This applies only when a context exists; a path opened
        // without one keeps its name.
        if (name.find('.') == std::string::npos) spec.name += ".kolv";
    }
    const std::string failed = "Can't load document '" + spec.dir + "' '" + spec.name + "': ";
    // Opening nothing is no error at start-up; a script that names a file expects it to open.
    if (!documentFileExists(spec)) return fail(failed + codeText(errorCodeFromErrno(ENOENT)));
    std::int32_t message = 0;
    // The arguments handed on begin with the path itself, followed by the script's further words:
    // "openDocument a.kolv x" passes two, a.kolv and x.
    const std::uint16_t rc = openDocumentFile(spec, nullptr, &message, argc - 1, argv + 1);
    // ERR_END_OF_DATA counts as success, so a script does not see a Tcl error for it.
    if (rc != 0 && rc != ERR_END_OF_DATA) return fail(failed + codeText(rc));
    return ok();
}

int saveDocumentCommand(void*, Tcl_Interp*, int argc, const char* argv[]) {
    if (!gScriptContext) return fail("No current script context in 'saveDocument' call");
    Document* document = documentOf(gScriptContext);
    if (!document) return fail("Document object not found");
    std::string name;
    document->getName(name);
    if (argc == 1) {
        // Without "as" no spec is passed, and the document's fileSpec is not touched here.
        if (const std::uint16_t rc = document->writeFile(nullptr))
            return fail("Can't save document '" + name + "'" + codeText(rc));
        return ok();
    }
    if (argc != 3 || !wordIs(argv[1], "as")) return fail("Wrong number of arguments in 'saveDocument' call");
    std::string dir, file;
    if (!document->resolvePath(argv[2], dir, file))
        return fail("Can't save document '" + name + "' with new name: " + Document::pathTooLong(argv[2]));
    // Starts from a copy so that the fields other than folder and name carry over to the new file.
    // An empty folder falls back to the document's own, and an empty file name to the path as
    // written.
    kit::FileSpec spec = document->fileSpec;
    spec.dir = dir.empty() ? document->fileSpec.dir : dir;
    spec.name = file.empty() ? argv[2] : file;
    const kit::FileSpec old = document->fileSpec;
    if (const std::uint16_t rc = document->writeFile(&spec)) {
        // Puts the former spec back whatever writeFile did to it, so that after a failed "save as"
        // the document still belongs to its old file. The new spec is set through setFileSpec only
        // once the write has succeeded.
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
    // Has to come before the close script and the destruction, so that both find the document
    // already marked as unmodified.
    if (argc >= 2 && wordIs(argv[1], "withoutSaving")) document->clearModified();
    // A close script may itself call closeDocument. The event is raised only when this document's
    // close script is not already on the context stack; without the test the script would start
    // itself again.
    if (!isOnScriptContextStack(document, kEventClose)) {
        scriptHooks().documentScriptEvent(*document, kEventClose);
    }
    // Destruction is only scheduled, because the calling script may be running inside this very
    // document and gScriptContext may still point to it or to an object in it.
    scheduleDestroy(document);
    return ok();
}

int makeFrontmostCommand(void*, Tcl_Interp*, int argc, const char* argv[]) {
    if (!gScriptContext) return fail("No current script context in 'makeFrontmost' call");
    // Null when the context is not a window. The options are then skipped, but the context is
    // still brought up by deiconify below.
    auto* window = dynamic_cast<WindowObj*>(gScriptContext);
    // Both options may be given, and the later one wins. Unlike the keywords tested with wordIs,
    // they must match in case.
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
    // The order counts: first the context stack lets go of the object, so that no entry outlives
    // it, then the object leaves the tree and can no longer be found by reference, and only then
    // is its destruction scheduled.
    forgetScriptContext(object);
    object->detach();
    scheduleDestroy(object);
    return ok("TRUE");
}

int clearLogWindowCommand(void*, Tcl_Interp*, int, const char*[]) {
    // Clearing a log that is not open succeeds quietly, whereas saveLogWindow treats a closed log
    // window as an error.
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
    // Tested before the number of words, so scripts that log keep running while the log window is
    // closed, even when a call has the wrong number of arguments.
    if (!gLogWindow) return ok();
    if (argc < 2 || argc > 4) return fail("wrong number of arguments in 'logMessage' call");
    if (argc == 2) {
        gLogWindow->addLine(nullptr, argv[1], 0);
    } else if (argc == 3) {
        gLogWindow->addLine(argv[2], argv[1], 0);
    } else {
        // The third word makes a line depend on the window's mode: one starting with a lower-case
        // "y" is added only when winiMode() is true, and any other only when it is false. An empty
        // word counts as not "y".
        const bool winiLine = argv[3][0] == 'y';
        if (winiLine == gLogWindow->winiMode()) gLogWindow->addLine(argv[2], argv[1], 0);
    }
    gLogWindow->endUpdate();
    return ok();
}

int progressBarCommand(void*, Tcl_Interp*, int argc, const char* argv[]) {
    if (argc < 2) return ok("continue");
    char* end = nullptr;
    // The percentage is the last word, whatever comes before it. A last word that does not begin
    // with a number shows nothing and answers "continue", so a script's loop is not stopped by it;
    // "50%" is read as 50.
    const long percent = std::strtol(argv[argc - 1], &end, 10);
    if (end == argv[argc - 1]) return ok("continue");
    // Clamped before it is narrowed to 16 bits, so a large number such as 70000 becomes 100
    // instead of wrapping round.
    const auto clamped = static_cast<std::int16_t>(std::clamp(percent, 0L, 100L));
    const char* lines[3] = {nullptr, nullptr, nullptr};
    const int texts = std::min(argc - 2, 3);
    // Texts are aligned to the last line. "progressBar a b 50" has argc 4 and two texts, so
    // lines[1] is a, lines[2] is b and lines[0] stays null. With more than three texts the first
    // three are used.
    for (int i = 0; i < texts; ++i) lines[3 - texts + i] = argv[1 + i];
    const std::int16_t stop = DataTypeList::hostCallback(lines[0], lines[1], lines[2], clamped);
    return ok(stop ? "stop" : "continue");
}

// ---- Item access ----

constexpr std::size_t kAccessErrorTextLimit = 127;

// Keeps the global `event` across a nested access and puts it back afterwards.
class SavedEvent {
public:
    SavedEvent() {
        const char* old = gTcl.getVar2 ? gTcl.getVar2(gTclInterp, "event", nullptr, kTclGlobalOnly) : nullptr;
        // Copied at once, because Tcl's pointer need not stay valid after the variable is changed
        // by the nested access.
        if (old) previous_ = old;
        // Tells a variable that was not set from one holding an empty text; only a variable that
        // existed is written back.
        had_ = old != nullptr;
    }
    ~SavedEvent() {
        if (had_ && gTcl.setVar) gTcl.setVar(gTclInterp, "event", previous_.c_str(), kTclGlobalOnly);
    }
    // A copy would write the old value back a second time when it is destroyed, perhaps after a
    // newer event had been set.
    SavedEvent(const SavedEvent&) = delete;
    SavedEvent& operator=(const SavedEvent&) = delete;

private:
    std::string previous_;
    bool had_ = false;
};

// A non-null result also proves that scriptItemAccess() is not null; readValue and writeValue rely
// on this when they dereference it without a test.
BaseObj* contextItem() {
    ScriptItemAccess* items = scriptItemAccess();
    return gScriptContext && items && items->isItem(*gScriptContext) ? gScriptContext : nullptr;
}

// "Can't execute <command>. " and the code's text (with the item's failure text after a data
// library's own code), else the item's failure text, else the number.
std::string accessFailure(const char* command, std::uint16_t code, BaseObj& item) {
    std::string reason;
    // Codes without an entry in the error table leave the reason empty, which lets the item's own
    // text or the bare number take its place.
    if (errorTableText(code)) {
        char text[kAccessErrorTextLimit + 1] = {};
        applicationErrorText(code, text, sizeof text);
        reason = text;
    }
    // A library's own failure has its detail in the item's text: "DAL Error" alone says nothing.
    const std::string detail = scriptItemAccess()->errorText(item);
    // The item's text stands alone only when the code has none. For the two library codes it is
    // appended: "DAL Error" with the detail "no answer" gives "Can't execute readValue. DAL Error:
    // no answer". For other codes with a text of their own the detail is dropped.
    if (reason.empty()) reason = detail;
    else if ((code == ERR_DAL || code == ERR_BITREG) && !detail.empty())
        reason += ": " + detail;
    if (reason.empty()) reason = "Error #" + std::to_string(code);
    // The limit of 127 characters applies to the reason only; the leading words with the command's
    // name come on top.
    return std::string("Can't execute ") + command + ". " + reason.substr(0, kAccessErrorTextLimit);
}

int readValueCommand(void*, Tcl_Interp*, int, const char*[]) {
    BaseObj* item = contextItem();
    if (!item) return fail("this object doesn't handle read events");
    ScriptItemAccess& items = *scriptItemAccess();
    std::uint16_t rc = 0;
    // Inside the item's own read script the script is not run again.
    if (isOnScriptContextStack(item, kEventRead)) {
        rc = items.readDirect(*item);
    } else {
        // The item's read script may set the global `event`. The calling script must find its own
        // value there again afterwards, so the old one is kept for the length of this block.
        SavedEvent event;
        rc = items.read(*item);
        // Runs after a failed read as well, since rc is examined only afterwards.
        items.showReadValue(*item);
    }
    // A failed access is not a Tcl error: the text comes back with kTclOk, so catch does not
    // notice it and the script has to compare the result with "TRUE".
    if (rc != 0) return ok(accessFailure("readValue", rc, *item));
    return ok("TRUE");
}

int writeValueCommand(void*, Tcl_Interp*, int, const char*[]) {
    BaseObj* item = contextItem();
    if (!item) return fail("this object doesn't handle write events");
    ScriptItemAccess& items = *scriptItemAccess();
    std::uint16_t rc = 0;
    // Writing goes direct inside the item's read script as well as its write script. readValue
    // tests for the read event only, so a readValue made inside a write script still takes the
    // full read.
    if (isOnScriptContextStack(item, kEventRead | kEventWrite)) {
        rc = items.writeDirect(*item);
    } else {
        SavedEvent event;
        rc = items.write(*item);
    }
    if (rc != 0) return ok(accessFailure("writeValue", rc, *item));
    return ok("TRUE");
}

// ---- Document commands ----

int unavailable(const char* command) { return fail(std::string("'") + command + "' is not available"); }

std::string noContext(const char* command) {
    return std::string("no current script context in '") + command + "' call";
}

std::string wrongArguments(const char* command) {
    return std::string("wrong number of arguments in '") + command + "' call";
}

int writeAllWatchItemsCommand(void*, Tcl_Interp*, int, const char*[]) {
    // One flag serves the whole process. A script run by the write that calls the command again
    // gets an empty success, even if its context belongs to another document.
    static bool running = false;
    if (!gScriptContext) return fail(noContext("writeAllWatchItems"));
    if (running) return ok();
    Document* document = documentOf(gScriptContext);
    if (!document) return fail("document object not found");
    ScriptDocumentAccess* documents = scriptDocumentAccess();
    if (!documents) return unavailable("writeAllWatchItems");
    running = true;
    documents->writeAllWatchItems(*document);
    running = false;
    return ok();
}

int addWatchItemCommand(void*, Tcl_Interp*, int argc, const char* argv[]) {
    if (!gScriptContext) return fail(noContext("addItem"));
    Document* document = documentOf(gScriptContext);
    if (!document) return fail("no document for new watchItem found");
    ScriptDocumentAccess* documents = scriptDocumentAccess();
    if (!documents) return unavailable("addWatchItem");
    // A missing name is passed on as null. Failure is returned as ordinary result text, as with
    // the menu commands below, so the script continues.
    if (const std::uint16_t rc = documents->addWatchItem(*document, argc >= 2 ? argv[1] : nullptr))
        return ok("Can't create watchItem: " + codeText(rc));
    return ok();
}

// The user menus of the context item, else of its document.
BaseObj* menuTarget() {
    // An item has menus of its own and comes before its document; the context itself is the last
    // resort. Callers have already refused a null context, so the result can be dereferenced.
    if (BaseObj* item = contextItem()) return item;
    if (Document* document = documentOf(gScriptContext)) return document;
    return gScriptContext;
}

int setMenuCommand(void*, Tcl_Interp*, int argc, const char* argv[]) {
    if (!gScriptContext) return fail(noContext("setMenu"));
    if (argc < 3) return fail(wrongArguments("setMenu"));
    ScriptDocumentAccess* documents = scriptDocumentAccess();
    if (!documents) return unavailable("setMenu");
    std::string reason;
    // The detailed reason, when setMenu supplies one, takes precedence over the general text of
    // the code.
    if (const std::uint16_t rc = documents->setMenu(*menuTarget(), argv[1], argv[2], &reason))
        return ok("Can't set user menu: " + (reason.empty() ? codeText(rc) : reason));
    return ok();
}

int deleteMenuCommand(void*, Tcl_Interp*, int argc, const char* argv[]) {
    if (!gScriptContext) return fail(noContext("deleteMenu"));
    if (argc < 2) return fail(wrongArguments("deleteMenu"));
    ScriptDocumentAccess* documents = scriptDocumentAccess();
    if (!documents) return unavailable("deleteMenu");
    if (const std::uint16_t rc = documents->deleteMenu(*menuTarget(), argv[1]))
        return ok("Can't delete user menu: " + codeText(rc));
    return ok();
}

// The init-set commands: one set name, or two for duplicate and change.
using InitSetOp = std::uint16_t (ScriptDocumentAccess::*)(BaseObj&, const char*);
using InitSetPairOp = std::uint16_t (ScriptDocumentAccess::*)(BaseObj&, const char*, const char*);

// Shared body of the commands that take one set name: the wrappers below supply the command's
// name, the start of the failure message and the member function to call. Words after the set name
// are ignored, and a failure is a real Tcl error.
int initSetCommand(const char* command, const char* failure, InitSetOp op, int argc, const char* argv[]) {
    if (!gScriptContext) return fail(noContext(command));
    if (argc < 2) return fail(wrongArguments(command));
    Document* document = documentOf(gScriptContext);
    if (!document) return fail("document object not found");
    ScriptDocumentAccess* documents = scriptDocumentAccess();
    if (!documents) return unavailable(command);
    if (const std::uint16_t rc = (documents->*op)(*document, argv[1]))
        return fail(std::string(failure) + " '" + argv[1] + "': " + codeText(rc));
    return ok();
}

// As initSetCommand, but with two names passed in the order written: argv[1] is the existing set
// and argv[2] the new name, for duplicating and changing alike.
int initSetPairCommand(const char* command, const char* failure, InitSetPairOp op, int argc, const char* argv[]) {
    if (!gScriptContext) return fail(noContext(command));
    if (argc < 3) return fail(wrongArguments(command));
    Document* document = documentOf(gScriptContext);
    if (!document) return fail("document object not found");
    ScriptDocumentAccess* documents = scriptDocumentAccess();
    if (!documents) return unavailable(command);
    if (const std::uint16_t rc = (documents->*op)(*document, argv[1], argv[2]))
        return fail(std::string(failure) + " '" + argv[1] + "' to '" + argv[2] + "': " + codeText(rc));
    return ok();
}

int applyInitsCommand(void*, Tcl_Interp*, int argc, const char* argv[]) {
    return initSetCommand("applyInits", "Can't apply inits", &ScriptDocumentAccess::applyInits, argc, argv);
}
int updateInitsCommand(void*, Tcl_Interp*, int argc, const char* argv[]) {
    return initSetCommand("updateInits", "Can't update inits", &ScriptDocumentAccess::updateInits, argc, argv);
}
int addInitSetCommand(void*, Tcl_Interp*, int argc, const char* argv[]) {
    return initSetCommand("addInitSet", "Can't add init set", &ScriptDocumentAccess::addInitSet, argc, argv);
}
int removeInitSetCommand(void*, Tcl_Interp*, int argc, const char* argv[]) {
    return initSetCommand("removeInitSet", "Can't remove init set", &ScriptDocumentAccess::removeInitSet, argc, argv);
}
int duplicateInitSetCommand(void*, Tcl_Interp*, int argc, const char* argv[]) {
    return initSetPairCommand("duplicateInitSet", "Can't duplicate init set", &ScriptDocumentAccess::duplicateInitSet,
                              argc, argv);
}
int changeInitSetCommand(void*, Tcl_Interp*, int argc, const char* argv[]) {
    return initSetPairCommand("changeInitSet", "Can't change init set", &ScriptDocumentAccess::changeInitSet, argc,
                              argv);
}

// A walk over the document's items: readAllWatchItems, deactivateAllWatchItems.
int documentWalkCommand(const char* command, void (ScriptDocumentAccess::*op)(BaseObj&)) {
    if (!gScriptContext) return fail(noContext(command));
    Document* document = documentOf(gScriptContext);
    if (!document) return fail("document object not found");
    ScriptDocumentAccess* documents = scriptDocumentAccess();
    if (!documents) return unavailable(command);
    (documents->*op)(*document);
    // The walks return nothing, so failures on single items do not reach the script through this
    // result.
    return ok();
}

int readAllWatchItemsCommand(void*, Tcl_Interp*, int, const char*[]) {
    return documentWalkCommand("readAllWatchItems", &ScriptDocumentAccess::readAllWatchItems);
}
int deactivateAllWatchItemsCommand(void*, Tcl_Interp*, int, const char*[]) {
    return documentWalkCommand("deactivateAllWatchItems", &ScriptDocumentAccess::deactivateAllWatchItems);
}

int sendToAllItemsCommand(void*, Tcl_Interp*, int argc, const char* argv[]) {
    if (!gScriptContext) return fail(noContext("sendToAllItems"));
    if (argc < 2) return fail("event parameter missign in 'sendToAllItems' call");
    Document* document = documentOf(gScriptContext);
    if (!document) return fail("document object not found");
    ScriptDocumentAccess* documents = scriptDocumentAccess();
    if (!documents) return unavailable("sendToAllItems");
    // Created after the checks and destroyed on return, so it spans the whole broadcast: scripts
    // run for it may change the global `event`, and the sender gets its own value back.
    SavedEvent event;
    documents->sendEventToAllItems(*document, argv[1]);
    return ok();
}

int syncPlotsCommand(void*, Tcl_Interp*, int, const char*[]) {
    if (!gScriptContext) return fail(noContext("syncPlots"));
    Document* document = documentOf(gScriptContext);
    ScriptDocumentAccess* documents = scriptDocumentAccess();
    if (!document || !documents) return fail("no document found that could execute the 'syncPlots' call");
    documents->syncPlots(*document);
    return ok();
}

}  // namespace

// Every command of the program, in the order of registration: the built-in ones, then the program
// commands. The usage shows the words each handler takes.
constexpr TclCommand kTclCommands[] = {
    {"ask", askCommand,
     "ask <prompt> ?with <default>? | ask text <prompt> ?with <default>? | ask file <prompt> ?of type <type>? "
     "?of <name>? ?at <folder>?",
     TclCommandSet::Builtin},
    {"answer", answerCommand,
     "answer <message> ?with <button> or <button> ?or <button>?? | answer file <prompt> ?of type <type>? "
     "?of <name>? ?at <folder>?",
     TclCommandSet::Builtin},
    {"tellObj", tellObjCommand, "tellObj <reference>", TclCommandSet::Builtin},
    {"endTellObj", endTellObjCommand, "endTellObj", TclCommandSet::Builtin},
    {"existsObj", existsObjCommand, "existsObj <reference>", TclCommandSet::Builtin},
    {"countObjects", countObjectsCommand, "countObjects ?of type <type name>?", TclCommandSet::Builtin},
    {"static", staticCommand, "static <name> ?<initial value>?", TclCommandSet::Builtin},

    {"readValue", readValueCommand, "readValue", TclCommandSet::Program},
    {"writeValue", writeValueCommand, "writeValue", TclCommandSet::Program},
    {"openDocument", openDocumentCommand, "openDocument <path> ?<argument> ...?", TclCommandSet::Program},
    {"saveDocument", saveDocumentCommand, "saveDocument ?as <path>?", TclCommandSet::Program},
    {"closeDocument", closeDocumentCommand, "closeDocument ?withoutSaving?", TclCommandSet::Program},
    {"makeFrontmost", makeFrontmostCommand, "makeFrontmost ?-showWindow? ?-hideWindow?", TclCommandSet::Program},
    {"writeAllWatchItems", writeAllWatchItemsCommand, "writeAllWatchItems", TclCommandSet::Program},
    {"iconify", iconifyCommand, "iconify", TclCommandSet::Program},
    {"addWatchItem", addWatchItemCommand, "addWatchItem ?<name>?", TclCommandSet::Program},
    {"removeItem", removeItemCommand, "removeItem <reference>", TclCommandSet::Program},
    {"setMenu", setMenuCommand, "setMenu <title> <specification>", TclCommandSet::Program},
    {"deleteMenu", deleteMenuCommand, "deleteMenu <title>", TclCommandSet::Program},
    {"applyInits", applyInitsCommand, "applyInits <set>", TclCommandSet::Program},
    {"updateInits", updateInitsCommand, "updateInits <set>", TclCommandSet::Program},
    {"addInitSet", addInitSetCommand, "addInitSet <name>", TclCommandSet::Program},
    {"removeInitSet", removeInitSetCommand, "removeInitSet <name>", TclCommandSet::Program},
    {"duplicateInitSet", duplicateInitSetCommand, "duplicateInitSet <from> <to>", TclCommandSet::Program},
    {"changeInitSet", changeInitSetCommand, "changeInitSet <old> <new>", TclCommandSet::Program},
    {"readAllWatchItems", readAllWatchItemsCommand, "readAllWatchItems", TclCommandSet::Program},
    {"deactivateAllWatchItems", deactivateAllWatchItemsCommand, "deactivateAllWatchItems", TclCommandSet::Program},
    {"clearLogWindow", clearLogWindowCommand, "clearLogWindow", TclCommandSet::Program},
    {"saveLogWindow", saveLogWindowCommand, "saveLogWindow <file>", TclCommandSet::Program},
    {"logMessage", logMessageCommand, "logMessage <text> | logMessage <comment> <line> ?<y or n>?",
     TclCommandSet::Program},
    {"sendToAllItems", sendToAllItemsCommand, "sendToAllItems <event name>", TclCommandSet::Program},
    {"progressBar", progressBarCommand, "progressBar ?<line1>? ?<line2>? ?<line3>? <percent>", TclCommandSet::Program},
    {"syncPlots", syncPlotsCommand, "syncPlots", TclCommandSet::Program},
};

// A row without a handler, or with a usage that does not begin with its name, does not compile;
// the compiler's message names the row (the template argument below).
struct IncompleteRow {
    // An array rather than a pointer, because a template argument cannot hold a pointer to a
    // string literal. Its characters become part of the argument that the compiler prints.
    char name[40] = {};
    bool lacksHandler = false;
    bool usageLacksName = false;
};
// Stops at the first faulty row, so several are reported one build at a time. A complete table
// gives the default value, with both flags false.
constexpr IncompleteRow firstIncompleteRow() {
    for (const TclCommand& row : kTclCommands) {
        const bool noHandler = row.handler == nullptr;
        const bool badUsage = !std::string_view(row.usage).starts_with(row.name);
        if (!noHandler && !badUsage) continue;
        IncompleteRow found;
        const std::string_view name(row.name);
        // Copies at most 39 characters, which leaves the last element as the terminating zero; a
        // longer name is merely cut in the message.
        for (std::size_t i = 0; i < name.size() && i + 1 < sizeof found.name; ++i) found.name[i] = name[i];
        found.lacksHandler = noHandler;
        found.usageLacksName = badUsage;
        return found;
    }
    return {};
}
// The check sits in a template so that a failing row is part of the type's name; a plain
// static_assert on the table would not say which row is at fault.
template <IncompleteRow row>
struct TclRowCheck {
    static_assert(!row.lacksHandler && !row.usageLacksName,
                  "a row of kTclCommands lacks its handler, or its usage does not begin with its name: the row is "
                  "named in IncompleteRow above");
    static constexpr bool ok = true;
};
// Naming the member `ok` forces the template to be instantiated, and with it the assertion inside.
static_assert(TclRowCheck<firstIncompleteRow()>::ok);

// The span refers to the constant table itself, so it stays valid for the whole run of the
// program.
std::span<const TclCommand> tclCommands() { return kTclCommands; }

namespace {

// Registers the rows of one set. A program command has its row as client data, and a proc that
// replaces it is reported.
void registerCommands(TclCommandSet set) {
    for (const TclCommand& row : kTclCommands) {
        if (row.set != set) continue;
        // Built-in commands get neither client data nor a delete procedure, so a proc that
        // replaces one of them is not reported.
        if (set == TclCommandSet::Builtin) {
            tclCreateCommand(row.name, row.handler);
        } else if (gTclInterp && gTcl.createCommand) {
            // Tcl keeps the row's address for as long as the command exists, which works because
            // the loop refers to the static table and not to a copy. The const is cast away only
            // to fit the client data type; commandDeleted just reads the row.
            gTcl.createCommand(gTclInterp, row.name, row.handler, const_cast<TclCommand*>(&row), commandDeleted);
        }
    }
}

}  // namespace

// Needs the interpreter made by initTcl; bindScripting calls it only after that has returned 0.
// Without an interpreter nothing is registered and no error is raised.
void registerBuiltinCommands() { registerCommands(TclCommandSet::Builtin); }

void registerProgramCommands() { registerCommands(TclCommandSet::Program); }

}  // namespace kolv
