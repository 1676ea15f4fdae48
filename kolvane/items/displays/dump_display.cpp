// The Dump kind: single values, arrays with address labels, pictures, edit fields and hit tests.
#include "kolvane/items/displays/dump_display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

#include "kolvane/items/displays/display_base.h"
#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/displays/value_line.h"
#include "kolvane/items/model/display_value.h"
#include "kolvane/items/model/value_text.h"

namespace kolv::DumpDisplay {
namespace {

// Turns a watched value into courier text, a grid of cells or an image, and maps a click back to
// the element under it. create must come first: it makes the state and the line count that drawing
// and hit tests read. draw picks the picture, single value or array path from the value format,
// while hitTest and getEditField work out the same places from the right edge, so that an edit
// field lies over its text. handleEvent joins them: a click leaves its element in displayElement,
// which a later accepted text or edit field request reads.
constexpr int kPictureLine = 19;

bool invalid(const WatchRecord* r) { return (r->item.valueFormat & VF_INVALID) != 0; }
bool highlighted(const WatchRecord* r) { return (r->item.valueFormat & VF_HOST_DRAWING) != 0; }
std::uint32_t kindOf(const WatchRecord* r) { return valueKind(r->item.valueFormat); }
bool integral(const WatchRecord* r) { return kindOf(r) == VALUE_KIND_INTEGER || kindOf(r) == VALUE_KIND_ENUMERATION; }

// Output longer than 95 characters is cut, which a large double printed with %lf can reach.
std::string printf1(const char* format, auto value) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

std::string hexText(const WatchRecord* r, std::int64_t value) {
    std::string hex;
    valueToTexts(r->item.valueFormat, value, nullptr, &hex, nullptr, nullptr);
    return hex;
}

// Bits 16 to 20 of the format give the number of fraction bits, 0 to 31. With 8 of them the value
// 384 becomes 384 / 256 and prints as 1.50000. An enumeration has no fraction and prints as
// decimal.
std::string fixpointText(const WatchRecord* r, std::int64_t value) {
    if (kindOf(r) == VALUE_KIND_ENUMERATION) return printf1("%10lld", static_cast<long long>(value));
    const unsigned bits = (r->item.valueFormat >> 16) & 0x1F;
    return printf1("%1.5lf", static_cast<double>(value) / std::ldexp(1.0, static_cast<int>(bits)));
}

// Reinterprets the low 32 bits and converts nothing: 0x3F800000 prints as 1.000000. The memcpy
// keeps this defined, where a pointer cast would break the aliasing rules.
std::string floatText(std::int64_t value) {
    const std::uint32_t word = static_cast<std::uint32_t>(value);
    float f;
    std::memcpy(&f, &word, sizeof f);
    return printf1("%f", static_cast<double>(f));
}

// Takes off the padding that %10lld puts before short numbers; a text of blanks alone becomes
// empty.
std::string trimmed(std::string text) {
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

// An element's text as the cells and the fields show it.
std::string cellText(const WatchRecord* r, std::int32_t element) {
    // The element counts from the start of the buffer, not from fromField. Doubles ignore the
    // number format.
    if (kindOf(r) == VALUE_KIND_DOUBLE) return printf1("%lf", DisplayValue::getDouble(r, element));
    const std::int64_t v = DisplayValue::getInt64(r, element);
    return trimmed(numberText(r, v, r->display.numberFormat));
}

// Stops at the limit even when the buffer has no terminator before it; a null value gives an empty
// text.
std::string recordString(const WatchRecord* r, std::size_t limit) {
    if (r->item.value == nullptr) return {};
    const char* text = static_cast<const char*>(r->item.value);
    return std::string(text, strnlen(text, limit));
}

// Clearing the whole field first and copying at most ITEM_TEXT_SIZE - 1 bytes keeps the text
// terminated and leaves nothing of a longer earlier one behind.
void setRecordText(WatchRecord* r, const std::string& text) {
    std::memset(r->item.text, 0, ITEM_TEXT_SIZE);
    std::memcpy(r->item.text, text.data(), std::min<std::size_t>(text.size(), ITEM_TEXT_SIZE - 1));
}

// Takes its edges as left, top, right, bottom, unlike kit::Rect::make, which is called with top
// first.
kit::Rect field(int left, int top, int right, int bottom) {
    return kit::Rect::make(kit::Top{top}, kit::Left{left}, kit::Bottom{bottom}, kit::Right{right});
}

// Paints with the pen and brush now set, so callers choose the background colour beforehand. An
// area whose right edge falls left of its start, as in a narrow item, is skipped.
void fill(kit::Drawable* d, int left, int top, int right, int bottom) {
    const kit::Rect r = field(left, top, right, bottom);
    if (!r.isEmpty()) d->drawRect(r);
}

int baseline(const WatchRecord* r, const kit::Rect* rect, int line) {
    return rect->top + r->display.fontAscent + 1 + line * r->display.lineHeight;
}

// Columns and cell width of an array (4 and 90 without a dump state).
void cells(const WatchRecord* r, int* columns, int* width) {
    // The tag is checked before the fields are used because displayState can hold another kind's
    // state. At least one column is returned, since hitTest and getEditField divide by it.
    const auto* s = static_cast<const DumpState*>(r->display.displayState);
    if (s != nullptr && s->tag == kStateDump) {
        *columns = std::max(1, s->columns);
        *width = s->cellWidth;
    } else {
        *columns = 4;
        *width = 90;
    }
}

// Left edge of the first cell. With right 500, four columns of 90 pixels give 500 - 90 - 5 - 270 =
// 135, the x that draw reaches for column 0. A rectangle too narrow for one cell gives 0.
int arrayBase(const kit::Rect* rect, int columns, int width) {
    if (rect->right - width - 5 < 0) return 0;
    return rect->right - width - 5 - (columns - 1) * width;
}

// The columns of all formats, in their order: hexadecimal, decimal, fixpoint. Each keeps its place
// from the right edge (the last at right - 80, the ones before 100 pixels apart), and a value area
// too narrow for all three shows the first ones that fit: a narrow item keeps its name and its
// hexadecimal field. The last column is 80 pixels wide, the others 90.
struct FormatColumns {
    int count = 0;
    int x[3] = {};
    int width(int i) const { return i == count - 1 ? 80 : 90; }
};

FormatColumns formatColumns(const kit::Rect* rect, const WatchRecord* r) {
    const int x0 = rect->right - 80;
    const int start = rect->left + r->display.valueOffset;
    FormatColumns c;
    // With right 400 the last column starts at 320, so three columns need 320 - 200 = 120. A value
    // area starting at 100 keeps all three, at 120, 220 and 320; one starting at 150 drops the
    // fixpoint column and puts hexadecimal at 220 and decimal at 320.
    c.count = 3;
    while (c.count > 1 && x0 - 100 * (c.count - 1) < start) --c.count;
    for (int i = 0; i < c.count; ++i) c.x[i] = x0 - 100 * (c.count - 1 - i);
    // Not even one column: the hexadecimal one starts after the name and is cut at the edge.
    if (c.x[0] < start) c.x[0] = start;
    return c;
}

// The last element the value buffer holds (toField, bounded by the record's elements).
std::int64_t lastElement(const WatchRecord* r) {
    // With fromField 10, toField 500 and 100 elements held, the last one is 109. A count of 0
    // gives fromField - 1, so no element passes the checks of the callers. The sum is made in 64
    // bits so that a large fromField cannot overflow.
    const ItemRecord& item = r->item;
    const std::int64_t count = elementCount(item);
    return std::min<std::int64_t>(item.toField, static_cast<std::int64_t>(item.fromField) + count - 1);
}

// Copies a picture buffer into the image: as many pixels or points as the record and the buffer's
// count say the library wrote (never what the allocation may hold beyond them); form-2 points
// outside the image are skipped.
void copyPicture(WatchRecord* r, PictureState* s) {
    // The buffer starts with a 16-bit form, and its data begins at byte 4. Without a buffer the
    // image keeps what earlier draws put there.
    auto* bytes = static_cast<const std::uint8_t*>(r->item.value);
    if (bytes == nullptr || s->image == nullptr) return;
    std::int16_t form;
    std::memcpy(&form, bytes, 2);
    if (form == 1) {
        // Form 1 is a full image, row by row with 4 bytes a pixel. The width cannot be 0 in the
        // divisions below, because create makes no image for an empty size.
        const std::size_t pixels = static_cast<std::size_t>(s->width) * s->height;
        for (std::size_t i = 0; i < pixels; ++i) {
            std::uint32_t c;
            std::memcpy(&c, bytes + 4 + i * 4, 4);
            s->image->setPixel(static_cast<int>(i % s->width), static_cast<int>(i / s->width), c & 0x00FFFFFF);
        }
    } else if (form == 2) {
        // Form 2 changes single points: 16-bit x and y, then a 32-bit colour, 8 bytes in all.
        // Other pixels keep their colour, and a count of 0 or less changes nothing.
        std::int16_t count;
        std::memcpy(&count, bytes + 2, 2);
        for (std::int16_t i = 0; i < count; ++i) {
            const std::uint8_t* point = bytes + 4 + static_cast<std::size_t>(i) * 8;
            std::int16_t x, y;
            std::uint32_t c;
            std::memcpy(&x, point, 2);
            std::memcpy(&y, point + 2, 2);
            std::memcpy(&c, point + 4, 4);
            if (x >= 0 && y >= 0 && x < s->width && y < s->height) s->image->setPixel(x, y, c & 0x00FFFFFF);
        }
    }
    // The image now holds the data, so the buffer is given up here whatever its form. The null
    // pointer makes the next draw show the image again without reading freed memory.
    std::free(r->item.value);
    r->item.value = nullptr;
}

}  // namespace

// Decides between the cell grid and the single line for create, draw, getEditField and hitTest,
// which must agree on it.
bool isArray(const WatchRecord* record) {
    const ItemRecord& item = record->item;
    return (item.valueFormat & VF_ARRAY) != 0 && item.toField != 0 && item.fromField != item.toField;
}

std::string numberText(const WatchRecord* record, std::int64_t value, std::int16_t format) {
    switch (format) {
        case kFormatDecimal: return printf1("%10lld", static_cast<long long>(value));
        case kFormatFixpoint: return fixpointText(record, value);
        case kFormatFloat:
            // An enumeration is not read as a float; it falls back to hexadecimal, as does a
            // format not named in this switch.
            if (kindOf(record) == VALUE_KIND_INTEGER) return floatText(value);
            return hexText(record, value);
        default: return hexText(record, value);
    }
}

ErrorCode create(WatchRecord* record, const DisplayWindow*) {
    DisplayPart& d = record->display;
    d.nLines = 1;
    if (kindOf(record) == VALUE_KIND_PICTURE) {
        const std::uint32_t format = record->item.valueFormat;
        const std::int32_t width = static_cast<std::int32_t>(format & VF_PICTURE_WIDTH_MASK);
        const std::int32_t height =
            static_cast<std::int32_t>((format & VF_PICTURE_HEIGHT_MASK) >> VF_PICTURE_HEIGHT_SHIFT);
        auto* s = static_cast<PictureState*>(d.displayState);
        // A picture kept by the last release is used again with its image when its size still fits.
        if (s == nullptr || s->tag != kStatePicture || s->width != width || s->height != height) {
            // The old state may belong to another kind or hold an image of another size, so it is
            // freed by its own tag before the pointer is overwritten.
            freeDisplayState(record);
            s = static_cast<PictureState*>(std::calloc(1, sizeof(PictureState)));
            if (s == nullptr) return ERR_OUT_OF_MEMORY;
            s->tag = kStatePicture;
            s->width = width;
            s->height = height;
            d.displayState = s;
        }
        setStateTag(record, kStatePicture);
        // An empty size is refused only after the state is in place. Its image stays null, and
        // draw stops on that.
        if (width == 0 || height == 0) return ERR_INVALID_PARAMETER;
        if (s->image == nullptr) {
            s->image = new (std::nothrow) kit::Image(width, height);
            if (s->image == nullptr) return ERR_OUT_OF_MEMORY;
        }
        // Rounds up to whole lines of 19 pixels: a height of 100 gives (100 + 18) / 19 = 6, stored
        // as -6. Pictures and arrays store the count negated, and hitTest takes its absolute
        // value.
        d.nLines = static_cast<std::int16_t>(-((height + kPictureLine - 1) / kPictureLine));
        return ERR_NONE;
    }
    freeDisplayState(record);
    auto* s = static_cast<DumpState*>(std::calloc(1, sizeof(DumpState)));
    if (s == nullptr) return ERR_OUT_OF_MEMORY;
    s->tag = kStateDump;
    s->color = d.color;
    s->columns = 4;
    s->cellWidth = 90;
    d.displayState = s;
    setStateTag(record, kStateDump);
    if (isArray(record)) {
        // The lower bounds of one column and 30 pixels keep later divisions by either value valid.
        s->columns = std::max<std::int32_t>(1, d.columns);
        s->cellWidth = std::max<std::int32_t>(30, d.length);
        const ItemRecord& item = record->item;
        // Both ends belong to the range. A toField below fromField is itself taken as the count,
        // cut to 16 bits.
        const std::int64_t count = item.toField >= item.fromField
                                       ? static_cast<std::int64_t>(item.toField) - item.fromField + 1
                                       : static_cast<std::int16_t>(item.toField);
        // Elements 0 to 9 in four columns give (10 + 3) / 4 = 3 rows, so nLines becomes -3. The
        // cap at 32767 lets the negated count fit its 16 bits.
        const std::int64_t rows = count < 1 ? 1 : (count + s->columns - 1) / s->columns;
        d.nLines = static_cast<std::int16_t>(-std::min<std::int64_t>(rows, 32767));
    }
    return ERR_NONE;
}

void drawSingle(kit::Drawable* drawable, const kit::Rect* rect, WatchRecord* record) {
    if (drawable == nullptr || rect == nullptr || record == nullptr) return;
    const DisplayPart& d = record->display;
    const kit::DrawTools saved = drawable->tools();
    const kit::Color bg = highlighted(record) ? kit::colors::black : itemsState().displayBackground;
    const kit::Color ink = highlighted(record) ? bg : kit::colors::black;
    kit::Font font = drawable->font();
    font.family = "courier";
    font.size = d.listFontSize;
    if (invalid(record)) font.style = kit::fontstyle::italic;
    drawable->setFont(font);
    // Pen and brush both take the background colour, so the fill calls below erase old text
    // without leaving an outline.
    drawable->setPen(kit::Pen{1, kit::PenPattern::solid, bg});
    drawable->setBrush(kit::Brush{kit::BrushPattern::solid, bg});
    drawable->setForeColor(highlighted(record) ? kit::colors::white : ink);
    // Each text paints its own background: in the graphic view nothing else clears the old one.
    drawable->setBackColor(bg);
    drawable->setOpaqueText(true);
    const auto* dump = static_cast<const DumpState*>(d.displayState);
    // An own colour counts only when the state really is a dump state, as the Plot also draws its
    // value line through here. Otherwise the colour set just above is read back, white on a
    // highlighted item and black elsewhere, so this must follow setForeColor.
    const kit::Color valueColor =
        d.colorIsDefault == 0 && dump != nullptr && dump->tag == kStateDump ? dump->color : drawable->tools().foreColor;
    const int top = rect->top;
    const int base = baseline(record, rect, 0);
    const int x0 = rect->right - 80;
    const std::uint32_t kind = kindOf(record);
    // The library's message ends before the value that follows it.
    auto frame = [&](int valueLeft) {
        if (d.ownToplineShown == 0) DisplayValue::drawValueFrame(drawable, rect, record, valueLeft);
    };
    auto rightAligned = [&](const std::string& text) {
        // The text ends 5 pixels before the right edge. One too long for that starts at 0 instead
        // of a negative position.
        const int x = std::max(0, rect->right - drawable->textWidth(text) - 5);
        fill(drawable, rect->left + d.valueOffset, top, x, top + d.lineHeight - 1);
        frame(x);
        // Set after the frame, so that the frame is drawn with the plain text colour in force and
        // the value with its own.
        drawable->setForeColor(valueColor);
        drawable->drawText(x, base, text);
    };
    if (integral(record)) {
        // A number format outside the range from hexadecimal to float means that several formats
        // stand side by side.
        const bool allFormats = d.numberFormat < kFormatHex || d.numberFormat > kFormatFloat;
        const FormatColumns columns = formatColumns(rect, record);
        // Clears from the end of the name to 10 pixels before the first column. For three columns
        // that is right - 80 - 200 - 10, the same right - 290 used for a single format.
        fill(drawable, rect->left + d.valueOffset, top, allFormats ? columns.x[0] - 10 : rect->right - 290,
             top + d.lineHeight - 1);
        const std::int64_t v = DisplayValue::getInt64(record, 0);
        // An invalid value shows one text at the last column, so its frame may reach further right
        // than that of a valid value in all formats.
        frame(allFormats && !invalid(record) ? columns.x[0] : x0);
        drawable->setForeColor(valueColor);
        // The texts stay inside the item, whatever their length.
        const std::optional<kit::Rect> savedClip = drawable->clip();
        // Intersecting with the clip in force can only narrow it. The saved one, which may be no
        // clip at all, is put back after the texts.
        drawable->setClip(rect->intersected(drawable->effectiveClip()));
        if (!allFormats) {
            drawable->drawText(x0, base, numberText(record, v, d.numberFormat));
        } else if (invalid(record)) {
            drawable->drawText(x0, base, hexText(record, v));
        } else {
            const std::string texts[3] = {hexText(record, v), printf1("%10lld", static_cast<long long>(v)),
                                          fixpointText(record, v)};
            for (int i = 0; i < columns.count; ++i) drawable->drawText(columns.x[i], base, texts[i]);
        }
        drawable->setClip(savedClip);
    } else if (kind == VALUE_KIND_DOUBLE) {
        rightAligned(printf1("%lf", DisplayValue::getDouble(record, 0)));
    } else if (kind == VALUE_KIND_STRING || kind == VALUE_KIND_ACTION) {
        const std::string text = recordString(record, 255);
        // With no text to stop before, the frame gets the largest int as its limit and may use the
        // whole line.
        if (text.empty()) frame(std::numeric_limits<int>::max());
        else
            rightAligned(text);
    }
    // Font, colours and pen were changed above, so each path that reaches the drawing ends by
    // giving the caller its own tools back.
    drawable->setTools(saved);
}

void draw(kit::Drawable* drawable, const kit::Rect* rect, WatchRecord* record) {
    if (drawable == nullptr || rect == nullptr || record == nullptr) return;
    DisplayPart& d = record->display;
    if (kindOf(record) == VALUE_KIND_PICTURE) {
        if (d.ownToplineShown == 0) DisplayValue::drawValueFrame(drawable, rect, record);
        auto* s = static_cast<PictureState*>(d.displayState);
        if (s == nullptr || s->tag != kStatePicture) return;
        // Moves newly arrived data into the image and frees the buffer, so drawing a picture
        // changes the record.
        copyPicture(record, s);
        if (s->image == nullptr) return;
        int left, top;
        // Outside the list layout the image starts one line lower when the name is shown. In the
        // list, an ownToplineShown of 3 with 12-pixel lines moves its top up by 24 pixels, so that
        // the rows already passed lie above the rectangle.
        if (d.inListLayout == 0) {
            left = rect->left;
            top = rect->top + d.lineHeight * d.nameShown;
        } else {
            left = rect->left + d.labelIndent;
            top =
                d.ownToplineShown == 0 ? rect->top + d.lineHeight : rect->top - (d.ownToplineShown - 1) * d.lineHeight;
        }
        drawable->drawImage(*s->image, field(0, 0, s->width, s->height),
                            field(left, top, left + s->width, top + s->height));
        return;
    }
    if (!isArray(record)) {
        drawSingle(drawable, rect, record);
        return;
    }
    const kit::DrawTools saved = drawable->tools();
    const kit::Color bg = highlighted(record) ? kit::colors::black : itemsState().displayBackground;
    kit::Font font = drawable->font();
    font.family = "courier";
    font.size = d.listFontSize;
    if (invalid(record)) font.style = kit::fontstyle::italic;
    drawable->setFont(font);
    drawable->setPen(kit::Pen{1, kit::PenPattern::solid, bg});
    drawable->setBrush(kit::Brush{kit::BrushPattern::solid, bg});
    drawable->setForeColor(highlighted(record) ? kit::colors::white : kit::colors::black);
    int firstLine, firstRow;
    if (d.ownToplineShown == 0) {
        fill(drawable, rect->left + d.valueOffset, rect->top, rect->right, rect->top + d.lineHeight);
        firstLine = d.nameShown != 0 ? 1 : 0;
        firstRow = 0;
    } else {
        firstLine = d.ownToplineShown;
        firstRow = d.ownToplineShown - 1;
    }
    int columns, width;
    cells(record, &columns, &width);
    const std::int64_t from = record->item.fromField;
    const std::int64_t to = record->item.toField;
    const std::int64_t last = lastElement(record);
    const int labelX = (d.nameShown != 0 ? rect->left + d.labelIndent + 8 : rect->left + 5) + 20;
    // Limits both loops below to the lines the rectangle can show, with one extra for a line cut
    // at the bottom. The lower bound of 1 avoids a division by a zero line height.
    const int rowsVisible = std::max(0, (rect->bottom - rect->top) / std::max<int>(1, d.lineHeight) + 1);
    // A label is the index of the row's first element: fromField 256 with four columns labels row
    // 2 as 0x00000108. The 64-bit counters keep the sum from overflowing near the end of the
    // range.
    for (std::int64_t r = firstRow, line = firstLine; from + r * columns <= to && line <= firstLine + rowsVisible;
         ++r, ++line) {
        drawable->drawText(labelX, baseline(record, rect, static_cast<int>(line)),
                           printf1("0x%8.8x:", static_cast<unsigned>(from + r * columns)));
    }
    if (d.ownToplineShown == 0) DisplayValue::drawValueFrame(drawable, rect, record);
    const std::uint32_t kind = kindOf(record);
    // Arrays of other kinds show their labels without cells.
    if (kind == VALUE_KIND_INTEGER || kind == VALUE_KIND_DOUBLE) {
        const auto* dump = static_cast<const DumpState*>(d.displayState);
        // Changed after the labels are drawn, so that the own colour applies to the cells alone.
        if (d.colorIsDefault == 0 && dump != nullptr && dump->tag == kStateDump) drawable->setForeColor(dump->color);
        for (std::int64_t r = firstRow, line = firstLine; from + r * columns <= to && line <= firstLine + rowsVisible;
             ++r, ++line) {
            for (int j = 0; j < columns; ++j) {
                const std::int64_t e = from + r * columns + j;
                if (e > to) break;
                const int x = rect->right - 5 - (columns - j) * width;
                const int lineTop = rect->top + static_cast<int>(line) * d.lineHeight - 1;
                // The cell is erased before the test against the buffer's end, so a cell that has
                // lost its element does not keep its old text.
                fill(drawable, x, lineTop, x + width, lineTop + d.lineHeight);
                // Elements beyond what the buffer holds are left blank.
                if (e > last) continue;
                drawable->drawText(x, baseline(record, rect, static_cast<int>(line)),
                                   cellText(record, static_cast<std::int32_t>(e - from)));
            }
        }
    }
    drawable->setTools(saved);
}

ErrorCode getEditField(kit::Rect* rect, WatchRecord* record) {
    // The rectangle comes in as the value area and is overwritten with the field. Where nothing
    // can be edited, it and the record text stay as they were.
    if (rect == nullptr || record == nullptr) return ERR_NONE;
    const DisplayPart& d = record->display;
    const int top = rect->top;
    const int x0 = rect->right - 80;
    if (!isArray(record)) {
        const std::uint32_t kind = kindOf(record);
        if (integral(record)) {
            const std::int64_t v = DisplayValue::getInt64(record, 0);
            if (invalid(record)) {
                setRecordText(record, hexText(record, v));
            } else if (d.numberFormat == kFormatAll) {
                const FormatColumns columns = formatColumns(rect, record);
                // With all formats shown, the edit starts in the first column, so the text is the
                // hexadecimal one.
                setRecordText(record, hexText(record, v));
                *rect = field(columns.x[0], top, columns.x[0] + columns.width(0), top + d.lineHeight);
                return ERR_NONE;
            } else {
                setRecordText(record, trimmed(numberText(record, v, d.numberFormat)));
            }
            *rect = field(x0, top, x0 + 80, top + d.lineHeight);
        } else if (kind == VALUE_KIND_DOUBLE) {
            setRecordText(record, printf1("%lf", DisplayValue::getDouble(record, 0)));
            *rect = field(x0, top, x0 + 80, top + d.lineHeight);
        } else if (kind == VALUE_KIND_STRING) {
            // At most 63 characters are taken, and the field is twice as wide as that of a number.
            setRecordText(record, recordString(record, 63));
            *rect = field(x0 - 80, top, x0 + 80, top + d.lineHeight);
        }
        return ERR_NONE;
    }
    int columns, width;
    cells(record, &columns, &width);
    const std::int32_t e = d.displayElement;
    const std::int64_t from = record->item.fromField;
    // displayElement is -1 after a click that missed, and may lie past a buffer that has since
    // become shorter. Neither has a cell to edit.
    if (e < 0 || from + e > lastElement(record)) return ERR_NONE;
    const int base = arrayBase(rect, columns, width);
    setRecordText(record, kindOf(record) == VALUE_KIND_DOUBLE ? printf1("%lf", DisplayValue::getDouble(record, e))
                                                              : hexText(record, DisplayValue::getInt64(record, e)));
    // Element 9 in four columns lies in row 2, column 1, one line lower when the name is shown.
    // With a base of 135 and 90-pixel cells its field starts at 225.
    const int row = e / columns + (d.nameShown != 0 ? 1 : 0);
    const int left = base + width * (e % columns);
    *rect = field(left, top + row * d.lineHeight, left + width, top + (row + 1) * d.lineHeight);
    return ERR_NONE;
}

std::int32_t hitTest(kit::Point point, kit::Rect* rect, WatchRecord* record) {
    if (rect == nullptr || record == nullptr) return -1;
    const DisplayPart& d = record->display;
    const int top = rect->top;
    const int line = d.lineHeight < 1 ? 999 : (point.v - top) / d.lineHeight;
    const bool array = isArray(record);
    const int a = array ? 1 : 0;
    // An array gets one line more than nLines, because its name may take the first.
    if (line + a < 0 || line >= std::abs(d.nLines) + a) return -1;
    const int h = point.h;
    if (array) {
        int columns, width;
        cells(record, &columns, &width);
        const int base = arrayBase(rect, columns, width);
        // The last 10 pixels of the rightmost cell do not count as a hit.
        if (h < base || h >= base + columns * width - 10) return -1;
        const int column = (h - base) / width;
        // The name's line becomes row -1 and is a miss.
        const int row = line - d.nameShown;
        if (row < 0) return -1;
        // With a base of 135 and four 90-pixel columns, a click at 230 in row 2 gives column 1 and
        // element 9. The check below turns away cells that draw left blank, before their value is
        // read.
        const std::int64_t element = static_cast<std::int64_t>(columns) * row + column;
        if (record->item.fromField + element > lastElement(record)) return -1;
        const auto e = static_cast<std::int32_t>(element);
        setRecordText(record, kindOf(record) == VALUE_KIND_DOUBLE ? printf1("%lf", DisplayValue::getDouble(record, e))
                                                                  : hexText(record, DisplayValue::getInt64(record, e)));
        const int left = base + width * column;
        const int fieldTop = top + row * d.lineHeight + d.nameShown * d.lineHeight;
        *rect = field(left, fieldTop, left + width, fieldTop + d.lineHeight);
        return e;
    }
    const int x0 = rect->right - 80;
    // A single value is element 0, so a hit returns 0. The rectangle is overwritten here, which is
    // why the columns are worked out from it beforehand.
    auto hit = [&](int from, int to, const std::string& text) {
        setRecordText(record, text);
        *rect = field(from, top, to, top + d.lineHeight);
        return 0;
    };
    const std::uint32_t kind = kindOf(record);
    if (integral(record)) {
        const std::int64_t v = DisplayValue::getInt64(record, 0);
        if (invalid(record)) return x0 < h && h <= x0 + 80 ? hit(x0, x0 + 80, hexText(record, v)) : -1;
        if (d.numberFormat == kFormatAll) {
            const FormatColumns columns = formatColumns(rect, record);
            for (int i = 0; i < columns.count; ++i) {
                const int from = columns.x[i], to = from + columns.width(i);
                // The left edge is excluded and the right one included. A column at 120 takes 121
                // to 210, and the gap up to the next column at 220 is a miss.
                if (from < h && h <= to) {
                    return hit(from, to,
                               i == 0   ? hexText(record, v)
                               : i == 1 ? printf1("%10lld", static_cast<long long>(v))
                                        : fixpointText(record, v));
                }
            }
            return -1;
        }
        if (x0 < h && h <= x0 + 80) return hit(x0, x0 + 80, numberText(record, v, d.numberFormat));
        return -1;
    }
    if (kind == VALUE_KIND_DOUBLE) {
        if (x0 < h && h <= x0 + 80) return hit(x0, x0 + 80, printf1("%lf", DisplayValue::getDouble(record, 0)));
        return -1;
    }
    // An action is drawn like a string but has no case here or in getEditField, so clicking it
    // finds nothing to edit.
    if (kind == VALUE_KIND_STRING) {
        if (x0 - 80 < h && h <= x0 + 80) return hit(x0 - 80, x0 + 80, recordString(record, 63));
        return -1;
    }
    return -1;
}

std::int32_t handleEvent(WatchRecord* record, std::int16_t event, kit::Drawable* drawable, kit::Rect* local,
                         kit::Rect* rect, void* data) {
    std::int32_t result = 0;
    switch (event) {
        case DPY_EV_DRAW: draw(drawable, local, record); break;
        case DPY_EV_VALUE_CHANGED:
            // The first byte of data says whether the new value should be drawn at once.
            if (data != nullptr && *static_cast<const std::uint8_t*>(data) != 0) draw(drawable, local, record);
            break;
        case DPY_EV_EDIT_FIELD: result = getEditField(local, record); break;
        case DPY_EV_CLICK: {
            if (data == nullptr) break;
            const std::int32_t hit = hitTest(*static_cast<const kit::Point*>(data), local, record);
            // Stored for a miss too: the -1 makes a text accepted later do nothing, where an old
            // element would be overwritten.
            record->display.displayElement = hit;
            result = hit >= 0 ? DPY_RES_HANDLED | DPY_RES_EDIT : 0;
            break;
        }
        case DPY_EV_TEXT_ACCEPTED:
            if (record->display.displayElement < 0) break;
            // The write is asked for only when the text could be converted; otherwise the result
            // is 0.
            result =
                textToValue(static_cast<const char*>(data), record, true) != 0 ? DPY_RES_HANDLED | DPY_RES_WRITE : 0;
            break;
        default: break;
    }
    // Runs after every event, so local must not be null even for those that ignore it.
    returnEditField(event, *local, rect);
    return result;
}

void destroy(WatchRecord*, void* state) {
    // The image came from new and the state from calloc, so they are released differently, the
    // image first because its pointer lies in the state. The tag is read through the common head,
    // and state must not be null.
    if (static_cast<DisplayStateHead*>(state)->tag == kStatePicture) delete static_cast<PictureState*>(state)->image;
    std::free(state);
}

}  // namespace kolv::DumpDisplay
