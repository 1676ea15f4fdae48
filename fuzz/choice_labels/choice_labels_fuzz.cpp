// Labels from documents and scripts as the native-control kinds read them: label texts and value
// texts (masks, choice values) over integer and enumeration values of any width, with any column
// count and bit. Each input makes the kind on the headless kit, sets the controls from the value,
// lets every control be clicked or every entry chosen, and releases the display; the value buffer
// is exactly the element's size, so any access beyond it is a sanitizer report.
//
// Input: kind (1 byte), format (4, little-endian), columns (1, signed), bit (1), height (1, signed),
// value (8), then the labels: lines of "text<TAB>value text" (no TAB: no value text).
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kolvane/items/displays/std_display.h"
#include "platform/kit/app.h"
#include "platform/kit/headless.h"
#include "platform/kit/simulate.h"
#include "platform/kit/window.h"

namespace {

struct Harness {
    Harness() : app(kit::makeHeadlessBackend()) {
        kit::WindowDef def;
        def.rect = kit::Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{400}, kit::Height{300});
        window = app.createWindow(def, app.taskWindow(), [this](kit::Window& w, kit::Event& e) {
            if (e.type == kit::EventType::control && record != nullptr) {
                kit::Rect r = rect;
                display.handleEvent(kind, record, kolv::DPY_EV_CONTROL, &w, &r, &e.controlEvent);
            }
            return 0L;
        });
    }
    kit::App app;
    kolv::StdDisplay display;
    kit::Window* window = nullptr;
    kolv::WatchRecord* record = nullptr;
    std::int16_t kind = 0;
    kit::Rect rect = kit::Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{300}, kit::Height{120});
};

Harness& harness() {
    static Harness* h = new Harness;
    return *h;
}

constexpr std::int16_t kKinds[] = {kolv::kKindBitDisplay, kolv::kKindScrollbar,    kolv::kKindButton,
                                   kolv::kKindPopupMenu,  kolv::kKindRadioButtons, kolv::kKindCheckBoxes,
                                   kolv::kKindGroupBox,   kolv::kKindBitCheckbox};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 17) return 0;
    Harness& h = harness();
    kolv::WatchRecord record;
    h.kind = kKinds[data[0] % (sizeof kKinds / sizeof kKinds[0])];
    std::uint32_t format;
    std::memcpy(&format, data + 1, 4);
    // Integer and enumeration values (the kinds the labels concern), of any width and count.
    format = kolv::withValueKind(format,
                                 (format & 0x10000000) != 0 ? kolv::VALUE_KIND_ENUMERATION : kolv::VALUE_KIND_INTEGER);
    format &= ~(kolv::VF_ARRAY | kolv::VF_NAMED);
    record.item.valueFormat = format;
    record.display.columns = static_cast<std::int8_t>(data[5]);
    record.display.bit = data[6];
    record.display.height = static_cast<std::int8_t>(data[7]);
    record.display.numberFormat = static_cast<std::int16_t>(data[8] % 5);
    // The element as a library allocates it: its own bytes for an integer, the index for an enumeration.
    const std::size_t bytes = kolv::valueKind(format) == kolv::VALUE_KIND_ENUMERATION
                                  ? 4
                                  : (kolv::valueBytes(format) == 0 ? 1 : kolv::valueBytes(format));
    std::vector<std::uint8_t> value(bytes);
    std::memcpy(value.data(), data + 9, bytes < 8 ? bytes : 8);
    record.item.value = value.data();

    std::vector<std::string> texts, values;
    std::vector<bool> hasValue;
    const std::string rest(reinterpret_cast<const char*>(data + 17), size - 17);
    std::size_t start = 0;
    while (start <= rest.size() && texts.size() < 80) {
        std::size_t end = rest.find('\n', start);
        if (end == std::string::npos) end = rest.size();
        const std::string line = rest.substr(start, end - start);
        const std::size_t tab = line.find('\t');
        texts.push_back(line.substr(0, tab));
        values.push_back(tab == std::string::npos ? "" : line.substr(tab + 1));
        hasValue.push_back(tab != std::string::npos);
        start = end + 1;
    }
    std::vector<kolv::ItemLabel> labels;
    for (std::size_t i = 0; i < texts.size(); ++i)
        labels.push_back({texts[i].data(), hasValue[i] ? values[i].data() : nullptr});
    record.display.labels = labels.data();
    record.display.labelCount = static_cast<std::int32_t>(labels.size());

    h.record = &record;
    const kolv::DisplayWindow where{h.window, &record};
    if (h.display.createDisplay(h.kind, &record, &where) == kolv::ERR_NONE) {
        kit::Rect r = h.rect;
        h.display.handleEvent(h.kind, &record, kolv::DPY_EV_PLACE_CONTROLS, h.window, &r, nullptr);
        std::uint8_t now = 1;
        r = h.rect;
        h.display.handleEvent(h.kind, &record, kolv::DPY_EV_VALUE_CHANGED, h.window, &r, &now);
        for (kit::Control* c : h.window->controls()) {
            kit::simulate::click(*c);
            for (int i = 0; i < c->entryCount() && i < 8; ++i) kit::simulate::select(*c, i);
            kit::simulate::scroll(*c, kit::ScrollAction::pageDown, 0);
            kit::simulate::scroll(*c, kit::ScrollAction::thumbTrack, c->scrollMax());
        }
        r = h.rect;
        h.display.handleEvent(h.kind, &record, kolv::DPY_EV_CONTROL, h.window, &r, nullptr);
    }
    h.display.releaseDisplay(h.kind, &record, 0);
    h.record = nullptr;
    h.app.processPendingEvents();
    return 0;
}
