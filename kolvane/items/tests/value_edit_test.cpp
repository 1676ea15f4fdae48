// Values typed into items on the headless kit, through a document's window and the fixture library:
// a click on an element opens the window's text edit over it, RETURN writes the value, ESC and a
// text that is no value write nothing, TAB moves on to the next element, an item that may not be
// written opens no edit; a double
// click edits where the display asks and opens the properties dialog elsewhere. While that dialog
// runs the document takes no input, and an item that goes meanwhile ends it as cancelled. The
// menus follow the commands; shift with up or down nests a top-level item.
#include <cstring>
#include <string>

#include "kolvane/bus/bus_state.h"
#include "kolvane/bus/interface.h"
#include "kolvane/framework/app/kolv_app.h"
#include "kolvane/framework/document/document_seams.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/framework/document/kolv_document_window.h"
#include "kolvane/framework/window/window_events.h"
#include "kolvane/items/model/display_value.h"
#include "kolvane/items/tests/watch_fixture.h"
#include "kolvane/items/watch_properties_dialog.h"
#include "platform/kit/simulate.h"
#include "platform/kit/testing.h"

namespace {

class ValueEdit : public itemstest::LibraryTest {
protected:
    void SetUp() override {
        kolv::props::forgetDialogMemory();
        load();
        kolv::busState().interfaces[kolv::kLptKind] = std::make_unique<kolv::I2CDummy>();
        kolv::busState().dummyInterface = std::make_unique<kolv::I2CDummy>();
        previousSeams = &kolv::documentSeams();
        kolv::installDocumentSeams();
        new kolv::KOLVApp;
        document = new kolv::KOLVDocument;
        document->setName("doc");
        kolv::gApplication->insertChild(document, kolv::kInsertLast, nullptr);
        document->show();
        // Four bytes, shown as a dump of cells.
        item = addItem(*document, "bytes", "Watch Array", 0, 3);
        settle();
    }
    // The items go while their library is still loaded.
    void TearDown() override {
        delete kolv::gApplication;
        kolv::destroyScheduledObjects();
        kolv::setDocumentSeams(previousSeams);
    }

    kolv::WatchObj* addItem(kolv::BaseObj& parent, const char* name, const char* type, std::uint32_t from,
                            std::uint32_t to) {
        auto* i = new kolv::WatchObj;
        i->setName(name);
        i->record.item.fromField = from;
        i->record.item.toField = to;
        EXPECT_EQ(parent.insertChild(i, kolv::kInsertLast, nullptr), 0);
        EXPECT_EQ(i->setWatchType(type), 0);
        i->usedInterfaceKind = i->interfaceKind = kolv::kLptKind;
        i->displayKind = kolv::kKindDump;
        i->attached();
        return i;
    }

    // Lays the document out and lets it draw, which places each item's value.
    void settle() {
        kolv::layoutDocumentItems(*document);
        document->redraw();
        app.processPendingEvents();
    }
    kit::Window& window() { return *document->kitWindow(); }

    // The middle of element e's field, as the display places it.
    kit::Point elementAt(kolv::WatchObj& i, std::int32_t e) {
        kolv::LongRect row = i.frame;
        if (document->viewAsList != 0) row.bottom = std::min(row.bottom, row.top + i.lineCount * i.lineHeight);
        kit::Rect r;
        kolv::lrectToRct(&row, &r);
        i.record.display.displayElement = e;
        display.handleEvent(i.displayKind, &i.record, kolv::DPY_EV_EDIT_FIELD, &window(), &r, nullptr);
        i.record.display.displayElement = -1;
        i.record.item.text[0] = '\0';
        return kit::Point{static_cast<std::int16_t>((r.top + r.bottom) / 2),
                          static_cast<std::int16_t>((r.left + r.right) / 2)};
    }
    void click(kit::Point p, kit::EventType type = kit::EventType::mouseUp) {
        if (type == kit::EventType::mouseUp) kit::simulate::mouse(window(), kit::EventType::mouseDown, p);
        kit::simulate::mouse(window(), type, p);
    }
    std::int64_t element(std::int32_t e) const { return kolv::DisplayValue::getInt64(&item->record, e); }

