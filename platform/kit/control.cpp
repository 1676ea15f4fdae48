// Controls: the state the kit keeps for each control, passed on to the backend's peer.
#include "platform/kit/control.h"

#include <algorithm>

#include "platform/kit/app.h"
#include "platform/kit/backend.h"
#include "platform/kit/window.h"

namespace kit {

// Keeps each control's state and mirrors it to a native peer. A program's setter ignores dead
// controls, brings its value into range where needed, stores it and calls changed(), which names
// the property to the peer. The userSet calls go the other way: they store what the user did
// natively and skip changed(), so nothing echoes back. User actions leave through report() as
// events for the window. Changes made before a peer is attached are stored but not synced. Page
// controls refer to their page by key, since indexes shift when pages go.
Control::Control(Window& window, const ControlDef& def)
    : window_(window),
      type_(def.type),
      id_(def.id),
      title_(def.title),
      rect_(def.rect),
      visible_((def.flags & ctlflag::invisible) == 0),
      enabled_((def.flags & ctlflag::disabled) == 0),
      checked_((def.flags & ctlflag::checked) != 0),
      default_(def.type == ControlType::pushButton && (def.flags & ctlflag::defaultButton) != 0),
      font_(def.font) {}

Control::~Control() = default;

void Control::attachPeer(std::unique_ptr<ControlPeer> peer) { peer_ = std::move(peer); }

void Control::changed(ControlProp what) {
    if (!alive_ || !peer_) return;
    // List changes during a suspension are dropped here, not queued; the end of the suspension
    // sends one sync for the entries and one for the selection. Other properties still go through.
    if (suspended_ && (what == ControlProp::entries || what == ControlProp::selected)) return;
    peer_->sync(what);
}

void Control::setTitle(const std::string& title) {
    if (!alive_) return;
    // The limit counts chars of the std::string, so bytes. With limit 5, "abcdefg" becomes "abcde"
    // and a selection of 2 to 7 shrinks to 2 to 5.
    title_ = textLimit_ > 0 && static_cast<int>(title.size()) > textLimit_ ? title.substr(0, textLimit_) : title;
    selStart_ = std::min<int>(selStart_, static_cast<int>(title_.size()));
    selEnd_ = std::min<int>(selEnd_, static_cast<int>(title_.size()));
    changed(ControlProp::title);
}

void Control::setRect(const Rect& r) {
    if (!alive_ || r == rect_) return;
    rect_ = r;
    changed(ControlProp::rect);
}

void Control::setVisible(bool visible) {
    if (!alive_ || visible == visible_) return;
    visible_ = visible;
    changed(ControlProp::visible);
}

void Control::setEnabled(bool enabled) {
    if (!alive_ || enabled == enabled_) return;
    enabled_ = enabled;
    changed(ControlProp::enabled);
}

void Control::setChecked(bool checked) {
    if (!alive_) return;
    checked_ = checked;
    changed(ControlProp::checked);
}

void Control::setScrollRange(int minimum, int maximum) {
    if (!alive_) return;
    // std::clamp needs ordered bounds, so reversed ones are swapped first. The range 50, 10 with
    // the thumb at 80 becomes 10 to 50 and moves the thumb to 50.
    if (maximum < minimum) std::swap(minimum, maximum);
    scrollMin_ = minimum;
    scrollMax_ = maximum;
    scrollPos_ = std::clamp(scrollPos_, scrollMin_, scrollMax_);
    changed(ControlProp::scroll);
}

void Control::setScrollPos(int pos) {
    if (!alive_) return;
    scrollPos_ = std::clamp(pos, scrollMin_, scrollMax_);
    changed(ControlProp::scroll);
}

void Control::setProportion(int proportion) {
    if (!alive_) return;
    proportion_ = std::max(1, proportion);
    changed(ControlProp::scroll);
}

void Control::clearEntries() {
    if (!alive_) return;
    entries_.clear();
    selected_ = -1;
    changed(ControlProp::entries);
}

void Control::addEntry(const std::string& text) {
    if (!alive_) return;
    entries_.push_back(text);
    changed(ControlProp::entries);
}

void Control::removeEntry(int index) {
    if (!alive_ || index < 0 || index >= entryCount()) return;
    entries_.erase(entries_.begin() + index);
    // The selection stays with its entry: with entry 3 selected, removing entry 1 leaves index 2
    // selected, while removing entry 3 itself leaves none.
    if (selected_ == index) selected_ = -1;
    else if (selected_ > index)
        --selected_;
    changed(ControlProp::entries);
}

const std::string& Control::entry(int index) const {
    static const std::string none;
    return index >= 0 && index < entryCount() ? entries_[index] : none;
}

void Control::setSelected(int index) {
    if (!alive_) return;
    selected_ = index >= 0 && index < entryCount() ? index : -1;
    changed(ControlProp::selected);
}

void Control::suspendUpdates(bool suspend) {
    // Suspensions don't nest: a repeated true is ignored and the first false ends them.
    if (!alive_ || suspend == suspended_) return;
    suspended_ = suspend;
    if (!suspend) {
        // Entries go first because the selection is an index into them.
        changed(ControlProp::entries);
        changed(ControlProp::selected);
    }
}

void Control::setSelection(int start, int end) {
    if (!alive_) return;
    const int len = static_cast<int>(title_.size());
    start = std::clamp(start, 0, len);
    end = std::clamp(end, 0, len);
    if (end < start) std::swap(start, end);
    selStart_ = start;
    selEnd_ = end;
    changed(ControlProp::selection);
}

void Control::setTextLimit(int limit) {
    if (!alive_) return;
    textLimit_ = std::max(0, limit);
    // setTitle does the cutting and pulls the selection in, so an over-long text causes a title
    // sync before the limit sync.
    if (textLimit_ > 0 && static_cast<int>(title_.size()) > textLimit_) setTitle(title_);
    changed(ControlProp::limit);
}

void Control::setFocus() { changed(ControlProp::focus); }

bool Control::hasFocus() const { return alive_ && peer_ && peer_->hasFocus(); }

void Control::setFont(const Font& f) {
    if (!alive_) return;
    font_ = f;
    changed(ControlProp::font);
}

void Control::setColors(const std::vector<ControlColor>& colors) {
    if (!alive_) return;
    colors_ = colors;
    changed(ControlProp::colors);
}

void Control::destroy() {
    if (!alive_) return;
    // A notebook's pages go with it, their controls first.
    std::vector<Control*> children;
    // Each child's destroy() erases the child from pageChildren_, which would invalidate a loop
    // over that member; the swap lets the loop run over a local list.
    children.swap(pageChildren_);
    for (Control* c : children) c->destroy();
    // Cleared before the peer is destroyed, so that a call coming back from there finds the
    // control dead: setters do nothing and a second destroy() returns at once.
    alive_ = false;
    if (notebook_) std::erase(notebook_->pageChildren_, this);
    if (peer_) peer_->destroy();
    window_.controlDestroyed(*this);
}

int Control::pageIndex(int key) const {
    for (std::size_t i = 0; i < pages_.size(); ++i)
        if (pages_[i].key == key) return static_cast<int>(i);
    return -1;
}

int Control::addPage(const std::string& title, const std::vector<ControlDef>& face) {
    if (!alive_ || type_ != ControlType::notebook) return -1;
    pages_.push_back(Page{nextPageKey_++, title});
    const int index = pageCount() - 1;
    // The first page becomes current before the sync, and the page is in pages_ before its
    // controls are made, because addPageControl looks up its key there.
    if (currentPage_ < 0) currentPage_ = index;
    changed(ControlProp::pages);
    for (const ControlDef& def : face) addPageControl(index, def);
    return index;
}

Control* Control::addPageControl(int page, const ControlDef& def) {
    if (!alive_ || page < 0 || page >= pageCount()) return nullptr;
    return window_.createControl(def, this, pages_[page].key);
}

void Control::removePage(int page) {
    if (!alive_ || page < 0 || page >= pageCount()) return;
    // Must run before the erase, since the page's key finds its controls. The loop uses the copy
    // pageControls returns, so each destroy() may change pageChildren_.
    for (Control* c : pageControls(page)) c->destroy();
    pages_.erase(pages_.begin() + page);
    // With three pages and page 2 shown, removing page 0 or page 2 gives 1. Removing a shown page
    // 0 keeps index 0, now the following page; removing the only page gives -1.
    if (currentPage_ > page || currentPage_ >= pageCount()) --currentPage_;
    if (currentPage_ < 0 && !pages_.empty()) currentPage_ = 0;
    changed(ControlProp::pages);
}

const std::string& Control::pageTitle(int page) const {
    static const std::string none;
    return page >= 0 && page < pageCount() ? pages_[page].title : none;
}

void Control::setPageTitle(int page, const std::string& title) {
    if (!alive_ || page < 0 || page >= pageCount()) return;
    pages_[page].title = title;
    changed(ControlProp::pages);
}

void Control::setCurrentPage(int page) {
    if (!alive_ || page < 0 || page >= pageCount() || page == currentPage_) return;
    currentPage_ = page;
    changed(ControlProp::currentPage);
}

void Control::userSetPage(int page) {
    if (page >= 0 && page < pageCount()) currentPage_ = page;
}

std::vector<Control*> Control::pageControls(int page) const {
    std::vector<Control*> out;
    if (page < 0 || page >= pageCount()) return out;
    for (Control* c : pageChildren_)
        if (c->pageKey_ == pages_[page].key) out.push_back(c);
    return out;
}

int Control::page() const { return notebook_ ? notebook_->pageIndex(pageKey_) : -1; }

bool Control::isShown() const {
    if (!alive_ || !visible_) return false;
    if (!notebook_) return true;
    // The check climbs through the notebook, so hiding a notebook hides the controls on its
    // current page too.
    return notebook_->isShown() && notebook_->currentPage() == page();
}

void Control::report(ControlEvent ce) {
    // An action is dropped, not kept for later, while the app accepts no input for this window.
    if (!alive_ || !window_.app().acceptsInput(window_)) return;
    ce.id = id_;
    ce.control = this;
    Event e;
    e.type = EventType::control;
    e.controlEvent = ce;
    window_.app().dispatch(window_, e);
}

void Control::userSetText(const std::string& text) {
    title_ = textLimit_ > 0 && static_cast<int>(text.size()) > textLimit_ ? text.substr(0, textLimit_) : text;
    selStart_ = std::min<int>(selStart_, static_cast<int>(title_.size()));
    selEnd_ = std::min<int>(selEnd_, static_cast<int>(title_.size()));
}

void Control::userSetSelection(int start, int end) {
    selStart_ = start;
    selEnd_ = end;
}

void checkRadioButton(Control* which, const std::vector<Control*>& group) {
    // Null entries are skipped, and a null choice clears the whole group. The others are cleared
    // before the new choice is checked.
    for (Control* c : group)
        if (c && c != which) c->setChecked(false);
    if (which) which->setChecked(true);
}

}  // namespace kit
