// The bus interface's shared parts and the dummy interface.
#include "kolvane/bus/interface.h"

#include <algorithm>
#include <cstring>

namespace kolv {

void Interface::copyErrorText(const char* text, char* buffer, std::int16_t size) {
    if (buffer == nullptr || size < 0) {
        return;
    }
    // With a text of 25 characters, a size of 10 copies 10 and both terminators fall on
    // buffer[10]; a size of 40 copies 25 and terminates at 25 and at 40, leaving the bytes between
    // as they were.
    const std::size_t count = std::min<std::size_t>(std::strlen(text), static_cast<std::size_t>(size));
    std::memcpy(buffer, text, count);
    buffer[count] = '\0';
    buffer[size] = '\0';
}

ErrorCode I2CDummy::read(std::uint8_t, std::int16_t, std::uint8_t*, std::int16_t dataLength, std::uint8_t* data) {
    // A null buffer is accepted when no bytes are asked for.
    if (dataLength > 0 && data == nullptr) {
        return ERR_INVALID_PARAMETER;
    }
    for (std::int16_t i = 0; i < dataLength; ++i) {
        data[i] = static_cast<std::uint8_t>(random_() >> 8);
    }
    return ERR_NONE;
}

ErrorCode I2CDummy::write(std::uint8_t, std::int16_t, std::uint8_t*, std::int16_t, std::uint8_t*) { return ERR_NONE; }

void I2CDummy::getErrorText(char* buffer, std::int16_t size) {
    copyErrorText("dummies don't make errors", buffer, size);
}

}  // namespace kolv
