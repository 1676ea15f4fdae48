// Test helpers over the kit: queries over a drawable's recorded drawing calls (calls of one kind,
// the texts drawn, one line per call to compare with a table), and a check that fails the running
// test when a dialog came up without a scripted answer or a scripted answer was left unused.
// Header only, for GoogleTest programs; recording must be on (App::setRecordDrawing).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/kit/app.h"
#include "platform/kit/drawable.h"

namespace kit::testing {

// The recorded calls of one kind, in order.
inline std::vector<const DrawOp*> callsOf(const Drawable& d, DrawKind kind) {
    std::vector<const DrawOp*> out;
    for (const DrawOp& op : d.recorded())
        if (op.kind == kind) out.push_back(&op);
    return out;
}

// The texts drawn, in order.
inline std::vector<std::string> textsDrawn(const Drawable& d) {
    std::vector<std::string> out;
    for (const DrawOp& op : d.recorded())
        if (op.kind == DrawKind::text) out.push_back(op.text);
    return out;
}

inline const char* drawKindName(DrawKind kind) {
    static const char* const kNames[] = {"clear", "line", "polyline", "polygon", "rect",   "roundRect",
                                         "oval",  "arc",  "text",     "image",   "pixmap", "scroll"};
    const auto i = static_cast<std::size_t>(kind);
    return i < std::size(kNames) ? kNames[i] : "?";
}

// One call as a line: its kind and what it drew with, without the tools that do not apply to it.
//   clear 0x0BFFFFFF
//   rect 10,20-30,40 pen 1 solid 0x07000000 brush solid 0x0BFFFFFF
//   text 5,17 "Name" courier 10/0 0x07000000
//   line 1,1 5,9 pen 1 solid 0x07000000
// Rectangles read top,left-bottom,right; points v,h. A clip other than the whole drawable is added
// as "clip top,left-bottom,right".
inline std::string describe(const DrawOp& op, const Rect& whole = {}) {
    auto hex = [](Color c) {
        char b[16];
        std::snprintf(b, sizeof b, "0x%08X", static_cast<unsigned>(c));
        return std::string(b);
    };
    auto rect = [](const Rect& r) {
        return std::to_string(r.top) + "," + std::to_string(r.left) + "-" + std::to_string(r.bottom) + "," +
               std::to_string(r.right);
    };
    auto point = [](const Point& p) { return std::to_string(p.v) + "," + std::to_string(p.h); };
    static const char* const kPens[] = {"solid", "dotted", "dashed", "hollow"};
    const Pen& pen = op.tools.pen;
    const std::string penText = " pen " + std::to_string(pen.width) + " " +
                                kPens[static_cast<std::size_t>(pen.pattern) & 3] + " " + hex(pen.color);
    const std::string brushText = std::string(" brush ") +
                                  (op.tools.brush.pattern == BrushPattern::solid ? "solid " : "hollow ") +
                                  hex(op.tools.brush.color);
    std::string line = drawKindName(op.kind);
    switch (op.kind) {
        case DrawKind::clear: line += " " + hex(op.color); break;
        case DrawKind::line:
        case DrawKind::polyline:
            for (const Point& p : op.points) line += " " + point(p);
            line += penText;
            break;
        case DrawKind::polygon:
            for (const Point& p : op.points) line += " " + point(p);
            line += penText + brushText;
            break;
        case DrawKind::rect:
        case DrawKind::oval: line += " " + rect(op.rect) + penText + brushText; break;
        case DrawKind::roundRect:
            line +=
                " " + rect(op.rect) + " r " + std::to_string(op.rx) + "," + std::to_string(op.ry) + penText + brushText;
            break;
        case DrawKind::arc:
            line += " " + rect(op.rect);
            for (const Point& p : op.points) line += " " + point(p);
            line += penText;
            break;
        case DrawKind::text: {
            const Font& f = op.tools.font;
            line += " " + (op.points.empty() ? std::string("?") : point(op.points[0])) + " \"" + op.text + "\" " +
                    f.family + " " + std::to_string(f.size) + "/" + std::to_string(f.style) + " " +
                    hex(op.tools.foreColor);
            if (op.tools.opaqueText) line += " on " + hex(op.tools.backColor);
            break;
        }
        case DrawKind::image:
        case DrawKind::pixmap: line += " " + rect(op.src) + " to " + rect(op.rect); break;
        case DrawKind::scroll:
            line += " " + rect(op.rect) + " by " + std::to_string(op.dh) + "," + std::to_string(op.dv);
            break;
    }
    if (!whole.isEmpty() && op.clip != whole) line += " clip " + rect(op.clip);
    return line;
}

// Every recorded call of the drawable, one line each (see describe).
inline std::vector<std::string> drawingLines(const Drawable& d) {
    std::vector<std::string> out;
    for (const DrawOp& op : d.recorded()) out.push_back(describe(op, d.clientRect()));
    return out;
}

// Fails the running test, when it ends (or at verify()), if a dialog came up that the test did not
// script an answer for, or a scripted answer was left unused. Make it after the app, as a member
// of the fixture or a local of the test.
class DialogCheck {
public:
    explicit DialogCheck(App& app) : app_(app), shownBefore_(app.unscriptedDialogs()) {}
    ~DialogCheck() { verify(); }
    DialogCheck(const DialogCheck&) = delete;
    DialogCheck& operator=(const DialogCheck&) = delete;

    // The next count dialogs come up unscripted on purpose: the test answers them on the screen.
    void allowShown(int count) { shownBefore_ += count; }

    // Checks now, and starts again from here.
    void verify() {
        const int shown = app_.unscriptedDialogs() - shownBefore_;
        if (shown > 0) {
            std::string which;
            int listed = 0;
            const auto& log = app_.dialogLog();
            for (auto it = log.rbegin(); it != log.rend() && listed < shown; ++it) {
                if (it->scripted) continue;
                which = "\n  \"" + (it->message.empty() ? it->title : it->message) + "\"" + which;
                ++listed;
            }
            ADD_FAILURE() << shown << " dialog(s) came up without a scripted answer:" << which;
        }
        if (!app_.dialogScript().empty()) {
            ADD_FAILURE() << app_.dialogScript().size() << " scripted dialog answer(s) left unused";
            app_.dialogScript().clear();
        }
        shownBefore_ = app_.unscriptedDialogs();
    }

private:
    App& app_;
    int shownBefore_;
};

}  // namespace kit::testing
