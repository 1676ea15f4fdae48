// A short way to write a dialog's control table: one row per control, placed by left, top, width
// and height.
#pragma once

#include <string>

#include "platform/kit/control.h"

namespace kolv {

inline kit::ControlDef dialogRow(kit::ControlType type, int id, int left, int top, int width, int height,
                                 std::string title, std::uint32_t flags = 0) {
    return {type,
            id,
            kit::Rect::sized(kit::Left{left}, kit::Top{top}, kit::Width{width}, kit::Height{height}),
            std::move(title),
            flags,
            {}};
}

}  // namespace kolv
