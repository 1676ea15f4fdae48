// WindowObj: the object of the tree that owns a window of the GUI kit. It turns the window's
// events into operations of the tree, keeps the selection of the objects shown in it, its pending
// update area and optional off-screen buffers, paints and scrolls its children, runs one in-place
// text edit with an optional browse button, copies and pastes objects through the clipboard as
// XML, and stores its window properties in the document file. Documents, watch items with a
// window of their own, script windows and the find window derive from it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kolvane/framework/objtree/base_obj.h"
#include "kolvane/framework/objtree/object_window.h"
#include "kolvane/framework/services/error_codes.h"
#include "platform/kit/control.h"
#include "platform/kit/window.h"

namespace kolv {

// The scroll bar of an object that scrolls with a scroll-bar control of its own.
struct ScrollBarRecord {
    kit::Rect area;               // the scrolled area
    std::int16_t horizontal = 0;  // 0 vertical
    std::int16_t step = 1;        // pixels per unit
    std::int32_t maximum = 0;     // largest position
    std::int32_t position = 0;
};

// Scroll operations; the kit's scroll bars report the same numbers (kit::ScrollAction).
enum ScrollOperation : std::int16_t {
    kScrollLineUp = 1,
    kScrollLineDown = 2,
    kScrollPageUp = 3,
    kScrollPageDown = 4,
    kScrollToPosition = 5,
    kScrollTrack = 6,
};

// Bits of WindowObj::bufferFlags.
enum WindowBufferFlag : std::uint16_t {
    kBufferBack = 1,         // keep a back buffer
    kBufferCached = 2,       // keep a cached picture of the static part
    kBufferCachedWhole = 4,  // the cached picture is the whole picture
};

// Draw modes: everything, the static part (into the cached picture), the dynamic part over it.
enum DrawMode : std::int16_t {
    kDrawEverything = -1,
    kDrawStatic = 1,
    kDrawDynamic = 2,
};

inline constexpr int kInPlaceEditId = 1788;   // the in-place text edit control
inline constexpr int kBrowseButtonId = 1789;  // the "..." button beside it
inline constexpr int kBrowseButtonWidth = 15;
inline constexpr int kInPlaceEditLimit = 254;            // characters the edit takes
inline constexpr std::size_t kAcceptedTextLength = 127;  // characters handed to the owner
// The line height the window's page scrolling counts with, whatever the rows' own heights.
inline constexpr std::int32_t kScrollLineHeight = 19;

class WindowObj : public BaseObj, public ObjectWindow {
public:
    WindowObj();
    // Drops an in-place edit, closes the window and deletes the children (while the object is
    // still a window, so that they leave its selection).
    ~WindowObj() override;

    // --- slots 80 to 120 ---
    virtual void onMouseUp(kit::Point point, bool shift, bool control, std::int16_t button);  // 80
    virtual void createBuffers();                                                             // 81
    virtual void addUpdateRect(const kit::Rect& rect);                                        // 82
    virtual bool hasUpdateRect() const;                                                       // 83
    virtual kit::Rect getUpdateRect() const;                                                  // 84
    virtual void clearUpdateRect();                                                           // 85
    virtual void onCreate(kit::Window& window);                                               // 86
    virtual void paint(const kit::Rect& rect);                                                // 87
    virtual void onFocus(bool isActive);                                                      // 88
    // 89 to 91: kit events without an operation of their own (program-defined events); nothing.
    virtual void onUserEvent(std::int32_t tag);
    virtual void onSize(std::int32_t width, std::int32_t height);  // 92: ends an edit
    virtual void setWindowRect(const kit::Rect& rect);             // 93
    // 94: the client rectangle in the parent's (screen) coordinates; the saved one without a window.
    virtual kit::Rect getWindowRect(std::int16_t flag = 0);
    virtual void onCommand(std::int32_t tag, bool shift, bool control);       // 95: nothing
    virtual void updateMenus();                                               // 96: nothing
    virtual void onControl(std::int32_t id, const kit::ControlEvent& data);   // 97
    virtual void onTimer(std::int32_t timerId);                               // 98: nothing
    virtual void onDestroy();                                                 // 99
    virtual std::int16_t onClose();                                           // 100: 0, the object stays
    virtual void onKey(std::int32_t character);                               // 101
    virtual kit::Control* getTextEdit() const;                                // 102
    virtual void quitApplication();                                           // 103
    virtual void scrollLines(std::int16_t operation, std::int32_t position);  // 104
    virtual void applyLineScroll();                                           // 105
    virtual void scrollWithBar(std::int16_t operation, std::int32_t position, ScrollBarRecord* bar);  // 106
    virtual void applyBarScroll(ScrollBarRecord* bar, std::int32_t delta);                            // 107
    virtual bool isEditingText() const;                                                               // 108
    // 109: starts an in-place edit of text in the area of the kit window (this object's window
    // when null), for owner, with a browse button when asked; 1 when the edit exists.
    virtual std::uint16_t beginTextEdit(kit::Window* window, const kit::Rect* rect, const std::string& text,
                                        BaseObj* owner, bool browseButton);
    // 110: ends the edit; accepted, the owner gets the first line (at most 127 characters). The
    // owner's textEditCancelled runs in both cases.
    void endTextEdit(bool accept) override;
    virtual void eraseBackground(kit::Drawable* drawable, std::int16_t mode);  // 111
    virtual void getTitle(std::string& out);                                   // 112
    virtual bool isIconic() const;                                             // 113
    virtual void setTopChild(BaseObj* object);                                 // 114
    virtual void selectAll();                                                  // 115
    virtual BaseObj* getCommandTarget();                                       // 116: the window itself
    virtual std::int32_t countSelected(ObjTag tag);                            // 117
    // 118: 0; 1001 when the object has a window already, 101 when the kit makes none.
    virtual std::uint16_t createWindow(const kit::Rect& rect);
    virtual void closeWindow();  // 119
    // 120: 0 for an empty rectangle; otherwise a rectangle off the screen is moved to (20, 20); 1.
    virtual std::int16_t fitRectToScreen(kit::Rect* rect);

