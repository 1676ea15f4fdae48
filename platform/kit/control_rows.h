// A window's controls written as a compile-time table: the owner can check the rows' ids against
// each other before any window exists, and builds the window's control list from the same rows.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/kit/control.h"
#include "platform/kit/window.h"

namespace kit {

// A font kept by value at compile time; no family: the control's default font.
struct FontRow {
    const char* family = nullptr;
    std::int16_t size = 10;
    std::uint32_t style = fontstyle::plain;
};

struct ControlRow {
    ControlType type;
    int id;
    Rect rect;
    const char* title;
    std::uint32_t flags = 0;
    FontRow font{};
};

constexpr Rect sized(int left, int top, int width, int height) {
    return Rect::sized(Left{left}, Top{top}, Width{width}, Height{height});
}

inline Font fontOf(const FontRow& font) { return Font{font.family, font.size, font.style}; }

inline ControlDef controlOf(const ControlRow& row) {
    ControlDef def{row.type, row.id, row.rect, row.title ? row.title : "", row.flags, {}};
    if (row.font.family) def.font = fontOf(row.font);
    return def;
}

inline std::vector<ControlDef> controlsOf(std::span<const ControlRow> rows) {
    std::vector<ControlDef> out;
    out.reserve(rows.size());
    for (const ControlRow& row : rows) out.push_back(controlOf(row));
    return out;
}

// A modal dialog with a close box.
inline WindowDef modalDialog(const Rect& rect, const char* title, std::span<const ControlRow> rows) {
    WindowDef def;
    def.kind = WindowKind::modal;
    def.rect = rect;
    def.title = title;
    def.flags = winflag::closeBox;
    def.controls = controlsOf(rows);
    return def;
}

}  // namespace kit
