// HandleTable: hands out checked 32-bit handles for objects whose address must cross a 32-bit
// record field, looks them up and releases them; thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "kolv/handle.h"

namespace kolv {

// Handle bits: kind (6) | generation (8) | slot index (18). The kind is never 0, so no handle
// is 0; the generation tells one use of a slot from the next.
inline constexpr unsigned HANDLE_INDEX_BITS = 18;
inline constexpr unsigned HANDLE_GENERATION_BITS = 8;
inline constexpr unsigned HANDLE_KIND_SHIFT = HANDLE_INDEX_BITS + HANDLE_GENERATION_BITS;
inline constexpr std::uint32_t HANDLE_INDEX_MASK = (1u << HANDLE_INDEX_BITS) - 1;
inline constexpr std::uint32_t HANDLE_GENERATION_MAX = (1u << HANDLE_GENERATION_BITS) - 1;
inline constexpr std::size_t HANDLE_SLOT_LIMIT = std::size_t{1} << HANDLE_INDEX_BITS;

// The kind a handle claims (0 for the null handle); says nothing about whether it is live.
constexpr unsigned handleKindOf(Handle handle) { return handle >> HANDLE_KIND_SHIFT; }

// Objects stay their owner's: the table only maps handles to addresses. Every lookup checks the
// kind, the slot and the slot's generation, so a stale, released, forged or foreign handle yields
// null instead of an address. A slot whose generations are used up is retired, so a released
// handle is not issued again; only when every slot is taken or retired does the slot retired
// longest ago start over (after some 67 million handle lifetimes at the full slot limit), so that
// a long-running host never runs dry. SlotLimit exists for tests.
template <typename T, HandleKind Kind, std::size_t SlotLimit = HANDLE_SLOT_LIMIT>
class HandleTable {
    static_assert(static_cast<unsigned>(Kind) >= 1 && static_cast<unsigned>(Kind) <= HANDLE_KIND_MAX,
                  "handle kinds run from 1 to 63");
    static_assert(SlotLimit >= 1 && SlotLimit <= HANDLE_SLOT_LIMIT, "slot indexes have 18 bits");

public:
    HandleTable() = default;
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;

    static constexpr HandleKind kind() { return Kind; }

    // A new handle for the object; NULL_HANDLE for a null object, when every slot holds a live
    // handle or when memory runs out.
    Handle add(T* object) {
        if (object == nullptr) {
            return NULL_HANDLE;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        std::uint32_t index;
        if (!free_.empty()) {
            index = free_.back();
            free_.pop_back();
        } else if (slots_.size() < SlotLimit) {
            // Room in both slot lists too, so that release never allocates.
            try {
                free_.reserve(slots_.size() + 1);
                retired_.reserve(slots_.size() + 1);
                slots_.push_back(Slot{});
            } catch (const std::bad_alloc&) {
                return NULL_HANDLE;
            }
            index = static_cast<std::uint32_t>(slots_.size() - 1);
        } else if (!retired_.empty()) {
            index = retired_.front();
            retired_.erase(retired_.begin());
            slots_[index].generation = 1;
        } else {
            return NULL_HANDLE;
        }
        Slot& slot = slots_[index];
        slot.object = object;
        ++live_;
        return compose(slot.generation, index);
    }

    // The object of a live handle of this table, else null.
    T* lookup(Handle handle) const {
        std::lock_guard<std::mutex> lock(mutex_);
        const Slot* slot = find(handle);
        return slot != nullptr ? slot->object : nullptr;
    }

    bool contains(Handle handle) const { return lookup(handle) != nullptr; }

    // Ends a handle: returns its object (for the owner to dispose of), or null when the handle
    // is not live; the handle and every copy of it are refused from now on.
    T* release(Handle handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        Slot* slot = find(handle);
        if (slot == nullptr) {
            return nullptr;
        }
        T* object = slot->object;
        slot->object = nullptr;
        --live_;
        const std::uint32_t index = handle & HANDLE_INDEX_MASK;
        if (slot->generation < HANDLE_GENERATION_MAX) {
            ++slot->generation;
            free_.push_back(index);
        } else {
            retired_.push_back(index);
        }
        return object;
    }

    // Number of live handles.
    std::size_t size() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return live_;
    }

private:
    struct Slot {
        T* object = nullptr;           // null while the slot is free or retired
        std::uint32_t generation = 1;  // the generation of the slot's current or next handle
    };

    static Handle compose(std::uint32_t generation, std::uint32_t index) {
        return static_cast<Handle>(static_cast<std::uint32_t>(Kind) << HANDLE_KIND_SHIFT |
                                   generation << HANDLE_INDEX_BITS | index);
    }

    const Slot* find(Handle handle) const {
        if (handleKindOf(handle) != static_cast<unsigned>(Kind)) {
            return nullptr;
        }
        const std::uint32_t index = handle & HANDLE_INDEX_MASK;
        if (index >= slots_.size()) {
            return nullptr;
        }
        const Slot& slot = slots_[index];
        if (slot.object == nullptr || compose(slot.generation, index) != handle) {
            return nullptr;
        }
        return &slot;
    }

    Slot* find(Handle handle) { return const_cast<Slot*>(std::as_const(*this).find(handle)); }

    mutable std::mutex mutex_;
    std::vector<Slot> slots_;             // indexed by the handle's slot bits
    std::vector<std::uint32_t> free_;     // released slots with generations left, reused first
    std::vector<std::uint32_t> retired_;  // slots with no generation left, oldest first
    std::size_t live_ = 0;
};

}  // namespace kolv
