// ObjectList: 1-based growable list of objects with index tracking and extra words.
#include "kolvane/framework/objtree/object_list.h"

#include <cstdlib>
#include <cstring>

#include "kolv/error_codes.h"
#include "kolvane/framework/objtree/base_obj.h"

namespace kolv {

// A failed allocation leaves an empty list with capacity 0; the first insertion then tries to
// allocate again through makeRoom.
ObjectList::ObjectList() {
    entries_ = static_cast<Entry*>(std::calloc(kGrowStep, sizeof(Entry)));
    if (entries_) capacity_ = kGrowStep;
}

// With tracking on, clear writes to the index of each listed object, so those objects must still
// exist when the list is destroyed.
ObjectList::~ObjectList() {
    clear();
    std::free(entries_);
}

void ObjectList::enableIndexTracking() {
    if (tracking_) return;
    tracking_ = 1;
    renumberFrom(1);
}

std::int32_t ObjectList::append(BaseObj* object) {
    const std::int32_t position = insertAt(object, count_ + 1);
    return position < 0 ? -1 : count_;
}

// Grows before an insertion when the array is full, so that a growth that failed once (leaving
// count equal to capacity) can never let an insertion write past the array.
bool ObjectList::makeRoom() {
    if (entries_ && count_ < capacity_) return true;
    return grow() == 0;
}

std::int32_t ObjectList::insertAt(BaseObj* object, std::int32_t position) {
    if (!object || position < 1 || position > count_ + 1) return -1;
    if (!makeRoom()) return -1;
    Entry* slot = entries_ + (position - 1);
    // Opens the gap before the slot is written; the ranges overlap, hence memmove. With count 5
    // and position 2, the four entries 2 to 5 move up by one.
    std::memmove(slot + 1, slot, sizeof(Entry) * static_cast<std::size_t>(count_ - (position - 1)));
    *slot = Entry{object, 0};
    ++count_;
    // Entries before position have not moved, so their numbers still hold.
    renumberFrom(position);
    // The list grows as soon as it fills; should that fail, the next insertion tries again.
    if (count_ == capacity_) grow();
    return position;
}

// The index and the extra word are dealt with before the entry is zeroed, because both are reached
// through it. The object itself is not deleted; the list only refers to it.
void ObjectList::release(Entry& entry) {
    if (tracking_ && entry.object) entry.object->index_ = -1;
    if (entry.extra && freeExtra_) freeExtra_(entry.extra);
    entry = Entry{nullptr, 0};
}

std::int32_t ObjectList::removeAt(std::int32_t position) {
    if (!entries_ || position < 1 || position > count_) return 0;
    Entry* slot = entries_ + (position - 1);
    release(*slot);
    // With count 5 and position 2, the three entries 3 to 5 move down; removing the last entry
    // moves nothing.
    std::memmove(slot, slot + 1, sizeof(Entry) * static_cast<std::size_t>(count_ - position));
    --count_;
    // The slot after the new last entry still holds a copy of what moved down, or the released
    // entry, so it is zeroed.
    entries_[count_] = Entry{nullptr, 0};
    renumberFrom(position);
    return 1;
}

BaseObj* ObjectList::at(std::int32_t position) const {
    if (!entries_ || position < 1 || position > count_) return nullptr;
    return entries_[position - 1].object;
}

std::int32_t ObjectList::find(const BaseObj* object) const {
    if (!object) return 0;
    for (std::int32_t i = 0; i < count_; ++i) {
        if (entries_[i].object == object) return i + 1;
    }
    return 0;
}

void ObjectList::clear() {
    for (std::int32_t i = 0; i < count_; ++i) release(entries_[i]);
    count_ = 0;
}

std::uint16_t ObjectList::grow() {
    const std::size_t newCapacity = static_cast<std::size_t>(capacity_) + kGrowStep;
    // realloc treats a null entries_ as a fresh allocation, and on failure it keeps the old block,
    // so entries_ is replaced only after the check.
    void* grown = std::realloc(entries_, newCapacity * sizeof(Entry));
    if (!grown) return ERR_OUT_OF_MEMORY;
    entries_ = static_cast<Entry*>(grown);
    std::memset(entries_ + capacity_, 0, sizeof(Entry) * kGrowStep);
    capacity_ = static_cast<std::int32_t>(newCapacity);
    return 0;
}

ObjectList::ExtraWord ObjectList::extraAt(std::int32_t position) const {
    if (!entries_ || position < 1 || position > count_) return 0;
    return entries_[position - 1].extra;
}

bool ObjectList::setExtra(std::int32_t position, ExtraWord extra) {
    if (!entries_ || position < 1 || position > count_) return false;
    entries_[position - 1].extra = extra;
    return true;
}

// The objects are followed without a null test because insertAt refuses null objects.
void ObjectList::renumberFrom(std::int32_t position) {
    if (!tracking_) return;
    for (std::int32_t i = position - 1; i < count_; ++i) entries_[i].object->index_ = i + 1;
}

}  // namespace kolv
