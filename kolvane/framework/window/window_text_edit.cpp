// The in-place text edit of a window: one kit edit control over the edited object, an optional
// browse button that picks a file through the kit's open dialog, and the keys that end the edit.
#include <filesystem>
#include <string>

#include "kolvane/framework/window/window_obj.h"
#include "platform/kit/app.h"

namespace kolv {

namespace {

// The folder part of an edited text (up to its last separator, at most 255 characters); the
// current folder when the text names none.
std::string folderOfText(const std::string& text) {
    const auto cut = text.find_last_of("\\/");
    if (cut != std::string::npos && cut > 0 && cut < 256) {
        std::string folder = text.substr(0, cut);
        for (char& c : folder)
            if (c == '\\') c = '/';
        return folder;
    }
    if (cut == 0) return "/";
    std::error_code ec;
    return std::filesystem::current_path(ec).string();
}

}  // namespace

bool WindowObj::isEditingText() const { return textEdit_ != nullptr; }

kit::Control* WindowObj::getTextEdit() const { return textEdit_; }

std::uint16_t WindowObj::beginTextEdit(kit::Window* window, const kit::Rect* rect, const std::string& text,
                                       BaseObj* owner, bool browseButton) {
    if (textEdit_) endTextEdit(false);
    if (!window) window = window_;
    if (!rect || !owner || !window) return 0;
    clearSelection(0, 0);
    kit::Rect area = *rect;
    if (browseButton) area.right = kit::Rect::clamp16(area.right - kBrowseButtonWidth);

    kit::ControlDef def;
    def.type = kit::ControlType::edit;
    def.id = kInPlaceEditId;
    def.rect = area;
    def.font = owner->createFont();
    textEdit_ = window->createControl(def);
    if (!textEdit_) return 0;
    textEditOwner_ = owner;
    textEdit_->setTextLimit(kInPlaceEditLimit);
    textEdit_->setColors({{kit::ColorComponent::background, owner->getBackgroundColor()}});
    textEdit_->setText(text);
    textEdit_->selectAll();
    textEdit_->setFocus();
    if (browseButton) {
        kit::ControlDef button;
        button.type = kit::ControlType::pushButton;
        button.id = kBrowseButtonId;
        button.rect = kit::Rect::make(kit::Top{area.top}, kit::Left{area.right}, kit::Bottom{area.bottom},
                                      kit::Right{area.right + kBrowseButtonWidth});
        button.title = "...";
        browseButton_ = window->createControl(button);
    }
    updateMenus();
    return 1;
}

void WindowObj::discardTextEdit() {
    kit::Control* edit = textEdit_;
    kit::Control* button = browseButton_;
    textEdit_ = nullptr;
    browseButton_ = nullptr;
    textEditOwner_ = nullptr;
    if (edit) edit->destroy();
    if (button) button->destroy();
}

void WindowObj::endTextEdit(bool accept) {
    if (!textEdit_) return;
    BaseObj* owner = textEditOwner_;
    std::string line = textEdit_->text();
    line = line.substr(0, line.find_first_of("\r\n"));
    if (line.size() > kAcceptedTextLength) line.resize(kAcceptedTextLength);
    // The edit is gone before the owner hears of it, so that the owner may start another one.
    discardTextEdit();
    if (owner) {
        if (accept) owner->textEditAccepted(line.c_str());
        owner->textEditCancelled();
    }
    updateMenus();
}

void WindowObj::onKey(std::int32_t character) {
    if (character == kit::key::enter) {
        endTextEdit(true);
    } else if (character == kit::key::escape) {
        endTextEdit(false);
        clearSelection(0, 0);
    }
}

void WindowObj::onControl(std::int32_t id, const kit::ControlEvent& data) {
    if (id != kBrowseButtonId || !textEdit_ || data.action != kit::ControlAction::activated) return;
    kit::App* app = kit::App::current();
    if (!app) return;
    kit::FileSpec start;
    start.dir = folderOfText(textEdit_->text());
    const std::optional<kit::FileSpec> chosen = app->openFileDialog("Select any file:", start);
    // The dialog runs its own events: the edit may have ended meanwhile.
    if (!chosen || !textEdit_) return;
    textEdit_->setText(chosen->path());
    textEdit_->selectAll();
    endTextEdit(true);
}

}  // namespace kolv
