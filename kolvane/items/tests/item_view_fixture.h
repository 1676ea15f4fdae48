// Shared pieces of the item view tests: a headless kit recording its drawing, an application, the
// display library, and documents holding items whose values live in buffers of the test.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kolvane/bus/bus_state.h"
#include "kolvane/bus/interface.h"
#include "kolvane/framework/app/framework_state.h"
#include "kolvane/framework/app/kolv_app.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/framework/objtree/list_layout.h"
#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/displays/std_display.h"
#include "kolvane/items/view/item_resources.h"
#include "kolvane/items/watch_obj.h"
#include "platform/kit/app.h"
#include "platform/kit/headless.h"
#include "platform/kit/simulate.h"
#include "platform/kit/testing.h"
#include "testing/support/hermetic_env.h"

namespace itemviewtest {

class ItemView : public ::testing::Test {
protected:
    ItemView() : kit_(kit::makeHeadlessBackend()) {
        kit_.setRecordDrawing(true);
        app_ = new kolv::KOLVApp;
        kolv::itemsState().displayManager = &display_;
        kolv::busState().offline = 1;
        if (!kolv::busState().dummyInterface) kolv::busState().dummyInterface = std::make_unique<kolv::I2CDummy>();
    }
    ~ItemView() override {
        kolv::itemsState().popupItem = nullptr;
        kolv::itemsState().reportItemLoadError = nullptr;
    }

    // A shown document of the application in the view asked for.
    kolv::KOLVDocument* newDocument(bool graphic, bool edit = false) {
        auto* document = new kolv::KOLVDocument;
        document->setName("doc");
        kolv::gApplication->insertChild(document, kolv::kInsertLast, nullptr);
        document->viewAsList = graphic ? 0 : 1;
        document->editMode = edit ? 1 : 0;
        document->show();
        return document;
    }

    // An item under parent; with a value format, its value lives in a buffer of the test.
    kolv::WatchObj* addItem(kolv::BaseObj& parent, const char* name, std::uint32_t format = 0,
                            std::int16_t kind = kolv::kKindDump) {
        auto* item = new kolv::WatchObj;
        item->setName(name);
        item->displayKind = kind;
        if (format != 0) {
            buffers_.push_back(std::make_unique<std::uint8_t[]>(16));
            std::memset(buffers_.back().get(), 0, 16);
            item->record.item.value = buffers_.back().get();
            item->record.item.valueFormat = format;
        }
        item->flags |= kolv::kWatchBeingCreated;
        parent.insertChild(item, kolv::kInsertLast, nullptr);
        item->flags &= ~std::uint32_t{kolv::kWatchBeingCreated};
        // In the graphic view a new item goes below the tool bar, as the document places it.
        if (auto* document = dynamic_cast<kolv::KOLVDocument*>(&parent); document && document->viewAsList == 0)
            document->placeNewItem(*item);
        return item;
    }

    // Lays the document out in its view and gives every item its display state.
    void layOut(kolv::KOLVDocument& document) {
        for (std::int32_t i = 1; document.getChildList() && i <= document.getChildList()->count(); ++i)
            if (auto* item = dynamic_cast<kolv::WatchObj*>(document.getChildList()->at(i))) item->attached();
        kolv::layoutDocumentItems(document);
        kit_.processPendingEvents();
    }

    static kolv::LongRect rect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
        kolv::LongRect r;
        kolv::lrectSet(&r, left, top, right, bottom);
        return r;
    }

    kolvtest::HermeticEnvironment env_;
    kit::App kit_;
    std::vector<std::unique_ptr<std::uint8_t[]>> buffers_;  // outlive the items
    kolv::ScopedFrameworkState state_;
    kolv::ScopedBusState bus_;
    kolv::StdDisplay display_;
    kolv::ScopedItemsState items_;
    kolv::KOLVApp* app_;
};

}  // namespace itemviewtest