    // --- replaced BaseObj slots ---
    void draw(kit::Drawable* drawable, const kit::Rect* clip, std::int16_t isActive, std::int16_t mode) override;  // 17
    std::uint16_t writeXml(XmlObj* parentElement, XmlObj** element) override;                                      // 18
    std::uint16_t readXml(XmlObj* element, XmlReadCounters* counters) override;                                    // 19
    std::uint16_t readXmlProperty(PropCode code, XmlObj* node, XmlReadCounters* counters) override;                // 20
    void highlightChildren(bool on) override;                                                                      // 24
    ObjectList* getSelectionList() override;                                                                       // 25
    BaseObj* getSelectionAnchor() override;                                                                        // 26
    void clearAllSelections() override;                                                                            // 27
    void clearSelection(std::int16_t flag, std::int16_t quiet) override;                                           // 28
    void addToSelection(BaseObj* object) override;                                                                 // 29
    void setSelectionAnchor(BaseObj* object) override;                                                             // 30
    void toggleExpanded() override;                                                                                // 31
    std::uint16_t mouseDown(BaseObj* window, kit::Point point, bool shift, bool control,
                            std::int16_t button) override;  // 32
    std::uint16_t mouseDouble(BaseObj* window, kit::Point point, bool shift, bool control,
                              std::int16_t button) override;                                   // 36
    std::uint16_t onChar(std::int32_t character, bool shift, bool control) override;           // 40
    void show() override;                                                                      // 45
    void hide() override;                                                                      // 46
    kit::Window* getWindow(std::int32_t level) override;                                       // 49
    void collectWindows(ObjectList* list) override;                                            // 50
    void invalidateRect(const LongRect* rect, std::int16_t flag, std::int16_t mode) override;  // 52
    void detached() override;                                                                  // 56: closes the window
    void deiconify() override;                                                                 // 59
    void iconify() override;                                                                   // 60
    void addLayoutOrigin(LongRect* clip, std::int32_t* dx, std::int32_t* dy) override;         // 64
    void clearChildFrames() override;                                                          // 65
    void updateEnded() override;                                                               // 71
    kit::Color getBackgroundColor() override;                                                  // 78
    void setBackgroundColor(kit::Color color) override;                                        // 79
    void forgetObject(BaseObj* leaving) override;

    // The kit event handler of every object window (its data is the object).
    static long dispatchEvent(kit::Window& window, kit::Event& event);

