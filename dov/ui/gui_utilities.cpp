// Windows by title and menus by text.
#include "dov/ui/gui_utilities.h"

#include "dov/base/debug_log.h"
#include "platform/mfc/frame_wnd.h"
#include "platform/mfc/menu.h"
#include "platform/mfc/win_app.h"
#include "platform/win/clock.h"

namespace dov {

// Finds windows and menu items by exact text. The window search first looks once, then retries up
// to 20 times at 50 ms intervals, pumping events before each retry so that a window still being
// created can appear.
void BringWindowToFront(const std::string& title) {
    void* window = mfc::findTopLevelWindow(title);
    for (int wait = 1; !window; ++wait) {
        win::sleepMs(50);
        if (wait == 21) {
            DebugLog(2, "The specified window: %s could not be found", title.c_str());
            return;
        }
        mfc::pumpEvents();
        window = mfc::findTopLevelWindow(title);
    }
    mfc::bringToFront(window);
}

// Tests an item before its popup, so an outer item wins over a nested one with the same text. Each
// recursive call resets position, and only the match sets it.
mfc::Menu* FindMenuByText(mfc::Menu* menu, std::string_view text, int& position) {
    position = 0;
    if (!menu) return nullptr;
    for (size_t i = 0; i < menu->count(); ++i) {
        mfc::MenuItem& item = menu->item(i);
        // The system reads at most 1023 characters of an item's text.
        if (std::string_view(item.text).substr(0, 1023) == text) {
            position = static_cast<int>(i);
            return menu;
        }
        if (item.popup) {
            if (mfc::Menu* found = FindMenuByText(item.popup.get(), text, position)) return found;
        }
    }
    position = 0;
    return nullptr;
}

}  // namespace dov
