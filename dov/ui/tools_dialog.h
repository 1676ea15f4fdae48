// The "Tools Dialog" (142): one row per prompt of a tool's template, each a label, an edit box
// holding the value entered last at that prompt position and, for a file prompt, a "..." button.
// The object lives as long as the view, so values typed for one tool come back at the next run of
// any tool in the same positions.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "dov/base/tool_template.h"
#include "platform/mfc/wnd.h"

namespace dov {

class CToolsDialog : public mfc::Wnd {
public:
    // The group box's id lies below the rows: 30 prompts take the ids from 1024 to 1143 (the
    // template's check refuses a fixed id among them).
    enum : uint32_t { IDD = 142, IDC_PARAMETERS = 1020, IDC_FIRST_ROW = 1024, kRowIds = 4 };
    // The controls of prompt i.
    static constexpr uint32_t LabelId(size_t i) { return IDC_FIRST_ROW + kRowIds * static_cast<uint32_t>(i); }
    static constexpr uint32_t EditId(size_t i) { return LabelId(i) + 1; }
    static constexpr uint32_t BrowseId(size_t i) { return LabelId(i) + 2; }

    // The longest value kept from an edit box, in bytes.
    static constexpr size_t kMaxValue = 255;

    CToolsDialog();

    // The template whose prompts the next opening shows; the values stay.
    void SetTemplate(const ToolTemplate& parsed) { template_ = parsed; }
    const ToolTemplate& Template() const { return template_; }
    // The caption of the next opening; an empty one keeps "Tools Dialog".
    std::string m_caption;
    // The value entered last at each prompt position.
    std::array<std::string, kMaxToolPrompts> m_values{};

    // The "..." of prompt i: a file dialog with the prompt's filter, its default extension and the
    // value as file name; a chosen file becomes the value and the edit's text.
    void BrowseFile(size_t i);
    // Lays out the rows for the template (doModal runs it; tests may call it after create()).
    void Arrange();

protected:
    bool onInitDialog() override;
    void onCommand(uint32_t id) override;
    void onOK() override;

private:
    ToolTemplate template_;
};

// The first line of an edit box's text, cut to at most max bytes without splitting a character.
std::string FirstLineOf(const std::string& text, size_t max);

}  // namespace dov
