// Message boxes, shown on the GUI thread from any thread, answered by the box seam or a test's
// presenter where they are set.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/mfc/types.h"

namespace mfc {

// Shows a modal box and gives back the button pressed. An empty caption is the application's
// title. Callable from any thread: the box always runs on the GUI thread. With the box seam set,
// the answer comes from it and no box is shown; every box is noted on standard error. Off-screen
// (QT_QPA_PLATFORM=offscreen) nobody could answer: the default button does, and standard error
// says so (": answered OK"). While the program is ending (terminationRequested) no box is shown:
// it answers Cancel where it has one, else its default button.
int messageBox(std::string_view text, std::string_view caption = {}, unsigned style = MB_OK);

// Tests put a presenter in place of the box shown to a user: it runs where the box would, on the
// GUI thread, and gives back the button. None restores the real box.
using BoxPresenter = std::function<int(const std::string& text, const std::string& caption, unsigned style)>;
void setBoxPresenter(BoxPresenter presenter);
// Tests that drive the real box off-screen have it shown there too.
void showUnseenBoxes(bool show);

}  // namespace mfc
