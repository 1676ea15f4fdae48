// ObjectList: the growable, 1-based list of objects (with one extra word each) behind child lists
// and selections.
#pragma once

#include <cstdint>

namespace kolv {

class BaseObj;

class ObjectList {
public:
    using ExtraWord = std::uintptr_t;
    using FreeExtraFn = void (*)(ExtraWord extra);

    static constexpr std::int32_t kGrowStep = 16;

    ObjectList();
    ~ObjectList();  // releases every entry as clear() does, then frees the array
    ObjectList(const ObjectList&) = delete;
    ObjectList& operator=(const ObjectList&) = delete;

    // Numbers the present objects 1..count (when not yet on); from then on every object's index
    // follows its position and becomes -1 when it leaves the list.
    void enableIndexTracking();
    bool tracksIndexes() const { return tracking_ != 0; }

    // Appends; returns the new count, -1 for a null object or when no room can be made.
    std::int32_t append(BaseObj* object);

    // Inserts at 1..count+1 (count+1 appends), moving later entries up; returns the position, -1 for
    // a null object, a position out of range or when no room can be made.
    std::int32_t insertAt(BaseObj* object, std::int32_t position);

    // Removes the entry at position; 1 when removed, 0 when out of range. The object's index becomes
    // -1 (with tracking) and a non-zero extra is handed to the free callback.
    std::int32_t removeAt(std::int32_t position);

    // The object at position, null when out of range or when the list has no array.
    BaseObj* at(std::int32_t position) const;

    // Position of the object (1-based), 0 when it is not in the list.
    std::int32_t find(const BaseObj* object) const;

    // Releases every entry as removeAt does; the array stays.
    void clear();

    // Enlarges the array by 16 zeroed pairs; 101 when memory runs out (array and capacity unchanged).
    std::uint16_t grow();

    ExtraWord extraAt(std::int32_t position) const;
    // Replaces the extra word of an entry (the old one is not freed); false when out of range.
    bool setExtra(std::int32_t position, ExtraWord extra);
    void setFreeExtra(FreeExtraFn fn) { freeExtra_ = fn; }

    std::int32_t count() const { return count_; }
    std::int32_t capacity() const { return capacity_; }

private:
    struct Entry {
        BaseObj* object;  // the listed object
        ExtraWord extra;  // owner's word, freed through freeExtra_ when non-zero
    };

    bool makeRoom();
    void release(Entry& entry);
    void renumberFrom(std::int32_t position);

    Entry* entries_ = nullptr;         // malloc'd, capacity_ pairs
    std::int32_t count_ = 0;           // entries in use
    std::int32_t capacity_ = 0;        // pairs allocated
    std::uint32_t tracking_ = 0;       // 1: objects' index fields follow their positions
    FreeExtraFn freeExtra_ = nullptr;  // frees a non-zero extra word; may be null
};

}  // namespace kolv
