// The modal dialogs of a Kolvane document and of its program-wide settings: the background colour
// (115), the default interface (116), the GUI style (119), switching interfaces (109) and the
// selection of a watch item (122). Each dialog ends with "Ok" (1) or "Cancel" (2).
#include <string>
#include <vector>

#include "kolv/interface_kinds.h"
#include "kolvane/framework/document/document_seams.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/framework/document/kolv_document_window.h"
#include "kolvane/framework/objtree/tree_root.h"
#include "kolvane/framework/services/report_error.h"
#include "kolvane/framework/services/settings.h"
#include "platform/kit/app.h"

namespace kolv {

namespace {

// Runs a table dialog: fill on create, the buttons end it; the list's choice when "Ok" ended it,
// else -1. A double click on the list counts as "Ok".
int runListDialog(const kit::WindowDef& def, int listId, const std::vector<std::string>& entries, int preselect,
                  kit::Window** dialogOut = nullptr) {
    kit::App* app = kit::App::current();
    if (!app) return -1;
    // Only the "Ok" branch writes this, so "Cancel", closing the window and a missing list control
    // all leave -1. Callers test the range once and need not know how the dialog ended.
    int chosen = -1;
    app->runModal(def, [&](kit::Window& w, kit::Event& e) -> long {
        kit::Control* list = w.control(listId);
        switch (e.type) {
            case kit::EventType::create:
                if (dialogOut) *dialogOut = &w;
                if (list) {
                    for (const std::string& entry : entries) list->addEntry(entry);
                    // The position refers to the entries just added, so this comes after the loop.
                    // Callers pass -1 when no entry matches the present value.
                    list->setSelected(preselect);
                }
                break;
            case kit::EventType::control:
                if (e.controlEvent.id == kDialogOk ||
                    (e.controlEvent.id == listId && e.controlEvent.action == kit::ControlAction::doubleClicked)) {
                    // The selection is read before endModal, while the dialog's controls can still
                    // be asked.
                    chosen = list ? list->selected() : -1;
                    w.endModal(kDialogOk);
                } else if (e.controlEvent.id == kDialogCancel) {
                    w.endModal(kDialogCancel);
                }
                break;
            case kit::EventType::close: w.endModal(kDialogCancel); break;
            default: break;
        }
        return 0;
    });
    return chosen;
}

}  // namespace

// The names are gathered in the order namedColor numbers them, so a list position is also an index
// into names. The choice is handed on as a name, and the colour value read along with it is not
// used.
void KOLVDocument::runBackgroundColorDialog() {
    DocumentSeams& seams = documentSeams();
    std::vector<std::string> names;
    std::string name, current;
    std::uint32_t value = 0;
    // There is no count to ask for: the index runs up until namedColor refuses one.
    for (std::int32_t i = 0; seams.namedColor(i, &name, &value); ++i) names.push_back(name);
    getBackgroundColorText(current);
    int preselect = -1;
    // The comparison is exact. With the names red, green and blue and the current text green,
    // preselect becomes 1; a text that equals no name leaves it at -1.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == current) preselect = static_cast<int>(i);
    const int chosen = runListDialog(backgroundColorDialogDef(), kColorList, names, preselect);
    // Catches the -1 of a cancelled dialog before the cast to size_t would turn it into a huge
    // index.
    if (chosen < 0 || chosen >= static_cast<int>(names.size())) return;
    if (!setBackgroundColorText(names[static_cast<std::size_t>(chosen)].c_str())) {
        beep();
        return;
    }
    // Reached only once the colour was accepted, so a refused or cancelled choice leaves the
    // document's modified state alone. The old and new colours are not compared here.
    setModified(kModifiedContent);
}

// On entry kind selects the row shown as current; it is overwritten only when the function returns
// true.
bool runDefaultInterfaceDialog(std::uint16_t& kind) {
    std::vector<std::string> names;
    int preselect = -1;
    constexpr auto kChoices = interfaceKindsIn<kOfferedAsDefault>();
    for (const InterfaceKindRow& c : kChoices) {
        // The size before the append is the position this row is about to get. Every row of
        // kChoices is appended, none skipped, which is what lets the chosen position index
        // kChoices directly below.
        if (c.kind == kind) preselect = static_cast<int>(names.size());
        names.emplace_back(c.name);
    }
    const int chosen = runListDialog(defaultInterfaceDialogDef(), kDefaultInterfaceList, names, preselect);
    if (chosen < 0 || chosen >= static_cast<int>(names.size())) return false;
    const InterfaceKindRow& c = kChoices[static_cast<std::size_t>(chosen)];
    kind = c.kind;
    // The setting keeps the row's name, while the caller gets its number through kind.
    writeSetting("I2CBusDriver32", "I2CDEFAULTINTERFACE", c.name);
    return true;
}

// The choice lives in chooseContainer while the dialog is open and reaches the settings only after
// "Ok". The running program keeps its present style.
void runGuiStyleDialog() {
    kit::App* app = kit::App::current();
    if (!app) return;
    const std::string now = readSettingText("APPLICATION", "USEMULTIDOCGUI", "none");
    // Just these two spellings mean the container style. The fallback "none", used when nothing is
    // stored, shows as the desktop style, as does any other text.
    const bool container = now == "yes" || now == "YES";
    int result = kDialogCancel;
    bool chooseContainer = container;
    app->runModal(guiStyleDialogDef(), [&](kit::Window& w, kit::Event& e) -> long {
        kit::Control* desktop = w.control(kGuiStyleDesktop);
        kit::Control* inside = w.control(kGuiStyleContainer);
        switch (e.type) {
            case kit::EventType::create:
                if (desktop) desktop->setChecked(!container);
                if (inside) inside->setChecked(container);
                break;
            case kit::EventType::control:
                if (e.controlEvent.id == kGuiStyleDesktop || e.controlEvent.id == kGuiStyleContainer) {
                    // Both buttons are set from the id of the one clicked, so exactly one is on
                    // afterwards, and clicking the one already on changes nothing.
                    chooseContainer = e.controlEvent.id == kGuiStyleContainer;
                    if (desktop) desktop->setChecked(!chooseContainer);
                    if (inside) inside->setChecked(chooseContainer);
                } else if (e.controlEvent.id == kDialogOk || e.controlEvent.id == kDialogCancel) {
                    result = e.controlEvent.id;
                    w.endModal(result);
                }
                break;
            // result is not touched here and still holds kDialogCancel, so closing the window
            // writes nothing.
            case kit::EventType::close: w.endModal(kDialogCancel); break;
            default: break;
        }
        return 0;
    });
    if (result != kDialogOk) return;
    writeSetting("APPLICATION", "USEMULTIDOCGUI", chooseContainer ? "yes" : "no");
    app->note("The changes to the GUI style will be valid when you launch Kolvane the next time...");
}

void KOLVDocument::runSwitchInterfacesDialog() {
    kit::App* app = kit::App::current();
    if (!app) return;
    struct Choice {
        const char* name;
        std::uint16_t kind;
    };
    // "Any Interface" must stay the first entry: it is offered only as a source, and the index
    // arithmetic after the dialog relies on the target list being this list without its first row.
    std::vector<Choice> choices = {{"Any Interface", kAnyInterfaceKind}, {"Default Interface", kDefaultKind}};
    for (const InterfaceKindRow& row : interfaceKindsIn<kOfferedInSwitch>()) choices.push_back({row.name, row.kind});
    int from = -1, to = -1;
    bool selectedOnly = false;
    int result = kDialogCancel;
    app->runModal(switchInterfacesDialogDef(), [&](kit::Window& w, kit::Event& e) -> long {
        switch (e.type) {
            case kit::EventType::create:
                for (const Choice& c : choices) {
                    if (kit::Control* l = w.control(kSwitchFromList)) l->addEntry(c.name);
                    if (c.kind != kAnyInterfaceKind)
                        if (kit::Control* l = w.control(kSwitchToList)) l->addEntry(c.name);
                }
                // The initial selection is "Any Interface" to "Default Interface", so "Ok" without
                // further input converts items of every kind, not just one.
                if (kit::Control* l = w.control(kSwitchFromList)) l->setSelected(0);
                if (kit::Control* l = w.control(kSwitchToList)) l->setSelected(0);
                break;
            case kit::EventType::control:
                if (e.controlEvent.id == kSwitchSelectedOnly) {
                    // The box is flipped by hand on each of its events; the state is kept in the
                    // control itself and read from there when the dialog ends.
                    if (kit::Control* c = w.control(kSwitchSelectedOnly)) c->setChecked(!c->isChecked());
                } else if (e.controlEvent.id == kDialogOk || e.controlEvent.id == kDialogCancel) {
                    result = e.controlEvent.id;
                    // Read on "Cancel" too, which does no harm because result is tested before
                    // these values are used.
                    if (kit::Control* l = w.control(kSwitchFromList)) from = l->selected();
                    if (kit::Control* l = w.control(kSwitchToList)) to = l->selected();
                    if (kit::Control* c = w.control(kSwitchSelectedOnly)) selectedOnly = c->isChecked();
                    w.endModal(result);
                }
                break;
            case kit::EventType::close: w.endModal(kDialogCancel); break;
            default: break;
        }
        return 0;
    });
    const int fromCount = static_cast<int>(choices.size());
    // The target list is one entry shorter than choices. With 5 choices its positions run from 0
    // to 3, and position 3 stands for choices[4], so adding 1 below stays within the vector.
    if (result != kDialogOk || from < 0 || from >= fromCount || to < 0 || to >= fromCount - 1) return;
    replaceInterfaces(choices[static_cast<std::size_t>(from)].kind, choices[static_cast<std::size_t>(to) + 1].kind,
                      selectedOnly);
    redraw();
}

// Two vectors mirror what the dialog shows: documents the combo box, items the list of the chosen
// document. The user's choice is a position in them, so names that occur twice cause no mix-up.
// The caller's text stays as it was when nothing is chosen.
BaseObj* KOLVDocument::selectWatchItem(std::string& reference) {
    kit::App* app = kit::App::current();
    TreeRoot* root = treeRoot();
    if (!app || !root) return nullptr;
    // The open documents and, for the one chosen, its items depth first.
    std::vector<BaseObj*> documents;
    const ObjectList* list = root->getChildList();
    // Object lists count from 1, hence the start at 1 and the inclusive end.
    for (std::int32_t i = 1; list && i <= list->count(); ++i)
        if (list->at(i) && list->at(i)->tag == kTagDocument) documents.push_back(list->at(i));
    BaseObj* preselected = reference.empty() ? nullptr : root->findByPath(reference.c_str());
    std::vector<BaseObj*> items;
    auto collect = [&](BaseObj* document) {
        items.clear();
        // Depth first, every item of the document whether shown or not.
        auto walk = [&](auto& self, const BaseObj* parent) -> void {
            // A null parent has no children, so collecting from no document simply leaves items
            // empty.
            const ObjectList* children = parent ? parent->getChildList() : nullptr;
            for (std::int32_t i = 1; children && i <= children->count(); ++i) {
                BaseObj* child = children->at(i);
                // Skipping a child that is no watch item also skips everything below it.
                if (!child || child->tag != kTagWatch) continue;
                // A parent is added before its children: A with the child B, followed by its
                // sibling C, gives A, B, C.
                items.push_back(child);
                self(self, child);
            }
        };
        walk(walk, document);
    };
    auto fillItems = [&](kit::Window& w, int documentIndex) {
        // Runs before the control is looked up, so items matches the document even if the list is
        // missing. An index outside documents, such as -1 when none is open, empties it.
        collect(documentIndex >= 0 && documentIndex < static_cast<int>(documents.size()) ? documents[documentIndex]
                                                                                         : nullptr);
        kit::Control* l = w.control(kSelectItemList);
        if (!l) return;
        l->clearEntries();
        for (BaseObj* item : items) {
            std::string name;
            item->getName(name);
            l->addEntry(name);
        }
    };
    BaseObj* chosen = nullptr;
    app->runModal(selectWatchItemDialogDef(), [&](kit::Window& w, kit::Event& e) -> long {
        switch (e.type) {
            case kit::EventType::create: {
                int documentIndex = documents.empty() ? -1 : 0;
                // The first document is shown unless the referenced item belongs to another: with
                // its document third among three, the index becomes 2.
                for (std::size_t i = 0; preselected && i < documents.size(); ++i)
                    if (documentOf(preselected) == documents[i]) documentIndex = static_cast<int>(i);
                if (kit::Control* combo = w.control(kSelectDocumentCombo)) {
                    for (BaseObj* d : documents) {
                        std::string name;
                        d->getName(name);
                        combo->addEntry(name);
                    }
                    combo->setSelected(documentIndex);
                }
                // items is empty until this call, so the search for the preselected item has to
                // follow it.
                fillItems(w, documentIndex);
                for (std::size_t i = 0; i < items.size(); ++i)
                    if (items[i] == preselected)
                        if (kit::Control* l = w.control(kSelectItemList)) l->setSelected(static_cast<int>(i));
                break;
            }
            case kit::EventType::control:
                if (e.controlEvent.id == kSelectDocumentCombo) {
                    // items is replaced together with the visible entries, so a later "Ok" reads
                    // its position against the newly shown document.
                    fillItems(w, e.controlEvent.position);
                } else if (e.controlEvent.id == kDialogOk) {
                    kit::Control* l = w.control(kSelectItemList);
                    const int index = l ? l->selected() : -1;
                    // "Ok" with nothing selected still ends the dialog, and the caller gets null
                    // just as after "Cancel".
                    if (index >= 0 && index < static_cast<int>(items.size())) chosen = items[index];
                    w.endModal(kDialogOk);
                } else if (e.controlEvent.id == kDialogCancel) {
                    w.endModal(kDialogCancel);
                }
                break;
            case kit::EventType::close: w.endModal(kDialogCancel); break;
            default: break;
        }
        return 0;
    });
    if (chosen) {
        std::string text;
        chosen->getReference(text);
        reference = text;
    }
    return chosen;
}

}  // namespace kolv
