// Controls of a window: buttons, check boxes, radio buttons, texts, edits, scroll bars, lists and
// notebooks. The kit keeps each control's state; the backend shows it. Controls report user actions
// to their window's handler as control events and never change their own checked state or position:
// the program decides (setChecked, setScrollPos, checkRadioButton). A list's selection and a
// notebook's page are the exceptions: the user's choice takes effect, and the window is told.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/kit/events.h"
#include "platform/kit/types.h"

namespace kit {

class Window;
class ControlPeer;

enum class ControlType : std::uint8_t {
    pushButton,
    checkBox,
    radioButton,
    staticText,
    groupBox,
    edit,      // one line of editable text
    textView,  // several lines of text, editable unless read-only
    hScrollBar,
    vScrollBar,
    listButton,  // drop-down list
    listBox,
    listEdit,  // drop-down list with an editable text
    notebook,  // pages behind tabs; each page shows its own controls
};

namespace ctlflag {
constexpr std::uint32_t invisible = 1;
constexpr std::uint32_t disabled = 2;
constexpr std::uint32_t defaultButton = 4;
constexpr std::uint32_t readOnly = 8;
constexpr std::uint32_t checked = 16;
}  // namespace ctlflag

// A property of a control, as the backend is told that it changed.
enum class ControlProp : std::uint8_t {
    title,
    rect,
    visible,
    enabled,
    checked,
    scroll,
    entries,
    selected,
    selection,
    limit,
    focus,
    font,
    colors,
    pages,       // a notebook's pages were added, removed or retitled
    currentPage  // a notebook shows another page
};

// Which part of a control a colour applies to.
enum class ColorComponent : std::uint8_t { background, foreground, scrollBar, list };

struct ControlColor {
    ColorComponent component = ColorComponent::background;
    Color color = 0;
    friend bool operator==(const ControlColor&, const ControlColor&) = default;
};

// A control as a table row: type, id, place in the window (on a notebook's page: in the page's
// area), title and flags.
struct ControlDef {
    ControlType type = ControlType::pushButton;
    int id = 0;
    Rect rect;
    std::string title;
    std::uint32_t flags = 0;
    std::optional<Font> font;
};

class Control {
public:
    Control(Window& window, const ControlDef& def);
    ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    ControlType type() const { return type_; }
    int id() const { return id_; }
    Window& window() const { return window_; }
    // False once destroy() ran; a destroyed control ignores every call.
    bool isAlive() const { return alive_; }

    void* appData() const { return appData_; }
    void setAppData(void* data) { appData_ = data; }

    // The title, and the text of an edit or text view.
    const std::string& title() const { return title_; }
    void setTitle(const std::string& title);
    const std::string& text() const { return title_; }
    void setText(const std::string& text) { setTitle(text); }

    const Rect& rect() const { return rect_; }
    void setRect(const Rect& r);
    bool isVisible() const { return visible_; }
    void setVisible(bool visible);
    void show() { setVisible(true); }
    void hide() { setVisible(false); }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);

    bool isChecked() const { return checked_; }
    void setChecked(bool checked);
    // A push button that RETURN presses in a modal dialog (its definition's defaultButton flag).
    bool isDefault() const { return default_; }

    // Scroll bars: range, thumb position (kept inside the range) and thumb size.
    void setScrollRange(int minimum, int maximum);
    int scrollMin() const { return scrollMin_; }
    int scrollMax() const { return scrollMax_; }
    void setScrollPos(int pos);
    int scrollPos() const { return scrollPos_; }
    void setProportion(int proportion);
    int proportion() const { return proportion_; }

    // Lists: entries and the selected one (-1 none).
    void clearEntries();
    void addEntry(const std::string& text);
    void removeEntry(int index);
    int entryCount() const { return static_cast<int>(entries_.size()); }
    const std::string& entry(int index) const;
    const std::vector<std::string>& entries() const { return entries_; }
    void setSelected(int index);
    int selected() const { return selected_; }
    // While suspended, list changes are shown only when the suspension ends.
    void suspendUpdates(bool suspend);

