// A Kolvane document's init sets: the list of set names, its operations with their codes, applying
// a set by priority and updating it from the items, the two submenus of the Inits menu and the
// Init Sets dialog (resource 117).
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kolv/error_codes.h"
#include "kolvane/framework/document/document_seams.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/framework/document/kolv_document_window.h"
#include "kolvane/framework/document/top_items.h"
#include "platform/kit/app.h"

namespace kolv {

namespace {

// Null and "" count as the same missing name in the lookups and operations below.
bool emptyName(const char* name) { return name == nullptr || *name == '\0'; }

// A node holding a copy of the name; null for an empty name or when memory runs out.
InitSetName* newInitSetName(const char* name) {
    if (emptyName(name)) return nullptr;
    // calloc leaves next null, so the node starts outside any list. The name is a separate heap
    // copy, and freeInitSetName releases both.
    auto* node = static_cast<InitSetName*>(std::calloc(1, sizeof(InitSetName)));
    if (!node) return nullptr;
    node->name = ::strdup(name);
    if (!node->name) {
        std::free(node);
        return nullptr;
    }
    return node;
}

// Frees without unlinking: the caller takes the node off the list first, or moves the list head
// past it as deleteInitSets does.
void freeInitSetName(InitSetName* node) {
    if (!node) return;
    std::free(node->name);
    std::free(node);
}

// The log's comment lines of an apply or update: written only while the log shows comments.
void logComment(DocumentSeams& seams, const std::string& line, bool framed) {
    if (!seams.logShowsComments()) return;
    if (framed) seams.logLine("");
    seams.logLine(line.c_str());
    if (framed) seams.logLine("");
}

}  // namespace

// ---- The list ----

InitSetName* KOLVDocument::findInitSet(const char* name) const {
    // The match is exact, including case. The returned node still belongs to the list and is valid
    // until its set is removed.
    if (emptyName(name)) return nullptr;
    for (InitSetName* set = initSets; set != nullptr; set = set->next)
        if (std::strcmp(set->name, name) == 0) return set;
    return nullptr;
}

// Null means an empty name or no memory. An existing set is returned as it is, where addInitSet
// reports an error instead.
InitSetName* KOLVDocument::findOrAddInitSet(const char* name) {
    if (emptyName(name)) return nullptr;
    if (InitSetName* set = findInitSet(name)) return set;
    InitSetName* set = newInitSetName(name);
    if (set) insertInitSet(set, nullptr);
    return set;
}

// Takes over a node that is in no list, because its next is overwritten here. An empty or unknown
// name in after puts it at the end: with sets A and B, inserting C after "A" gives A, C, B, and
// after "X" gives A, B, C.
void KOLVDocument::insertInitSet(InitSetName* node, const char* after) {
    if (!node) return;
    InitSetName* previous = emptyName(after) ? nullptr : findInitSet(after);
    if (previous) {
        node->next = previous->next;
        previous->next = node;
        return;
    }
    node->next = nullptr;
    // Walks the links rather than the nodes, so an empty list needs no case of its own: the link
    // written is then initSets itself.
    InitSetName** tail = &initSets;
    while (*tail) tail = &(*tail)->next;
    *tail = node;
}

// Only takes the node out; the caller then frees it or inserts it elsewhere. A node that is not in
// the list changes nothing.
void KOLVDocument::unlinkInitSet(InitSetName* node) {
    for (InitSetName** link = &initSets; *link; link = &(*link)->next) {
        if (*link == node) {
            *link = node->next;
            node->next = nullptr;
            return;
        }
    }
}

void KOLVDocument::deleteInitSets() {
    while (initSets) {
        // Read before the node is freed, since the link goes with it.
        InitSetName* next = initSets->next;
        freeInitSetName(initSets);
        initSets = next;
    }
}

std::int32_t KOLVDocument::initSetCount() const {
    std::int32_t n = 0;
    for (const InitSetName* set = initSets; set; set = set->next) ++n;
    return n;
}

// Counts from 0. With two sets, position 1 gives the second, while 2 runs off the end and gives
// null.
InitSetName* KOLVDocument::initSetAt(std::int32_t position) const {
    if (position < 0) return nullptr;
    InitSetName* set = initSets;
    while (set && position-- > 0) set = set->next;
    return set;
}

void KOLVDocument::fillInitSetList(kit::Control& list) const {
    list.clearEntries();
    for (const InitSetName* set = initSets; set; set = set->next)
        if (!emptyName(set->name)) list.addEntry(set->name);
}

// ---- Operations ----

std::uint16_t KOLVDocument::addInitSet(const char* name) {
    if (emptyName(name)) return ERR_INVALID_PARAMETER;
    if (findInitSet(name)) return ERR_INIT_SET_EXISTS;
    InitSetName* set = newInitSetName(name);
    if (!set) return ERR_OUT_OF_MEMORY;
    insertInitSet(set, nullptr);
    return 0;
}

std::uint16_t KOLVDocument::duplicateInitSet(const char* source, const char* name) {
    if (emptyName(source) || emptyName(name)) return ERR_INVALID_PARAMETER;
    // The new name is checked before the source is looked up, so a taken name is reported even
    // when the source does not exist either.
    if (findInitSet(name)) return ERR_INIT_SET_EXISTS;
    InitSetName* from = findInitSet(source);
    if (!from) return ERR_NO_SUCH_INIT_SET;
    InitSetName* set = newInitSetName(name);
    if (!set) return ERR_OUT_OF_MEMORY;
    // Linked directly behind its source, and only after every check and allocation has succeeded,
    // so a refused call leaves the list as it was.
    set->next = from->next;
    from->next = set;
    // The items receive both nodes, not names, and the new one is already in the list by then.
    forEachTopItem(*this, [&](BaseObj& item) { documentSeams().addInitSet(item, from, set); });
    return 0;
}

std::uint16_t KOLVDocument::changeInitSet(const char* oldName, const char* newName) {
    if (emptyName(oldName) || emptyName(newName)) return ERR_INVALID_PARAMETER;
    InitSetName* set = findInitSet(oldName);
    // The node itself survives a rename and only its name is exchanged, so pointers to the set
    // stay good.
    if (!set) return ERR_NO_SUCH_INIT_SET;
    // Two sets of one name could not be told apart in the file: their entries would merge.
    if (InitSetName* other = findInitSet(newName); other && other != set) return ERR_INIT_SET_EXISTS;
    // Copied before the old name is freed, which also keeps the call correct when newName points
    // at the set's own name.
    char* copy = ::strdup(newName);
    if (!copy) return ERR_OUT_OF_MEMORY;  // the set keeps its old name
    std::free(set->name);
    set->name = copy;
    return 0;
}

std::uint16_t KOLVDocument::removeInitSet(const char* name) {
    if (emptyName(name)) return ERR_INVALID_PARAMETER;
    InitSetName* set = findInitSet(name);
    if (!set) return ERR_NO_SUCH_INIT_SET;
    // The items are told while the node is still whole and listed. Unlinking and freeing come
    // after, because the items are handed its address.
    forEachTopItem(*this, [&](BaseObj& item) { documentSeams().removeInitSet(item, set); });
    unlinkInitSet(set);
    freeInitSetName(set);
    return 0;
}

std::uint16_t KOLVDocument::applyInits(InitSetName* set) {
    DocumentSeams& seams = documentSeams();
    if (!set) return ERR_NO_SUCH_INIT_SET;
    // Entry is refused while the document is in its collecting phase; the call then returns 0 with
    // nothing written. The log is held only after this, so this return has nothing to release.
    if (!enterBusy()) return 0;
    seams.holdLog();
    // A copy, because the closing log line needs the name even if the set was freed during the
    // walk.
    const std::string name = set->name ? set->name : "";
    logComment(seams, "\t/* Begin initialization using set '" + name + "' */", true);
    // An item's script may remove the set meanwhile: the walk stops touching it then.
    auto listed = [this](const InitSetName* node) {
        // Compares addresses and never reads through node, so it can be asked about a set that has
        // already been freed.
        for (const InitSetName* s = initSets; s; s = s->next)
            if (s == node) return true;
        return false;
    };
    // Priority is the outer loop, so it orders the writes across the whole document: every
    // top-level item gets its call for priority 0 before any gets one for priority 1, up to 9.
    for (std::int16_t priority = 0; priority <= 9; ++priority)
        forEachTopItem(*this, [&](BaseObj& item) {
            // Asked again for each item and priority, since any earlier call may have removed the
            // set.
            if (listed(set)) seams.writeInitSet(item, set, priority);
        });
    logComment(seams, "\t/* End initialization using set '" + name + "' */", true);
    seams.releaseLog();
    leaveBusy();
    return 0;
}

std::uint16_t KOLVDocument::updateInits(InitSetName* set) {
    DocumentSeams& seams = documentSeams();
    if (!set) return ERR_NO_SUCH_INIT_SET;
    if (!enterBusy()) return 0;
    seams.holdLog();
    const std::string name = set->name ? set->name : "";
    logComment(seams, "\t/* Update the initialization values of set '" + name + "' */", false);
    // One pass without priorities. As in applyInits, the set is searched for by address before
    // each item, so one removed on the way is no longer passed on.
    forEachTopItem(*this, [&](BaseObj& item) {
        for (const InitSetName* s = initSets; s; s = s->next)
            if (s == set) {
                seams.updateInitSet(item, set);
                break;
            }
    });
    logComment(seams, "\t/* End update of init set '" + name + "' */", false);
    seams.releaseLog();
    leaveBusy();
    return 0;
}

// ---- Menus ----

void KOLVDocument::rebuildInitMenus() {
    kit::Window* window = kitWindow();
    if (!window) return;
    kit::MenuTree apply, update;
    std::int32_t position = 0;
    // Sets beyond the limit get no menu entry, though they stay in the list and the dialog.
    for (const InitSetName* set = initSets; set && position < kInitMenuSetLimit; set = set->next, ++position) {
        // The command number carries both the submenu and the set's position from 0, with 64
        // numbers for each submenu. The fourth set's apply entry is kCmdInitSetBase +
        // kInitMenuApply * 64 + 3. A position of 64 or more would run into the next block, which
        // bounds kInitMenuSetLimit.
        apply.push_back(
            kit::MenuEntry{kCmdInitSetBase + kInitMenuApply * 64 + position, set->name, 0, kit::menuflag::enabled, {}});
        update.push_back(kit::MenuEntry{
            kCmdInitSetBase + kInitMenuUpdate * 64 + position, set->name, 0, kit::menuflag::enabled, {}});
    }
    window->setSubmenu(kCmdInitTo, apply);
    window->setSubmenu(kCmdUpdateValues, update);
}

void KOLVDocument::setInitMenuItemsEnabled(bool on) {
    // The stored flag spares the window repeated calls. It is updated even without a window, so a
    // later call with the same value does nothing.
    if ((initMenuItemsEnabled != 0) == on) return;
    initMenuItemsEnabled = on ? 1 : 0;
    if (kit::Window* window = kitWindow()) {
        window->setMenuEnabled(kCmdInitSetEditor, on);
        window->setMenuEnabled(kCmdInitTo, on);
        window->setMenuEnabled(kCmdUpdateValues, on);
    }
}

// ---- The Init Sets dialog ----

namespace {

// Keeps no state besides the document: selection and text are read from the controls at each
// event, and edits reach the document at once.
struct InitSetsDialog {
    KOLVDocument* document;

