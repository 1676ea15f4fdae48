// The value frame and the right-aligned value text of an item's first row.
#include "kolvane/items/displays/value_line.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "kolvane/items/displays/display_base.h"
#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/model/value_text.h"

namespace kolv::DisplayValue {
namespace {

// Paints the value area of an item's first row and builds the text shown there. drawValueText
// measures its text first, then has drawValueFrame clear the area and place an invalid value's
// message left of that text, and draws the text last, on top. With no text, only the frame is
// painted. Both save the drawable's tools on entry and put them back, so a caller's font and
// colours survive. valueLineText stands apart: it only turns element 0 into a string, chosen by
// value kind and number format.
bool isInvalid(const WatchRecord* r) { return (r->item.valueFormat & VF_INVALID) != 0; }
bool isHighlighted(const WatchRecord* r) { return (r->item.valueFormat & VF_HOST_DRAWING) != 0; }

kit::Color backgroundOf(const WatchRecord* r) {
    return isHighlighted(r) ? kit::colors::black : itemsState().displayBackground;
}

// Fills the area with the current brush when it has room.
void fill(kit::Drawable* drawable, int left, int top, int right, int bottom) {
    const kit::Rect area = kit::Rect::make(kit::Top{top}, kit::Left{left}, kit::Bottom{bottom}, kit::Right{right});
    // A text wide enough to reach past the start of the value area gives a right edge left of the
    // left one; nothing is filled then.
    if (!area.isEmpty()) drawable->drawRect(area);
}

// The record text, terminated within its 64 bytes.
std::string recordText(const WatchRecord* r) {
    // strnlen stops at ITEM_TEXT_SIZE, so a text that uses the whole field without a terminator is
    // still read within bounds.
    return std::string(r->item.text, strnlen(r->item.text, ITEM_TEXT_SIZE));
}

// Room left between the message and the value that follows it.
constexpr int kMessageGap = 8;

// Where the message starts and what of it shows, so that it ends before limit: at its usual place
// when it fits, else further left (not into the name), else cut with "...".
std::pair<int, std::string> placeMessage(kit::Drawable& drawable, std::string message, int usual, int earliest,
                                         int limit) {
    // With usual 150, earliest 90 and width 100, a limit of 260 keeps the message at 150, a limit
    // of 220 moves it to 120, and a limit of 160 starts it at 90 and cuts it.
    const int width = drawable.textWidth(message);
    if (usual + width <= limit) return {usual, std::move(message)};
    // The inner min keeps the message from moving right when its usual place already lies before
    // earliest.
    const int x = std::max(std::min(usual, limit - width), std::min(usual, earliest));
    if (x + width <= limit) return {x, std::move(message)};
    while (!message.empty() && x + drawable.textWidth(message + "...") > limit) message.pop_back();
    // When not even one character fits together with the dots, the text comes back empty and the
    // caller draws nothing.
    return {x, message.empty() ? std::string() : message + "..."};
}

}  // namespace

void drawValueFrame(kit::Drawable* drawable, const kit::Rect* rect, WatchRecord* record, int valueLeft) {
    if (drawable == nullptr || rect == nullptr || record == nullptr) return;
    const DisplayPart& d = record->display;
    if (d.inListLayout == 0) return;
    const kit::DrawTools saved = drawable->tools();
    const kit::Color background = backgroundOf(record);
    drawable->setPen(kit::Pen{1, kit::PenPattern::solid, background});
    drawable->setBrush(kit::Brush{kit::BrushPattern::solid, background});
    const int left = rect->left + d.valueOffset;
    const int bottom = rect->top + d.lineHeight - 1;
    if (!isInvalid(record)) {
        // Painting changes the record here: a valid value drops the message text left from an
        // earlier failure.
        record->item.text[0] = '\0';
        fill(drawable, left, rect->top, rect->right - 19, bottom);
    } else {
        fill(drawable, left, rect->top, rect->right, bottom);
        const std::string message = recordText(record);
        if (!message.empty()) {
            kit::Font font = drawable->font();
            font.family = "helvetica";
            font.size = static_cast<std::int16_t>(d.listFontSize - 1);
            font.style = kit::fontstyle::plain;
            drawable->setFont(font);
            drawable->setForeColor(kit::colors::red);
            // Offsets up to 140 share one message column at 150, so messages line up across rows;
            // an offset of 200 starts its message at 200.
            const int usual = d.valueOffset < 141 ? rect->left + 150 : rect->left + d.valueOffset;
            // The int maximum means nothing follows the message, so no gap is taken off; a value
            // starting at 200 gives a limit of 192.
            const int limit = valueLeft == std::numeric_limits<int>::max() ? valueLeft : valueLeft - kMessageGap;
            const auto [x, shown] =
                placeMessage(*drawable, message, usual, rect->left + d.valueOffset + kMessageGap, limit);
            if (!shown.empty()) drawable->drawText(x, rect->top + d.fontAscent + 1, shown);
        }
    }
    drawable->setTools(saved);
}

void drawValueText(kit::Drawable* drawable, const kit::Rect* rect, WatchRecord* record, const char* text,
                   kit::Color color) {
    if (drawable == nullptr || rect == nullptr || record == nullptr) return;
    const DisplayPart& d = record->display;
    if (text == nullptr || *text == '\0') {
        // The frame belongs to the first row, so it is left out once lines are scrolled out at the
        // top.
        if (d.ownToplineShown == 0) drawValueFrame(drawable, rect, record);
        return;
    }
    const kit::DrawTools saved = drawable->tools();
    kit::Font font = drawable->font();
    font.family = "courier";
    font.size = d.listFontSize;
    font.style = isInvalid(record) ? kit::fontstyle::italic : kit::fontstyle::plain;
    drawable->setFont(font);
    const kit::Color background = backgroundOf(record);
    drawable->setPen(kit::Pen{1, kit::PenPattern::solid, background});
    drawable->setBrush(kit::Brush{kit::BrushPattern::solid, background});
    // Inverted in a selected row: the text takes the row's usual background colour.
    drawable->setForeColor(isHighlighted(record) ? itemsState().displayBackground : kit::colors::black);
    // The width depends on the font, so the font must be set before this. A right edge of 300 and
    // a width of 60 give 235.
    int x = rect->right - drawable->textWidth(text) - 5;
    if (x < 0) x = 0;
    const int baseline = rect->top + d.fontAscent + 1;
    fill(drawable, rect->left + d.valueOffset, rect->top, x, rect->top + d.lineHeight - 1);
    // The frame fills the value area again and so must come before the text. It restores the tools
    // it found, which keeps the courier font and the text colour set above.
    if (d.ownToplineShown == 0) drawValueFrame(drawable, rect, record, x);
    // An item's own colour also wins over the inverted colour of a selected row.
    if (d.colorIsDefault == 0) drawable->setForeColor(color);
    drawable->drawText(x, baseline, text);
    drawable->setTools(saved);
}

std::string valueLineText(const WatchRecord* record) {
    if (record == nullptr || record->item.value == nullptr) return {};
    const std::uint32_t format = record->item.valueFormat;
    switch (valueKind(format)) {
        case VALUE_KIND_STRING:
        case VALUE_KIND_ACTION: return static_cast<const char*>(record->item.value);
        case VALUE_KIND_DOUBLE: {
            char buffer[64];
            // A very large double needs over 300 digits; snprintf cuts it to 63 characters and
            // still terminates it.
            std::snprintf(buffer, sizeof buffer, "%lf", getDouble(record, 0));
            return buffer;
        }
        case VALUE_KIND_INTEGER:
        case VALUE_KIND_ENUMERATION: {
            std::string decimal, hex, fixpoint, single;
            valueToTexts(format, getInt64(record, 0), &decimal, &hex, &fixpoint, &single);
            switch (record->display.numberFormat) {
                // Drops leading blanks. The text must hold at least one other character, because
                // substr throws when given npos.
                case kFormatDecimal: return decimal.substr(decimal.find_first_not_of(' '));
                case kFormatFixpoint: return fixpoint;
                case kFormatFloat: return single;
                default: return hex;
            }
        }
        default: return {};
    }
}

}  // namespace kolv::DisplayValue
