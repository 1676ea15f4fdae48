// KOLVDocument: its window, the locked state on saving and closing, the busy section, the
// automatic-read switch, the document script's events and the timers of the timer document.
#include "kolvane/framework/document/kolv_document.h"

#include <cstdlib>
#include <cstring>

#include "kolvane/framework/document/auto_read_timers.h"
#include "kolvane/framework/services/report_error.h"
#include "kolvane/framework/services/subsystem_hooks.h"
#include "kolvane/framework/window/window_events.h"
#include "platform/kit/app.h"

namespace kolv {

namespace {

// Nesting of setAutoRead: only the outermost switch touches the application's timer.
std::int32_t gAutoReadNesting = 0;

kit::Color kitScreenBackground() {
    const kit::App* app = kit::App::current();
    return app ? app->defaultBackground() : kit::colors::white;
}

bool hasDocumentChild(const BaseObj& parent) {
    const ObjectList* list = parent.getChildList();
    for (std::int32_t i = 1; list && i <= list->count(); ++i)
        if (list->at(i) && list->at(i)->tag == kTagDocument) return true;
    return false;
}

}  // namespace

KOLVDocument::KOLVDocument() : freeBackColor(kitScreenBackground()) {
    // The document element carries none of the generic window's visibility, expansion, place or
    // colour: its own attributes say how it is shown.
    xmlMask &=
        ~static_cast<std::uint32_t>(kXmlWriteVisible | kXmlWriteShowsChilds | kXmlWriteDestRect | kXmlWriteBackground);
    fileSpec.type = "kolv";
    // The window is made hidden; whoever adopts the document shows it, unless it is to stay hidden.
    flags &= ~static_cast<std::uint32_t>(kObjVisible);
    // A new document has one init set; reading a file replaces the list.
    findOrAddInitSet("Default");
    if (kit::App::current() && createWindow(kNewDocumentRect) == 0) {
        refreshTitle();
        kitWindow()->setMenuEnabled(kMenuSave, false);
    }
}

KOLVDocument::~KOLVDocument() {
    forgetDueProperties(this);
    // The items go before the init sets: a data library releasing an item may still read the set
    // names its init entries point at. The window goes first, as it would in the base destructor.
    closeWindow();
    deleteChildren();
    deleteInitSets();
    scriptHooks().documentGone(*this);
}

void KOLVDocument::getFileExtension(std::string& out) const { out = "kolv"; }

void KOLVDocument::onTimer(std::int32_t timerId) {
    if (AutoReadTimers* timers = autoReadTimers()) timers->onDocumentTimer(*this, timerId);
}

std::uint16_t KOLVDocument::writeFile(const kit::FileSpec* spec) {
    // A locked document is never written, and says so by succeeding.
    if (locked) return 0;
    if (!enterBusy()) return ERR_WRITE_ALL_BUSY;
    runScriptEvent(kScriptOnSave);
    const std::uint16_t rc = Document::writeFile(spec);
    leaveBusy();
    return rc;
}

std::int16_t KOLVDocument::saveAs() {
    if (!enterBusy()) return 0;
    const std::int16_t result = Document::saveAs();
    leaveBusy();
    return result;
}

void KOLVDocument::setModified(std::uint32_t bits) {
    if (kit::Window* window = kitWindow(); window && !locked) window->setMenuEnabled(kMenuSave, bits != 0);
    Document::setModified(bits);
    // Items are moved, resized, added and removed in many places, each of which marks the
    // document: the graphic view's bars follow their extent from here. A bar that comes or goes
    // changes the area, and so what of each item shows.
    if (bits != 0 && !viewAsList && kitWindow()) {
        const std::uint16_t shown = vScrollShown | hScrollShown << 1;
        placeScrollBars();
        if ((vScrollShown | hScrollShown << 1) != shown) layoutFreeItems();
    }
}

std::uint16_t KOLVDocument::queryClose(std::int16_t quitting) {
    runScriptEvent(kScriptOnClose);
    // A new window size or item layout alone is not worth the question. A document opened hidden
    // belongs to the program that opened it (dov's link and instance documents, changed by every
    // export): "Save" would rewrite that program's file, so it is not offered.
    const std::uint32_t worthAsking = ~static_cast<std::uint32_t>(kModifiedWindowSize | kModifiedItemLayout);
    if (!locked && !openedHidden && (modifiedFlags & worthAsking) != 0 && !Document::queryClose(quitting)) return 0;
    if (autoRead) setAutoRead(false, true);
    return 1;
}

std::int16_t KOLVDocument::onClose() {
    if (!enterBusy()) {
        // An automatic read is collecting its writes (a library call keeps the loop going).
        if (kit::App* app = kit::App::current())
            app->note("The document '" + std::string(firstName()) + "' is busy reading, so it stays open.");
        return 0;
    }
    std::int16_t result = 0;
    // Closing all documents asked every one of them just before (its close event ran then): asked
    // again, its close script would run twice for one close.
    if (gClosingDocuments || queryClose(0)) {
        endTextEdit(false);
        closeWindow();
        setAutoRead(false, false);
        BaseObj* owner = parent();
        if (!isScheduledForDestroy(this)) scheduleDestroy(this);
        // The program ends with its last document.
        TreeRoot* root = treeRoot();
        if (root && owner == root && !hasDocumentChild(*root)) root->requestQuit();
        result = 1;
    }
    leaveBusy();
    return result;
}

void KOLVDocument::setAutoRead(bool on, bool updateButtons) {
    if ((autoRead != 0) == on) return;
    ++gAutoReadNesting;
    if (!treeRoot()) {
        beep();
    } else {
        autoRead = on ? 1 : 0;
        runScriptEvent(kScriptOnAutoReadChange);
        if (kit::Window* window = kitWindow(); updateButtons && window) {
            if (kit::Control* button = window->control(kAutoReadOnButton)) button->setChecked(on);
            if (kit::Control* button = window->control(kAutoReadOffButton)) button->setChecked(!on);
        }
        AutoReadTimers* timers = autoReadTimers();
        if (timers && gAutoReadNesting == 1) {
            if (on) timers->startAutoReadTimer();
            else
                timers->stopAutoReadTimer();
        }
    }
    --gAutoReadNesting;
}

void KOLVDocument::runScriptEvent(std::uint32_t event) {
    if (!script) return;
    scriptHooks().documentScriptEvent(*this, event);
}

DocumentScript& KOLVDocument::getOrCreateScript() {
    if (!script) script = std::make_unique<DocumentScript>();
    return *script;
}

}  // namespace kolv