    kit::Control* list(kit::Window& w) const { return w.control(kInitSetsList); }
    std::string editText(kit::Window& w) const {
        kit::Control* edit = w.control(kInitSetsEdit);
        return edit ? edit->text() : std::string();
    }

    void updateButtons(kit::Window& w) const {
        const std::string text = editText(w);
        // A name already in the list is not usable. With sets A and B, A selected and "A" in the
        // field, only Remove is enabled; typing "C" enables all four buttons.
        const bool usable = !text.empty() && !document->findInitSet(text.c_str());
        kit::Control* l = list(w);
        const bool selected = l && l->selected() >= 0;
        auto enable = [&](int id, bool on) {
            if (kit::Control* c = w.control(id)) c->setEnabled(on);
        };
        enable(kInitSetsAdd, usable);
        enable(kInitSetsDuplicate, selected && usable);
        enable(kInitSetsChange, selected && usable);
        enable(kInitSetsRemove, selected);
    }

    InitSetName* selectedSet(kit::Window& w) const {
        kit::Control* l = list(w);
        if (!l || l->selected() < 0) return nullptr;
        // Goes by the entry's text, not its index, because fillInitSetList skips empty names and
        // the two could differ.
        return document->findInitSet(l->entry(l->selected()).c_str());
    }

    // The set names again, with the entry of that name selected (none for null).
    void refill(kit::Window& w, const char* select) const {
        kit::Control* l = list(w);
        if (!l) return;
        document->fillInitSetList(*l);
        // Clears the selection first, so a null or unmatched name leaves none.
        l->setSelected(-1);
        for (int i = 0; select && i < l->entryCount(); ++i)
            if (l->entry(i) == select) l->setSelected(i);
    }

