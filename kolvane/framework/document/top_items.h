// The document-wide walk over a document's top-level watch items.
#pragma once

#include <cstdint>

#include "kolvane/framework/objtree/base_obj.h"
#include "kolvane/framework/objtree/object_list.h"
#include "kolvane/framework/objtree/object_tags.h"

namespace kolv {

// Calls fn for every top-level watch item, walking the live child list: an item that scripts
// remove (or that removes items before it) is never touched again, and the walk goes on with the
// item that took its place.
template <typename Fn>
void forEachTopItem(BaseObj& document, Fn fn) {
    for (std::int32_t i = 1;;) {
        const ObjectList* list = document.getChildList();
        if (!list || i > list->count()) return;
        BaseObj* item = list->at(i);
        if (item && item->tag == kTagWatch) fn(*item);
        list = document.getChildList();
        if (list && i <= list->count() && list->at(i) == item) ++i;
    }
}

}  // namespace kolv
