// Texts and sizes a plot plug-in hands to the host's setting and control-text services: keys and
// values of any bytes, numbers parsed from stored texts, and copies into buffers of any size,
// which must stay terminated inside the size given.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kolvane/items/plot/mem_handles.h"
#include "kolvane/items/plot/plot_host.h"
#include "platform/kit/app.h"
#include "platform/kit/headless.h"
#include "platform/kit/window.h"

namespace {

// Takes a text of up to 255 bytes (its length byte first) from the input.
std::string take(const std::uint8_t*& data, std::size_t& size) {
    if (size == 0) return {};
    std::size_t n = std::min<std::size_t>(*data, size - 1);
    std::string text(reinterpret_cast<const char*>(data + 1), n);
    data += n + 1;
    size -= n + 1;
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kit::App app(kit::makeHeadlessBackend());
    kit::WindowDef def;
    def.rect = kit::Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{200}, kit::Height{100});
    kit::Window* page = app.createWindow(def, app.taskWindow(), [](kit::Window&, kit::Event&) { return 0L; });
    if (page == nullptr) return 0;
    {
        auto instance = std::make_unique<kolv::PlotPluginInstance>(nullptr, nullptr, "F");
        kolv::APPCallBlock block;
        kolv::initCallBlock(&block);
        const kolv::APPHostServices& s = block.services;
        const kolv::Handle h = instance->handle();
        instance->openDialog(page);  // no plug-in to build it: an empty page
        while (size > 0) {
            const std::uint8_t op = *data++;
            --size;
            const std::string key = take(data, size);
            const std::string value = take(data, size);
            const std::int16_t bufferSize = static_cast<std::int16_t>(static_cast<std::int8_t>(op & 0xF8));
            switch (op & 7) {
                case 0: s.putSettingString(h, key.c_str(), value.c_str()); break;
                case 1: {
                    std::int32_t v;
                    s.getSettingLong(h, key.c_str(), &v);
                    break;
                }
                case 2: {
                    double v;
                    s.getSettingDouble(h, key.c_str(), &v);
                    break;
                }
                case 3: {
                    std::uint16_t v;
                    s.getSettingBool(h, key.c_str(), &v);
                    char* text = nullptr;
                    s.getSettingString(h, key.c_str(), &text);
                    if (text != nullptr && std::strlen(text) == 0) std::abort();  // empty values are not kept
                    break;
                }
                case 4: s.putSettingDouble(h, key.c_str(), static_cast<double>(value.size()) / 3.0); break;
                case 5: {
                    // A control's text copied into a buffer of the size given.
                    if (page->control(1) == nullptr) {
                        kit::ControlDef c;
                        c.type = kit::ControlType::staticText;
                        c.id = 1;
                        page->createControl(c);
                    }
                    page->control(1)->setTitle(value);
                    const std::size_t room = static_cast<std::size_t>(bufferSize > 0 ? bufferSize : 0);
                    std::vector<char> buffer(room + 8, 'x');
                    const std::int16_t r = s.getControlText(h, 1, buffer.data(), bufferSize);
                    if ((r == 0) != (bufferSize >= 1)) std::abort();
                    if (r == 0 && std::memchr(buffer.data(), 0, room) == nullptr) std::abort();
                    for (std::size_t i = room; i < buffer.size(); ++i)
                        if (buffer[i] != 'x') std::abort();
                    break;
                }
                default: s.putSettingLong(h, key.c_str(), static_cast<std::int32_t>(value.size())); break;
            }
        }
        instance->closeDialog();
        // Everything kept has a non-empty key.
        if (kolv::PluginSettingList* list = instance->settings())
            for (const auto& pair : list->pairs())
                if (pair.key.empty()) std::abort();
    }
    page->destroy();
    if (kolv::gMemHandleTable.inUse() != 0) std::abort();
    return 0;
}
