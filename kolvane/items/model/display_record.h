// The watch item's record as the data and display libraries see it: the data-library ItemRecord
// followed by the display part, the tags of the display states and the range heads of the states
// that narrow the keyboard's step range. No GUI type here: the display library adds its states'
// kit objects on its side.
#pragma once

#include <cstdint>

#include "kolv/data_library.h"
#include "kolv/fourcc.h"
#include "kolv/plot_plugin.h"

namespace kolv {

class PlotPluginInstance;

// Number formats of an item (DisplayPart::numberFormat).
enum NumberFormat : std::int16_t {
    kFormatHex = 0,
    kFormatDecimal = 1,
    kFormatFixpoint = 2,
    kFormatFloat = 3,
    kFormatAll = 4,
};

// The display library's part of the record, in its fixed order; defaults of a new item.
struct DisplayPart {
    std::int32_t fontAscent = 10;      // baseline offset of a line's texts
    std::uint16_t inListLayout = 1;    // 1: a row of the list view; 0: graphic view
    std::uint16_t nameShown = 1;       // the name takes the first line
    std::uint16_t activeBoxShown = 1;  // the rightmost 20 pixels hold the active box
    std::int16_t numberFormat = kFormatAll;
    std::uint16_t writeableShown = 1;  // copy of writeable taken when the frame is set
    std::int16_t nLines = 1;           // lines the display needs (-n: n lines below the name)
    std::int16_t listFontSize = 10;
    std::int16_t lineHeight = 19;        // at least 19
    std::uint16_t ownToplineShown = 0;   // lines scrolled out at the top
    std::int16_t valueOffset = 0;        // where the value area begins in the row
    std::int16_t labelIndent = 0;        // where the name begins in the row
    std::uint16_t controlsAlwaysOn = 0;  // neverDisableCtrls
    std::int16_t columns = 2;
    std::int16_t length = 90;
    std::int16_t height = 18;
    std::int16_t plotPoints = 512;
    std::uint8_t liveScroll = 1;
    std::uint8_t bit = 0;
    std::uint16_t colorIsDefault = 1;
    std::uint16_t showPlotValue = 1;
    std::uint32_t color = 0x05FF00FF;        // kit colour word 0xTTRRGGBB
    std::uint32_t secondColor = 0x00FFFFFF;  // 0x00FFFFFF: none
    double minimum = 0;
    double maximum = 0;
    std::int32_t labelCount = 0;
    ItemLabel* labels = nullptr;  // calloc'd array of labelCount entries
    char* minimumText = nullptr;
    char* maximumText = nullptr;
    std::int32_t displayElement = -1;  // element a click or key addresses; -1 none
    char displayStateTag[4] = {'N', 'o', 'n', 'e'};
    void* displayState = nullptr;  // the kind's state record, owned by the display library
    APPCallBlock* plotCallBlock = nullptr;
    PlotPluginInstance* plotPlugin = nullptr;
};

// The block embedded in every watch item: libraries receive &item, the display library the whole.
struct WatchRecord {
    ItemRecord item{};
    DisplayPart display;
};

// Tags of the display states (the state record's first word).
inline constexpr std::uint32_t kStateDump = 0x61727279;        // "arry"
inline constexpr std::uint32_t kStatePicture = 0x70696374;     // "pict"
inline constexpr std::uint32_t kStatePlot = 0x706C746D;        // "pltm"
inline constexpr std::uint32_t kStateBitDisplay = 0x6269746D;  // "bitm"
inline constexpr std::uint32_t kStateScrollbar = 0x7362726D;   // "sbrm"
inline constexpr std::uint32_t kStateButton = 0x10101112;
inline constexpr std::uint32_t kStatePopupMenu = 0x656E756D;    // "enum"
inline constexpr std::uint32_t kStateRadio = 0x62746E66;        // "btnf"
inline constexpr std::uint32_t kStateCheckBoxes = 0x6269746C;   // "bitl"
inline constexpr std::uint32_t kStateGroupBox = 0x67727062;     // "grpb"
inline constexpr std::uint32_t kStateBitCheckbox = 0x62697463;  // "bitc"

// The first fields of every display state.
struct DisplayStateHead {
    std::uint32_t tag;
};

// The first fields of the Pop-up Menu and Radio Buttons states: how many entries they offer.
struct ChoiceStateHead {
    std::uint32_t tag;
    std::int32_t entryCount;
};

// The first fields of the Scrollbar state: the bar's own range.
struct ScrollStateHead {
    std::uint32_t tag;
    std::int32_t scrollMinimum;
    std::int32_t scrollMaximum;
};

// The record's element layout, checked: bytes per element (8 for doubles, 4 for floats and
// enumerations) and the number of elements the item shows. An array (bit 6, toField not 0 and
// different from fromField) has toField - fromField + 1 elements; anything else one.
std::uint32_t elementCount(const ItemRecord& record);

}  // namespace kolv
