// Scripting at start-up and teardown.
#include "kolvane/items/script/script_startup.h"

#include <map>
#include <memory>
#include <string>

#include "kolvane/framework/app/signal_end.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/framework/services/program_end.h"
#include "kolvane/framework/window/window_events.h"
#include "kolvane/items/script/dde_service.h"
#include "kolvane/items/script/message_hook.h"
#include "kolvane/items/script/script_context.h"
#include "kolvane/items/script/tcl_binding.h"
#include "kolvane/items/script/tcl_commands.h"
#include "kolvane/items/script/tcl_script_obj.h"
#include "kolvane/items/script/traced_vars.h"
#include "platform/kit/app.h"

namespace kolv {

namespace {

constexpr std::uint32_t kDocumentTriggers = kEventOpen | kEventClose | kEventSave | kEventAutoReadChange;

// A document's script object: what its editor applies goes back into the document's own copy,
// which the document's file keeps.
class DocumentScriptObj : public KOLVScript {
public:
    explicit DocumentScriptObj(KOLVDocument* document) : KOLVScript(document), document_(document) {}
    ~DocumentScriptObj() override {
        // Gone with its document: nothing is copied back, nothing redrawn.
        document_ = nullptr;
        owner = nullptr;
        closeWindow();
    }

protected:
    void editorApplied() override {
        if (!document_) return;
        DocumentScript& kept = document_->getOrCreateScript();
        kept.text = getScriptText();
        kept.triggers = triggerMask & kDocumentTriggers;
    }

private:
    KOLVDocument* document_;
};

// The script objects of documents: the document keeps its script's text and triggers, the script
// object its run state and static variables.
std::map<const BaseObj*, std::unique_ptr<KOLVScript>> gDocumentScripts;

KOLVScript& documentScriptObj(KOLVDocument& document) {
    std::unique_ptr<KOLVScript>& script = gDocumentScripts[&document];
    if (!script) script = std::make_unique<DocumentScriptObj>(&document);
    return *script;
}

}  // namespace

void openDocumentScriptWindow(BaseObj& object) {
    auto* document = dynamic_cast<KOLVDocument*>(&object);
    if (!document) return;
    KOLVScript& script = documentScriptObj(*document);
    if (!script.kitWindow()) {
        const char* name = document->firstName();
        const std::string title =
            name != nullptr && *name != '\0' ? "document '" + std::string(name) + "'" : "document";
        script.setName(title.c_str());
        const DocumentScript& kept = document->getOrCreateScript();
        script.setScriptText(kept.text);
        script.setTriggerMask(kept.triggers);
        script.readOnly = document->locked;
    }
    script.createWindow(kit::Rect{});
}

namespace {

// The document's script object with the text and triggers its document keeps; null without a
// script.
KOLVScript* syncedDocumentScript(BaseObj& object) {
    auto* document = dynamic_cast<KOLVDocument*>(&object);
    if (!document || !document->script) return nullptr;
    KOLVScript* script = &documentScriptObj(*document);
    // Changes still waiting in the editor count.
    script->getScriptLength();
    if (script->getScriptText() != document->script->text) script->setScriptText(document->script->text);
    script->setTriggerMask(document->script->triggers);
    return script;
}

}  // namespace

void runDocumentScript(BaseObj& object, std::uint32_t event) {
    if (KOLVScript* script = syncedDocumentScript(object)) script->runEvent(static_cast<std::int32_t>(event));
}

int runDocumentNamedEvent(BaseObj& document, const std::string& name) {
    KOLVScript* script = syncedDocumentScript(document);
    return script ? script->runNamedEvent(name) : 0;
}

int runDocumentBroadcast(BaseObj& document, const char* name) {
    KOLVScript* script = syncedDocumentScript(document);
    if (!script) return 0;
    // As an item's script for the same event: the trigger mask is not asked.
    if (name != nullptr && *name != '\0' && gTclInterp != nullptr && gTcl.setVar != nullptr)
        gTcl.setVar(gTclInterp, "event", name, kTclGlobalOnly);
    return script->TclScriptObj::runEvent(kEventItem);
}

int runDocumentKeyPressed(BaseObj& document, std::int32_t key) {
    return raiseKeyPressed(syncedDocumentScript(document), key);
}

void forgetDocumentScript(BaseObj& document) {
    forgetScriptContext(&document);
    gDocumentScripts.erase(&document);
}

namespace {

void* gSignalHandler = nullptr;  // Tcl's handle of onSignalInScript

// Runs inside whatever script is running when a signal came, or inside the next one to run before
// the end begins (Tcl calls it between two steps of the script): a script that never returns would
// keep the loop from ending the program. A command limit that is already passed unwinds the script
// and every script it runs, and stops any other until the end begins; catch does not stop that.
int onSignalInScript(void*, Tcl_Interp* interp, int code) {
    if (!endStopsWork() || !interp || !gTclInterp || !gTcl.limitSetCommands || !gTcl.limitTypeSet) return code;
    // Nobody is there to answer what the unwound script reports.
    if (kit::App* app = kit::App::current()) app->setUnattended(true);
    gTcl.limitSetCommands(gTclInterp, 0);
    gTcl.limitTypeSet(gTclInterp, kTclLimitCommands);
    return code;
}

void listenForSignals() {
    if (!gTcl.asyncCreate || !gTcl.asyncMark || !gTcl.asyncDelete || !gTcl.limitTypeReset) return;
    gSignalHandler = gTcl.asyncCreate(onSignalInScript, nullptr);
    if (!gSignalHandler) return;
    // Tcl_AsyncMark is meant for other threads; it is not called from the signal handler itself.
    setSignalInterrupt([handler = gSignalHandler, mark = gTcl.asyncMark] { mark(handler); });
    // The close scripts of the end run as usual, but only for the end's own time: a time limit
    // unwinds them after it as the command limit does (catch does not stop it either).
    setSignalEndBegins([] {
        if (!gTclInterp || !gTcl.limitTypeReset) return;
        gTcl.limitTypeReset(gTclInterp, kTclLimitCommands);
        if (!gTcl.getTime || !gTcl.limitSetTime || !gTcl.limitTypeSet) return;
        TclApi::Time until{};
        gTcl.getTime(&until);
        const std::uint32_t left = endWorkLeftMs();
        until.sec += static_cast<long>(left / 1000);
        until.usec += static_cast<long>(left % 1000) * 1000;
        if (until.usec >= 1000000) {
            until.sec += 1;
            until.usec -= 1000000;
        }
        gTcl.limitSetTime(gTclInterp, &until);
        gTcl.limitTypeSet(gTclInterp, kTclLimitTime);
    });
}

void stopListeningForSignals() {
    // After this no interrupt runs any more, so the handle can go.
    setSignalInterrupt({});
    setSignalEndBegins({});
    if (gSignalHandler && gTcl.asyncDelete) gTcl.asyncDelete(gSignalHandler);
    gSignalHandler = nullptr;
}

}  // namespace

std::uint16_t bindScripting() {
    const std::uint16_t rc = initTcl();
    if (rc == 0) {
        registerBuiltinCommands();
        registerProgramCommands();
        registerTraces();
        listenForSignals();
    }
    return rc;
}

void unbindScripting() {
    stopListeningForSignals();
    removeMessageHook();
    stopDdeService();
    gDocumentScripts.clear();
    exitTcl();
}

void startScriptServices() {
    startDdeService();
    installMessageHook();
}

void installScriptSeams() {
    setObjectInUseCheck([](const BaseObj& object) { return scriptRunsInside(object); });
}

}  // namespace kolv
