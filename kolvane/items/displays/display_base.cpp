// What every display kind shares: the state-tag helpers and the native controls' colours.
#include "kolvane/items/displays/display_base.h"

#include <cstring>

namespace kolv {

// Holds the default control colours and the small helpers that write and compare state tags and
// hand back edit rectangles.
const std::vector<kit::ControlColor> gControlColors = {
    {kit::ColorComponent::background, kListBackground},
    {kit::ColorComponent::foreground, kit::colors::black},
};

// Stored high byte first, so 0x41424344 reads "ABCD" whatever the machine's byte order.
void setStateTag(WatchRecord* record, std::uint32_t tag) {
    char* t = record->display.displayStateTag;
    t[0] = static_cast<char>(tag >> 24);
    t[1] = static_cast<char>(tag >> 16);
    t[2] = static_cast<char>(tag >> 8);
    t[3] = static_cast<char>(tag);
}

void returnEditField(std::int16_t event, const kit::Rect& local, kit::Rect* rect) {
    if ((event == DPY_EV_EDIT_FIELD || event == DPY_EV_CLICK) && rect != nullptr && local != *rect) *rect = local;
}

// Compares four bytes only, since the stored tag has no terminator.
bool hasStateTag(const WatchRecord* record, const char (&text)[5]) {
    return std::memcmp(record->display.displayStateTag, text, 4) == 0;
}

}  // namespace kolv
