// The headless kit's scripted input text: any bytes give a sorted list of well-formed actions.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/kit/headless_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int rejected = 0;
    const auto actions =
        kit::parseScriptedInput(std::string_view(reinterpret_cast<const char*>(data), size), &rejected);
    for (std::size_t i = 0; i < actions.size(); ++i) {
        if (actions[i].at < 0 || actions[i].value < 0 || actions[i].y < 0) std::abort();
        // A mouse point fits the kit's 16-bit coordinates.
        if (actions[i].kind == kit::ScriptedAction::Kind::mouse && (actions[i].value > 0x7FFF || actions[i].y > 0x7FFF))
            std::abort();
        if (i > 0 && actions[i - 1].at > actions[i].at) std::abort();
    }
    return 0;
}
