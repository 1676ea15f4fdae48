// 32-bit handles: what a 64-bit record carries where a 32-bit field once held a host pointer.
#pragma once

#include <cstdint>

namespace kolv {

// Non-zero while it names a live object; its owner looks it up and checks it before any use.
using Handle = std::uint32_t;

inline constexpr Handle NULL_HANDLE = 0;

// Which table issued a handle; a table refuses handles of every other kind. Values 1 to 63.
enum class HandleKind : std::uint8_t {
    WatchItem = 1,     // a watch item: APPCallBlock::display and the items of findItem/getItemValue
    PlotInstance = 2,  // a plot plug-in instance: APPCallBlock::instance
    DrawContext = 3,   // a drawing context: APPCallBlock::context and the drawing services
    MemoryBlock = 4,   // a host memory block lent to a plot plug-in
    VersionText = 5,   // a data-library version text: ItemRecord::stamp during Use
    BitsliceList = 6,  // a bit-slice list of bitreg.dal: ItemRecord::extra1Field of its list types
};

inline constexpr unsigned HANDLE_KIND_MAX = 63;

}  // namespace kolv
