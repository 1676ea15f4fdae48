// The memory-handle table behind a plot plug-in's instance data: blocks named by small indexes
// (from 1), and the checked 32-bit handles a plug-in sees for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kolv/error_codes.h"
#include "kolv/handle.h"

namespace kolv {

class MemHandleTable {
public:
    static constexpr std::int32_t kGrowth = 64;

    MemHandleTable() = default;
    ~MemHandleTable() { clear(); }
    MemHandleTable(const MemHandleTable&) = delete;
    MemHandleTable& operator=(const MemHandleTable&) = delete;

    // A new handle (the hint) with a zeroed block of size bytes when size is positive. 100 for a
    // null out pointer, 101 when memory runs out (handle 0).
    ErrorCode allocMemHandle(std::int32_t* handle, std::int32_t size);
    // The block of a handle in use (null for a handle of no bytes). 100 for an invalid handle.
    ErrorCode getMemHandleBlock(std::int32_t handle, void** block) const;
    // A zeroed block when empty, else a reallocation (new bytes zeroed). 100, 101.
    ErrorCode resizeMemHandle(std::int32_t handle, std::int32_t size);
    // Frees the block; the table itself goes once no handle is in use. 100 for an invalid handle.
    ErrorCode freeMemHandle(std::int32_t handle);
    // The size of a handle in use, -1 otherwise.
    std::int32_t sizeOf(std::int32_t handle) const;

    std::int32_t capacity() const { return static_cast<std::int32_t>(entries_.size()); }
    std::int32_t hint() const { return hint_; }
    std::int32_t inUse() const { return inUse_; }
    // Frees every block (process teardown and tests).
    void clear();

private:
    struct Entry {
        void* block = nullptr;
        std::int32_t size = 0;
        bool used = false;
    };
    bool valid(std::int32_t handle) const {
        return handle >= 1 && handle < capacity() && entries_[static_cast<std::size_t>(handle)].used;
    }

    std::vector<Entry> entries_;
    std::int32_t hint_ = 1;
    std::int32_t inUse_ = 0;
};

extern MemHandleTable gMemHandleTable;

// The handle a plug-in sees for a table index, and back (0 for anything that is not one).
Handle memoryHandleFor(std::int32_t index);
std::int32_t memoryIndexOf(Handle handle);

}  // namespace kolv