    void onButton(kit::Window& w, int id) const {
        const std::string text = editText(w);
        // Fetched before the list changes, as refill replaces the entries and the selection.
        InitSetName* selected = selectedSet(w);
        switch (id) {
            case kInitSetsAdd: {
                if (document->findInitSet(text.c_str()) || text.empty()) return;
                InitSetName* set = nullptr;
                if (document->addInitSet(text.c_str()) != 0 || !(set = document->findInitSet(text.c_str()))) return;
                // Right after the selected set, at the end without one.
                document->unlinkInitSet(set);
                // addInitSet appended the set, so it was taken out again to be placed here. With A
                // and B listed and A selected, adding C goes from A, B, C to A, C, B.
                document->insertInitSet(set, selected ? selected->name : nullptr);
                refill(w, text.c_str());
                // Selects the whole text, so typing the next name replaces it.
                if (kit::Control* edit = w.control(kInitSetsEdit)) edit->setSelection(0, static_cast<int>(text.size()));
                break;
            }
            case kInitSetsDuplicate:
                if (selected && document->duplicateInitSet(selected->name, text.c_str()) == 0) refill(w, text.c_str());
                break;
            case kInitSetsChange:
                if (selected && document->changeInitSet(selected->name, text.c_str()) == 0) refill(w, text.c_str());
                break;
            case kInitSetsRemove:
                if (selected) {
                    // removeInitSet frees the node together with its name, so the call gets a copy
                    // that outlives both.
                    const std::string name = selected->name;
                    document->removeInitSet(name.c_str());
                    refill(w, nullptr);
                }
                break;
            // Returns past the code after the switch, so closing the dialog does not mark the
            // document modified.
            case kInitSetsDone: w.endModal(1); return;
            default: return;
        }
        document->setModified(kModifiedContent);
        // The list and its selection may have changed: after an Add the text names an existing
        // set, so Add goes grey.
        updateButtons(w);
    }

