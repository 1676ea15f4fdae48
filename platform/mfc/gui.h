// The MFC-shaped classes dov is written against, over Qt 6 Widgets: the application with its
// command routing, registry key and exit by signal; the main frame with menu bar, toolbar,
// accelerators and status panes; the scrolling view and its drawing context; modal dialogs built
// from templates given as C++ tables; message boxes; file dialogs taking MFC filter strings; and
// finding the program's own top-level windows by title. No Qt type appears here. Each class has
// its own header; this one gathers them.
#pragma once

#include "platform/mfc/dc.h"
#include "platform/mfc/dialog.h"
#include "platform/mfc/file_dialog.h"
#include "platform/mfc/frame_wnd.h"
#include "platform/mfc/memory_dc.h"
#include "platform/mfc/menu.h"
#include "platform/mfc/message_box.h"
#include "platform/mfc/scroll_view.h"
#include "platform/mfc/termination.h"
#include "platform/mfc/types.h"
#include "platform/mfc/win_app.h"
