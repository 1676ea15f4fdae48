// The item view's calls into the item's device access and property setters, kept in one place:
// each function here is the single point where the view writes, reads, changes a read mode,
// number format or writeable state, or shows a failure text.
#include <cstdio>

#include "kolvane/bus/data_type_list.h"
#include "kolvane/bus/interface.h"
#include "kolvane/framework/app/kolv_app.h"
#include "kolvane/items/watch_obj.h"
#include "platform/kit/app.h"

namespace kolv {

namespace {

bool libraryLoaded(const DataTypeList* library) {
    for (const DataTypeList* l = gDataTypeLists.get(); l != nullptr; l = l->next()) {
        if (l == library) return l->loaded();
    }
    return false;
}

}  // namespace

void WatchObj::writeChangedValue(bool readFirst) { writeOrDefer(readFirst); }

void WatchObj::readAfterActivation() {
    readDirect();
    invalidate(0, kDrawEverything);
}

void WatchObj::readAfterExpanding() {
    // The item and what it now shows: readable items with a library, down the expanded tree.
    if (dataLibrary != nullptr && readMode != 0 && libraryLoaded(dataLibrary)) readDirect();
    const ObjectList* list = getChildList();
    for (std::int32_t i = 1; list && i <= list->count(); ++i) {
        auto* child = dynamic_cast<WatchObj*>(list->at(i));
        if (child == nullptr) continue;
        if ((child->flags & kObjShowsChildren) != 0) {
            child->readAfterExpanding();
        } else if (child->dataLibrary != nullptr && child->readMode != 0 && libraryLoaded(child->dataLibrary)) {
            child->readDirect();
        }
    }
    invalidate(0, kDrawEverything);
}

void WatchObj::clearFailureAndRefresh() {
    record.item.valueFormat &= ~VF_INVALID;
    record.item.text[0] = '\0';
    refreshValue(true);
}

void WatchObj::applyReadModeCommand(std::int16_t mode) {
    setReadMode(mode);
    invalidate(0, kDrawEverything);
}

void WatchObj::applyWriteableToggle() {
    toggleWriteable();
    invalidate(0, kDrawEverything);
}

void WatchObj::applyNumberFormat(std::int16_t format) {
    setFormatIndex(format);
    invalidate(0, kDrawEverything);
}

void WatchObj::showFailureText(const char* text) {
    std::snprintf(record.item.text, ITEM_TEXT_SIZE, "%s", text);
    invalidate(0, kDrawEverything);
}

}  // namespace kolv
