// The main frame with menu bar, toolbar, accelerators and status panes, holding one view; and
// finding the program's own top-level windows by title.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mfc/menu.h"
#include "platform/mfc/scroll_view.h"

namespace mfc {

struct ToolbarButton {
    uint32_t id;  // 0 for a gap
    const char* tip;
};

enum : unsigned { ACC_CTRL = 1, ACC_SHIFT = 2, ACC_ALT = 4 };
// An accelerator: a key by its Qt-independent name ("O", "Insert", "F1") with modifiers.
struct Accelerator {
    unsigned modifiers;
    const char* key;
    uint32_t id;
};

class FrameWnd {
public:
    FrameWnd();
    virtual ~FrameWnd();
    FrameWnd(const FrameWnd&) = delete;
    FrameWnd& operator=(const FrameWnd&) = delete;

    // Builds the window: the menu (kept and drawn from the model), the toolbar, the accelerators
    // and the status bar with the message pane and panes of the widths given.
    void create(std::string_view title, std::vector<ToolbarButton> toolbar, std::vector<Accelerator> accelerators,
                std::vector<int> paneWidths);
    // The view fills the frame's client area; the frame owns it from here on and destroys it
    // before itself.
    void setView(std::unique_ptr<ScrollView> view);
    ScrollView* view() const { return view_.get(); }
    void destroyView();

    Menu& menu() { return menu_; }
    // Draws the menu bar again from the model.
    void drawMenuBar();

    void setTitle(std::string_view title);
    std::string title() const;
    // Pane 0 is the message pane.
    // A pane shows the first line of its text and grows to show it whole (never below the width
    // it was made with).
    void setPaneText(size_t pane, std::string_view text);
    std::string paneText(size_t pane) const;
    // The pane's width in pixels, and the width its text needs.
    int paneWidth(size_t pane) const;
    int paneTextWidth(size_t pane) const;
    void show();
    bool isVisible() const;
    // Closes the window; the application ends when its main window closes.
    void close();

    // Every command the menu, toolbar and accelerators send goes here; true when handled.
    std::function<bool(uint32_t)> onCommand;
    // Called before a popup menu opens, with the popup's model: handlers update its items.
    std::function<void(Menu&)> onUpdateMenu;

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    Menu menu_;
    std::unique_ptr<ScrollView> view_;
    std::unique_ptr<Impl> impl_;
};

// The program's own visible top-level window with exactly that title, as an opaque handle.
void* findTopLevelWindow(std::string_view title);
// Restores a minimised window and makes it the active one.
void bringToFront(void* window);

}  // namespace mfc