    // Edits: the selected range of the text, the text limit and the keyboard focus.
    void setSelection(int start, int end);
    int selectionStart() const { return selStart_; }
    int selectionEnd() const { return selEnd_; }
    void selectAll() { setSelection(0, static_cast<int>(title_.size())); }
    void setTextLimit(int limit);
    int textLimit() const { return textLimit_; }
    void setFocus();
    bool hasFocus() const;

    const std::optional<Font>& font() const { return font_; }
    void setFont(const Font& f);

    // Notebooks: pages behind tabs. Each page holds controls of the window, which are shown only
    // while their page is the current one; the user's switch to another page comes to the window
    // as a control event (ControlAction::pageChanged).
    // Adds a page with its title and the controls of a face (their rectangles in the page's area);
    // the new page's index, -1 when this is no notebook. The first page becomes the current one.
    int addPage(const std::string& title, const std::vector<ControlDef>& face = {});
    // Puts one more control on a page; null when there is no such page.
    Control* addPageControl(int page, const ControlDef& def);
    // Removes a page and destroys its controls; a later page moves down by one.
    void removePage(int page);
    int pageCount() const { return static_cast<int>(pages_.size()); }
    const std::string& pageTitle(int page) const;
    void setPageTitle(int page, const std::string& title);
    // The page shown (-1 when there is none); setting it tells the window nothing.
    int currentPage() const { return currentPage_; }
    void setCurrentPage(int page);
    // The live controls on a page, in the order they were made.
    std::vector<Control*> pageControls(int page) const;
    // For a control on a page: its notebook and page; null and -1 otherwise.
    Control* notebook() const { return notebook_; }
    int page() const;
    // Whether the user can see the control: alive, visible and, on a page, with its page shown.
    bool isShown() const;

    // Colours of parts of the control; an empty list gives the kit's defaults back.
    void setColors(const std::vector<ControlColor>& colors);
    const std::vector<ControlColor>& colors() const { return colors_; }

    // Removes the control from its window at once (a notebook's page controls go first); the object
    // lives on, inert, until no event handler runs any more.
    void destroy();

    ControlPeer* peer() const { return peer_.get(); }

    // A page of a notebook: its title and a key that stays with it while pages before it go.
    struct Page {
        int key;
        std::string title;
    };
    const std::vector<Page>& pages() const { return pages_; }

private:
    friend class Window;
    friend class BackendAccess;
    // Calls for the backend (through BackendAccess): a user's action reported to the window's
    // handler, and the state the user changed directly.
    void report(ControlEvent ce);
    void userSetText(const std::string& text);
    void userSetSelection(int start, int end);
    void userSetPage(int page);
    void attachPeer(std::unique_ptr<ControlPeer> peer);
    void changed(ControlProp what);
    int pageIndex(int key) const;

    Window& window_;
    ControlType type_;
    int id_;
    std::string title_;
    Rect rect_;
    bool visible_ = true;
    bool enabled_ = true;
    bool checked_ = false;
    bool default_ = false;
    bool alive_ = true;
    bool suspended_ = false;
    int scrollMin_ = 0;
    int scrollMax_ = 100;
    int scrollPos_ = 0;
    int proportion_ = 1;
    std::vector<std::string> entries_;
    int selected_ = -1;
    int selStart_ = 0;
    int selEnd_ = 0;
    int textLimit_ = 0;  // 0: no limit
    std::optional<Font> font_;
    std::vector<ControlColor> colors_;
    void* appData_ = nullptr;
    std::vector<Page> pages_;  // notebook only
    int currentPage_ = -1;
    int nextPageKey_ = 1;
    Control* notebook_ = nullptr;  // a control on a page: the notebook and the page's key
    int pageKey_ = 0;
    std::vector<Control*> pageChildren_;  // notebook: the live controls on its pages
    std::unique_ptr<ControlPeer> peer_;
    // Where the window keeps the control while it is alive: its place among all the window's
    // controls and among those with its id, so that it leaves both in constant time.
    std::list<std::unique_ptr<Control>>::iterator slot_;
    std::list<Control*>::iterator idSlot_;
};

// Checks one radio button of a group and clears the others.
void checkRadioButton(Control* which, const std::vector<Control*>& group);

}  // namespace kit
