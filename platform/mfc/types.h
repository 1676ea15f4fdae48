// The small vocabulary dov's code shares with the layer: colour values, rectangles, dialog and
// message-box answers and styles, and the framework's command ids that the layer handles itself.
#pragma once

// dov's GUI-free layers (its model, base and equaliser) are built with KOLV_NO_GUI.
#ifdef KOLV_NO_GUI
#error "a layer built without the GUI includes a header of dov's MFC-shaped layer"
#endif

#include <cstdint>

namespace mfc {

// A colour as the system keeps it: red in the low byte, blue in bits 16-23.
using COLORREF = uint32_t;
constexpr COLORREF RGB(unsigned r, unsigned g, unsigned b) { return (r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16; }
constexpr unsigned GetRValue(COLORREF c) { return c & 0xFF; }
constexpr unsigned GetGValue(COLORREF c) { return c >> 8 & 0xFF; }
constexpr unsigned GetBValue(COLORREF c) { return c >> 16 & 0xFF; }

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

// Dialog and message-box results.
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

// Message-box styles: the buttons in the low four bits, the icon in the next four, the default
// button in the four after.
enum : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_ABORTRETRYIGNORE = 0x2,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5,
    MB_ICONSTOP = 0x10,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_DEFBUTTON1 = 0x000,
    MB_DEFBUTTON2 = 0x100,
    MB_DEFBUTTON3 = 0x200,
};

// Command ids the layer itself answers.
enum : uint32_t {
    ID_APP_EXIT = 57665,
    ID_VIEW_STATUS_BAR = 59393,
};

}  // namespace mfc
