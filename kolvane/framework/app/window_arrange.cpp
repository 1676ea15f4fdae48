// Tile and cascade arithmetic.
#include "kolvane/framework/app/window_arrange.h"

#include <algorithm>

namespace kolv {

namespace {
constexpr int kScreenBorder = 10;
constexpr int kSizeAllowance = 16;   // taken from each share of the screen
constexpr int kColumnAllowance = 2;  // taken from each column's width
constexpr int kTitleAllowance = 30;  // title bar: client area below the window's place
constexpr int kFrameAllowance = 12;  // frame: client area inside the window's place
constexpr int kRowGap = 18;
constexpr int kRestartStep = 30;
constexpr int kRestartTopBase = 52;
constexpr int kCascadeStep = 30;
constexpr int kCascadeBottomMargin = 175;
constexpr int kCascadeRightMargin = 210;
}  // namespace

std::vector<kit::Rect> tileLayout(int screenWidth, int screenHeight, int count) {
    std::vector<kit::Rect> places;
    if (count <= 0) return places;
    const int h = screenHeight - kArrangeTop;
    const int w = screenWidth - kScreenBorder;
    int height = 0;
    int width = 0;
    if (h / count >= kTileMinRowHeight) {
        height = h / count - kSizeAllowance;
        width = w;
    } else {
        // A screen lower than one row still gets one row.
        const int rowsThatFit = std::max(1, h / kTileMinRowHeight);
        const int columns = (count + rowsThatFit - 1) / rowsThatFit;
        const int rows = (count + columns - 1) / columns;
        height = h / rows - kSizeAllowance;
        width = w / columns - kColumnAllowance;
    }
    // The client area needs at least one pixel either way.
    height = std::max(height, kTitleAllowance + 1);
    width = std::max(width, kFrameAllowance + 1);

    int top = kArrangeTop;
    int left = kTileLeft;
    int restarts = 0;
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            top += height + kRowGap;
            if (top + height > h + kArrangeTop) {
                top = kArrangeTop;
                left += width;
                if (left + width > w + 5) {
                    ++restarts;
                    left = kCascadeLeft + kRestartStep * restarts;
                    top = kRestartTopBase + left;
                }
            }
        }
        places.push_back(kit::Rect::make(kit::Top{top}, kit::Left{left}, kit::Bottom{top + height - kTitleAllowance},
                                         kit::Right{left + width - kFrameAllowance}));
    }
    return places;
}

std::vector<kit::Point> cascadeLayout(int screenWidth, int screenHeight, int count) {
    std::vector<kit::Point> corners;
    int top = kArrangeTop;
    int left = kCascadeLeft;
    for (int i = 0; i < count; ++i) {
        kit::Point p;
        p.v = static_cast<std::int16_t>(top);
        p.h = static_cast<std::int16_t>(left);
        corners.push_back(p);
        top += kCascadeStep;
        left += kCascadeStep;
        if (top > screenHeight - kCascadeBottomMargin) top = kArrangeTop;
        if (left > screenWidth - kCascadeRightMargin) left = kCascadeLeft;
    }
    return corners;
}

}  // namespace kolv
