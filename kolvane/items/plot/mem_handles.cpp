// The memory-handle table: indexes from 1, a hint at the next free one, growth by 64 entries.
#include "kolvane/items/plot/mem_handles.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace kolv {

MemHandleTable gMemHandleTable;

namespace {
constexpr unsigned kKindShift = 26;  // as the handle tables compose their handles
constexpr std::uint32_t kIndexMask = (1u << kKindShift) - 1;
}  // namespace

ErrorCode MemHandleTable::allocMemHandle(std::int32_t* handle, std::int32_t size) {
    if (handle == nullptr) return ERR_INVALID_PARAMETER;
    *handle = 0;
    try {
        if (entries_.empty()) {
            entries_.resize(kGrowth);
            hint_ = 1;
        }
        if (hint_ >= capacity()) entries_.resize(entries_.size() + kGrowth);
    } catch (const std::bad_alloc&) {
        return ERR_OUT_OF_MEMORY;
    }
    const std::int32_t index = hint_;
    Entry& e = entries_[static_cast<std::size_t>(index)];
    if (size > 0) {
        e.block = std::calloc(1, static_cast<std::size_t>(size));
        if (e.block == nullptr) return ERR_OUT_OF_MEMORY;
    }
    e.size = size > 0 ? size : 0;
    e.used = true;
    ++inUse_;
    std::int32_t next = index + 1;
    while (next < capacity() && entries_[static_cast<std::size_t>(next)].used) ++next;
    hint_ = next;  // at the capacity the next request grows the table
    *handle = index;
    return ERR_NONE;
}

ErrorCode MemHandleTable::getMemHandleBlock(std::int32_t handle, void** block) const {
    if (!valid(handle) || block == nullptr) return ERR_INVALID_PARAMETER;
    *block = entries_[static_cast<std::size_t>(handle)].block;
    return ERR_NONE;
}

ErrorCode MemHandleTable::resizeMemHandle(std::int32_t handle, std::int32_t size) {
    if (!valid(handle) || size < 0) return ERR_INVALID_PARAMETER;
    Entry& e = entries_[static_cast<std::size_t>(handle)];
    if (size == 0) {
        std::free(e.block);
        e.block = nullptr;
        e.size = 0;
        return ERR_NONE;
    }
    if (e.block == nullptr) {
        e.block = std::calloc(1, static_cast<std::size_t>(size));
        if (e.block == nullptr) return ERR_OUT_OF_MEMORY;
    } else {
        void* grown = std::realloc(e.block, static_cast<std::size_t>(size));
        if (grown == nullptr) return ERR_OUT_OF_MEMORY;
        if (size > e.size) std::memset(static_cast<char*>(grown) + e.size, 0, static_cast<std::size_t>(size - e.size));
        e.block = grown;
    }
    e.size = size;
    return ERR_NONE;
}

ErrorCode MemHandleTable::freeMemHandle(std::int32_t handle) {
    if (!valid(handle)) return ERR_INVALID_PARAMETER;
    Entry& e = entries_[static_cast<std::size_t>(handle)];
    std::free(e.block);
    e = Entry{};
    --inUse_;
    if (handle < hint_) hint_ = handle;
    // Only when nothing is in use does the table go, whatever the hint says.
    if (inUse_ == 0) clear();
    return ERR_NONE;
}

std::int32_t MemHandleTable::sizeOf(std::int32_t handle) const {
    return valid(handle) ? entries_[static_cast<std::size_t>(handle)].size : -1;
}

void MemHandleTable::clear() {
    for (Entry& e : entries_) std::free(e.block);
    entries_.clear();
    entries_.shrink_to_fit();
    hint_ = 1;
    inUse_ = 0;
}

Handle memoryHandleFor(std::int32_t index) {
    if (index <= 0 || static_cast<std::uint32_t>(index) > kIndexMask) return NULL_HANDLE;
    return static_cast<std::uint32_t>(HandleKind::MemoryBlock) << kKindShift | static_cast<std::uint32_t>(index);
}

std::int32_t memoryIndexOf(Handle handle) {
    if (handle >> kKindShift != static_cast<std::uint32_t>(HandleKind::MemoryBlock)) return 0;
    return static_cast<std::int32_t>(handle & kIndexMask);
}

}  // namespace kolv
