// The headless backend's own controls for tests: font metrics, the virtual clock and what it keeps.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "platform/kit/backend.h"

namespace kit {

// Fixed metrics without real fonts: ascent = size, descent = size / 4, leading 0, and every
// character (size * 6) / 10 pixels wide (at least 1). Tests may replace both.
class HeadlessBackend : public Backend {
public:
    using MetricsFn = std::function<FontMetrics(const Font&)>;
    using WidthFn = std::function<int(const Font&, std::string_view)>;
    virtual void setFontMetrics(MetricsFn metrics, WidthFn width) = 0;
    // Pretends the backend cannot make windows (for tests of failure paths).
    virtual void setFailWindows(bool fail) = 0;
    // The latest pointer changes, oldest first (at most kPointerLogLimit): window id and shape, or
    // window id 0 for the app's pointer (none: each window's own again).
    struct PointerChange {
        int windowId;
        std::optional<PointerShape> shape;
        friend bool operator==(const PointerChange&, const PointerChange&) = default;
    };
    static constexpr std::size_t kPointerLogLimit = 64;
    virtual const std::deque<PointerChange>& pointerChanges() const = 0;
    // The top-level windows' ids from the back to the front, as a window manager stacks them: a
    // new window, a raised one and one given the focus go in front.
    virtual std::vector<int> stackingOrder() const = 0;
    static FontMetrics defaultMetrics(const Font& f);
    static int defaultTextWidth(const Font& f, std::string_view text);
};

// The headless backend of the current app, or null when the app runs another backend.
HeadlessBackend* headlessBackend();

}  // namespace kit