    kit::testing::DialogCheck dialogs{app};
    kolv::DocumentSeams* previousSeams = nullptr;
    kolv::KOLVDocument* document = nullptr;
    kolv::WatchObj* item = nullptr;
};

TEST_F(ValueEdit, ReturnWritesTheTypedElementWhileEscapeAndTextsThatAreNoValueWriteNothing) {
    kolv::DisplayValue::setInt64(&item->record, 2, 0x11);
    std::strcpy(item->record.item.text, "the library's");
    const kit::Point cell = elementAt(*item, 2);
    std::strcpy(item->record.item.text, "the library's");
    click(cell);
    ASSERT_TRUE(document->isEditingText());
    EXPECT_EQ(document->textEditOwner(), item);
    kit::Control* edit = document->getTextEdit();
    EXPECT_EQ(edit->text(), "0x11") << "the element's text";
    EXPECT_EQ(edit->selectionEnd() - edit->selectionStart(), 4) << "all of it selected";
    EXPECT_TRUE(edit->rect().contains(cell));
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_NE(item->flags & kolv::kWatchBeingEdited, 0u);
    EXPECT_STREQ(item->record.item.text, "the library's") << "the display's text never stays in the record";

    kit::simulate::type(*edit, "0x5A");
    kit::simulate::key(window(), kit::key::enter);
    EXPECT_FALSE(document->isEditingText());
    EXPECT_EQ(element(2), 0x5A);
    ASSERT_EQ(count('w'), 1);
    EXPECT_EQ(item->flags & kolv::kWatchBeingEdited, 0u);
    EXPECT_EQ(item->record.display.displayElement, -1);

    struct Case {
        const char* what;
        const char* typed;
        int key;
        int beeps;
    };
    const Case cases[] = {
        {"ESC cancels", "0x22", kit::key::escape, 0},
        {"a text that is no value", "loud", kit::key::enter, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        click(cell);
        ASSERT_TRUE(document->isEditingText());
        const int beeps = app.beepCount();
        kit::simulate::type(*document->getTextEdit(), c.typed);
        kit::simulate::key(window(), c.key);
        EXPECT_FALSE(document->isEditingText());
        EXPECT_EQ(element(2), 0x5A);
        EXPECT_EQ(count('w'), 1);
        EXPECT_EQ(app.beepCount() - beeps, c.beeps);
        EXPECT_EQ(item->flags & kolv::kWatchBeingEdited, 0u);
    }

    // An item that may not be written opens no edit, and a click on it ends a running one.
    click(cell);
    ASSERT_TRUE(document->isEditingText());
    item->writeable = 0;
    click(cell);
    EXPECT_FALSE(document->isEditingText());
    EXPECT_EQ(count('w'), 1);
}

TEST_F(ValueEdit, TabTakesTheEditToTheNextElementAndRoundAgain) {
    kolv::DisplayValue::setInt64(&item->record, 0, 0x10);
    kolv::DisplayValue::setInt64(&item->record, 3, 0x13);
    const kit::Point third = elementAt(*item, 2);
    const kit::Point fourth = elementAt(*item, 3);
    const kit::Point first = elementAt(*item, 0);
    click(third);
    kit::simulate::key(window(), kit::key::tab);
    ASSERT_TRUE(document->isEditingText());
    EXPECT_EQ(document->getTextEdit()->text(), "0x13");
    EXPECT_TRUE(document->getTextEdit()->rect().contains(fourth));
    kit::simulate::key(window(), kit::key::tab);
    EXPECT_EQ(document->getTextEdit()->text(), "0x10");
    EXPECT_TRUE(document->getTextEdit()->rect().contains(first));
    kit::simulate::type(*document->getTextEdit(), "7");
    kit::simulate::key(window(), kit::key::enter);
    EXPECT_EQ(element(0), 7);
    EXPECT_EQ(element(3), 0x13);
    EXPECT_EQ(count('w'), 1);
}

TEST_F(ValueEdit, ADoubleClickEditsWhereTheDisplayAsksAndOpensTheDialogElsewhere) {
    // In the graphic view's run mode, on a cell: the edit, no dialog (an unscripted one would fail).
    document->setViewMode(false, true);
    kolv::lrectSet(&item->destRect, 10, 40, 410, 100);
    item->freeRect = item->destRect;
    settle();
    const kit::Point cell = elementAt(*item, 0);
    click(cell, kit::EventType::mouseDouble);
    EXPECT_TRUE(document->isEditingText());
    kit::simulate::key(window(), kit::key::escape);

    // Beside the cells the display asks for no edit: the dialog.
    const kit::Point beside{cell.v, static_cast<std::int16_t>(item->frame.left + item->record.display.valueOffset + 1)};
    bool editedFlag = false;
    app.dialogScript().push(kit::DialogAnswer::actOnModal([&](kit::Window& dlg) {
        editedFlag = (item->flags & kolv::kWatchBeingEdited) != 0;
        kit::simulate::click(*dlg.control(kolv::props::kCancel));
    }));
    click(beside, kit::EventType::mouseDouble);
    EXPECT_TRUE(editedFlag);
    EXPECT_EQ(item->flags & kolv::kWatchBeingEdited, 0u);
    EXPECT_FALSE(document->isEditingText());

    // In the edit mode a click is the arrangement's, not the value's.
    document->applyEditMode(true);
    click(cell);
    EXPECT_FALSE(document->isEditingText());
}

TEST_F(ValueEdit, WhileThePropertiesDialogRunsTheDocumentTakesNoInput) {
    item->select(false, false);
    bool tried = false;
    app.dialogScript().push(kit::DialogAnswer::actOnModal([&](kit::Window& dlg) {
        kit::simulate::click(*window().control(kolv::kToolRemove));
        kit::simulate::command(window(), kolv::kCmdRemoveWatch);
        kit::simulate::key(window(), kit::key::del);
        kit::simulate::mouse(window(), kit::EventType::mouseDouble, elementAt(*item, 0));
        tried = true;
        EXPECT_EQ(item->parent(), document);
        EXPECT_FALSE(kolv::isScheduledForDestroy(item));
        kit::simulate::click(*dlg.control(kolv::props::kCancel));
    }));
    item->openProperties();
    ASSERT_TRUE(tried);
    EXPECT_EQ(item->parent(), document) << "the item is still there";
    // Afterwards the same click removes it.
    kit::simulate::click(*window().control(kolv::kToolRemove));
    EXPECT_EQ(document->countChildren(kolv::kTagWatch), 0);
}

TEST_F(ValueEdit, AnItemThatGoesWhileItsDialogRunsEndsTheDialogAsCancelled) {
    // Removed (as a script or a DDE text removes it): OK applies nothing to it.
    app.dialogScript().push(kit::DialogAnswer::actOnModal([&](kit::Window& dlg) {
        kit::simulate::type(*dlg.control(kolv::props::kName), "renamed");
        ASSERT_EQ(kolv::scheduleDestroy(item), 0);
        kit::simulate::click(*dlg.control(kolv::props::kOk));
    }));
    {
        const kolv::WindowEventScope event;  // the removal waits for the end of the event
        EXPECT_EQ(item->openProperties(nullptr, document), 0);
        EXPECT_STREQ(item->firstName(), "bytes");
        EXPECT_FALSE(kolv::props::lastDialogLostItem());
    }
    kolv::destroyScheduledObjects();

    // Deleted outright while the dialog runs (the program ending): the dialog ends, and its OK
    // touches nothing of the item.
    kolv::WatchObj* other = addItem(*document, "other", "Watch Array", 0, 3);
    app.dialogScript().push(kit::DialogAnswer::actOnModal([&](kit::Window& dlg) {
        delete document;
        document = nullptr;
        EXPECT_TRUE(dlg.modalEnded());
        kit::simulate::click(*dlg.control(kolv::props::kOk));
    }));
    EXPECT_EQ(other->openProperties(nullptr, nullptr), 0);
    EXPECT_TRUE(kolv::props::lastDialogLostItem());
}

TEST_F(ValueEdit, MenusFollowTheCommandsThatChangeTheirStates) {
    auto enabled = [&](int tag) {
        const kit::MenuEntry* e = kit::findMenuEntry(window().menuBar(), tag);
        return e != nullptr && e->isEnabled();
    };
    ASSERT_FALSE(enabled(kolv::kCmdPaste));
    kit::simulate::command(window(), kolv::kCmdSelectAll);
    EXPECT_TRUE(enabled(kolv::kCmdCopy));
    kit::simulate::command(window(), kolv::kCmdCopy);
    EXPECT_TRUE(enabled(kolv::kCmdPaste)) << "at once after the copy";
    kit::simulate::command(window(), kolv::kCmdRemoveWatch);
    EXPECT_FALSE(enabled(kolv::kCmdCopy)) << "nothing selected any more";
    EXPECT_TRUE(enabled(kolv::kCmdPaste));
}

}  // namespace