    long handle(kit::Window& w, kit::Event& e) const {
        switch (e.type) {
            case kit::EventType::create:
                if (kit::Control* l = list(w)) {
                    l->setFont(kit::Font{"courier", 10, kit::fontstyle::plain});
                    document->fillInitSetList(*l);
                    // Starts on the first set with its name in the field; with no sets, the field
                    // is left alone and no entry is selected.
                    if (l->entryCount() > 0) {
                        l->setSelected(0);
                        if (kit::Control* edit = w.control(kInitSetsEdit)) edit->setText(l->entry(0));
                    }
                }
                updateButtons(w);
                break;
            case kit::EventType::control: {
                const kit::ControlEvent& ce = e.controlEvent;
                if (ce.id == kInitSetsList && ce.action == kit::ControlAction::selectionChanged) {
                    kit::Control* l = list(w);
                    if (l && l->selected() >= 0)
                        if (kit::Control* edit = w.control(kInitSetsEdit)) edit->setText(l->entry(l->selected()));
                    // Called here as well as for the field's own events, so the buttons are right
                    // whether or not setting the text raises one.
                    updateButtons(w);
                } else if (ce.id == kInitSetsEdit) {
                    updateButtons(w);
                } else if (ce.action == kit::ControlAction::activated) {
                    onButton(w, ce.id);
                }
                break;
            }
            // Ends with the same result as Done, since edits are already in the document and there
            // is nothing to cancel.
            case kit::EventType::close: w.endModal(1); break;
            default: break;
        }
        return 0;
    }
};

}  // namespace

void KOLVDocument::runInitSetsDialog() {
    kit::App* app = kit::App::current();
    // A locked document never opens the dialog, so its sets cannot be edited this way.
    if (!app || locked) return;
    InitSetsDialog dialog{this};
    app->runModal(initSetsDialogDef(), [&dialog](kit::Window& w, kit::Event& e) { return dialog.handle(w, e); });
    // The dialog's operations leave the menus alone, so they are rebuilt once here. Adding,
    // removing or renaming a set can change the names and positions the entries carry.
    rebuildInitMenus();
}

}  // namespace kolv