    // An update of the area (the whole client area when empty): inside an update section it only
    // joins the pending rectangle, otherwise it is painted with whatever was pending.
    void onUpdate(const kit::Rect& rect);
    // Draws the object as hot (0x400) and the previous hot object as normal again.
    void setHotObject(BaseObj* object);
    // The union of the selected objects' destination rectangles; empty without selection.
    void getSelectionBounds(LongRect* out);
    // Puts the selection on the clipboard as XML, as text and under the format name: 0; 1400 when
    // the clipboard refuses it, 101 when memory runs out. Nothing without a selection.
    std::uint16_t copySelection(const std::string& formatName);
    // Reads the clipboard's format and applies its top-level elements to the command target; 0
    // (also when the clipboard holds no such data), 104 when acceptPaste refused them, or the
    // first failure.
    std::uint16_t pasteFromClipboard(const std::string& formatName);
    // Whether the elements read from the clipboard (the children of root) are applied to the
    // target: a window that cannot take all of them says so and may refuse. Yes here.
    virtual bool acceptPaste(BaseObj& target, const XmlObj& root) {
        (void)target;
        (void)root;
        return true;
    }
    // Redraws into the back buffer and returns it (null without one); copies it to the window.
    kit::Pixmap* paintToBuffer();
    void showBuffer();
    void deleteBuffers();
    kit::Pixmap* backBuffer() const { return backBuffer_.get(); }
    kit::Pixmap* cachedPicture() const { return cachedPicture_.get(); }

    // Shows the list position on a kit scroll bar: positions 0 to the maximum topline, a thumb of
    // the lines a page shows, the topline as position; disabled while everything fits.
    void setListScrollBar(kit::Control& bar) const;

    // Window rectangle texts of the traced script variables: "%hd, %hd, %hd, %hd" of top, left,
    // bottom, right, and single "%hd" values ("0" without a rectangle). The setters take numbers
    // (reversed sides are swapped); 0, or 100 when the text does not hold them.
    void getWinRectText(std::string& out);
    std::uint16_t setWinRectText(const char* text);
    void getWinTopText(std::string& out);
    void getWinLeftText(std::string& out);
    void getWinWidthText(std::string& out);
    void getWinHeightText(std::string& out);
    std::uint16_t setWinTopText(const char* text);  // moves, keeping the size
    std::uint16_t setWinLeftText(const char* text);
    std::uint16_t setWinWidthText(const char* text);  // keeps the top-left corner
    std::uint16_t setWinHeightText(const char* text);

    kit::Window* kitWindow() const override { return window_; }
    BaseObj* trackingObject() const override { return tracking_; }
    void setTrackingObject(BaseObj* object) override { tracking_ = object; }
    BaseObj* hotObject() const { return hot_; }
    BaseObj* textEditOwner() const { return textEditOwner_; }
    kit::Control* browseButton() const { return browseButton_; }

    // --- fields (in the order of the original record, with the kit handles private) ---
    std::uint32_t keepHidden = 0;   // the window stays hidden when brought to the front
    std::uint16_t bufferFlags = 0;  // WindowBufferFlag
    std::int16_t scale = 100;
    std::uint16_t active = 0;          // 1 while the window has the focus
    std::uint16_t reverseDrawing = 0;  // 1: children drawn from the last to the first
    kit::Color backgroundColor;        // the kit's default background at construction
    kit::Rect savedWindowRect;         // read from the file, or kept when the window closed

protected:
    // The destination rectangle and frame become the kit window's client area {0, 0, h, w}.
    void takeClientSize();
    // Runs the list layout and repaints the window: rows may have moved.
    void relayoutAndRedraw();
    // Whether the children are drawn only inside the client area (getClientRect), not over what
    // the window draws around it: a list's rows always.
    virtual bool clipsChildrenToClient() const { return (flags & kObjListLayout) != 0; }

private:
    using MouseFn = std::uint16_t (BaseObj::*)(BaseObj*, kit::Point, bool, bool, std::int16_t);

    long handleEvent(kit::Window& window, kit::Event& event);
    // Offers a click of this window to its objects (in a free layout the selected ones first);
    // the first answer that is not 0, else 0.
    std::uint16_t askForClick(MouseFn fn, kit::Point point, bool shift, bool control, std::int16_t button);
    // Drops the edit's controls without telling the owner (the owner or the window is going).
    void discardTextEdit();
    std::uint16_t applyRectTexts(const char* text, int which);

    kit::Window* window_ = nullptr;
    std::unique_ptr<ObjectList> selection_;  // created on demand
    BaseObj* anchor_ = nullptr;              // the object clicked last
    BaseObj* tracking_ = nullptr;            // receives moves and the mouse-up while it tracks
    BaseObj* hot_ = nullptr;
    std::unique_ptr<kit::Pixmap> backBuffer_;
    std::unique_ptr<kit::Pixmap> cachedPicture_;
    kit::Rect pendingUpdate_;  // repainted when the update section ends
    kit::Control* browseButton_ = nullptr;
    kit::Control* textEdit_ = nullptr;
    BaseObj* textEditOwner_ = nullptr;
};

}  // namespace kolv
