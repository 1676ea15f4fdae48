// ProgressDialog: the one progress window of long data-library calls and of scripts: three text
// lines, a bar from 0 to 100 percent and a "Stop" button whose press the caller sees as a
// non-zero answer. Changing a text lets the kit process pending events, which keeps Kolvane usable
// during the call.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/kit/types.h"

namespace kit {
class Window;
struct Event;
}  // namespace kit

namespace kolv {

// Ids of the window and its controls.
inline constexpr int kProgressWindowId = 23300;
inline constexpr int kProgressStopButton = 23301;
inline constexpr int kProgressLine1 = 23302;
inline constexpr int kProgressLine2 = 23303;
inline constexpr int kProgressLine3 = 23304;

// The bar's frame in window coordinates; at p percent the bar reaches left + 2.6 * p.
inline constexpr kit::Rect kProgressBarFrame{62, 10, 77, 270};

class ProgressDialog {
public:
    ProgressDialog() = default;
    // Destroys the window when it still exists.
    ~ProgressDialog();
    ProgressDialog(const ProgressDialog&) = delete;
    ProgressDialog& operator=(const ProgressDialog&) = delete;

    // Creates the window on the kit's task window when there is none; true when a window exists
    // afterwards. Without a kit application no window is made.
    bool open();
    // Each sets its line's text when text is given and the window exists, then lets the kit
    // process pending events (where "Stop" may be pressed).
    void setLine1(const char* text);
    void setLine2(const char* text);
    void setLine3(const char* text);
    // Unless stopped and while the window exists: keeps the percentage and draws the bar.
    void setPercent(int percent);
    // Destroys the window (the object stays, with its stop flag).
    void closeWindow();

    // Set by "Stop" or by closing the window; stays until the object is deleted.
    bool stopped() const { return stopped_ != 0; }
    std::uint16_t percent() const { return percent_; }
    kit::Window* window() const { return window_; }

private:
    void setLine(int control, const char* text);
    long handleEvent(kit::Window& window, kit::Event& event);
    void drawFrame();
    void drawBar();

    std::uint16_t stopped_ = 0;
    std::uint16_t percent_ = 0;
    kit::Window* window_ = nullptr;
};

}  // namespace kolv
