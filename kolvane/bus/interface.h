// The bus interface every adapter kind implements and the dummy interface used while offline. The
// kinds are the table of kolv/interface_kinds.h; their objects live with the bus's state (bus_state.h).
#pragma once

#include <cstdint>
#include <random>

#include "kolv/error_codes.h"
#include "kolv/interface_kinds.h"

namespace kolv {

// Transfers with this mode bit (an item's access flag) report success whatever the adapter did.
inline constexpr std::uint32_t kModeIgnoreErrors = 0x10000;

// One I2C adapter. Transfers take the device address in its 7-bit form and caller-owned buffers;
// every operation answers a 16-bit error code (0 success) unless said otherwise.
class Interface {
public:
    virtual ~Interface() = default;

    // Prepares the hardware: 0 ready, else an error code. Kolvane itself never calls it; each
    // kind prepares itself on its first transfer.
    virtual ErrorCode init() = 0;
    // Shows the kind's settings; the flag the dialog answers.
    virtual ErrorCode configure() = 0;
    virtual void lock() {}
    virtual ErrorCode read(std::uint8_t deviceAddress, std::int16_t subAddressLength, std::uint8_t* subAddress,
                           std::int16_t dataLength, std::uint8_t* data) = 0;
    virtual ErrorCode write(std::uint8_t deviceAddress, std::int16_t subAddressLength, std::uint8_t* subAddress,
                            std::int16_t dataLength, std::uint8_t* data) = 0;
    // The text of the last error: at most size characters, terminated at buffer[size], so the
    // buffer holds size + 1 bytes.
    virtual void getErrorText(char* buffer, std::int16_t size) = 0;
    // The mode bits of the running transfer (the item's access flags), 0 between transfers.
    virtual std::uint32_t setMode(std::uint32_t mode) {
        mode_ = mode;
        return mode_;
    }
    virtual void unlock() {}

    std::uint32_t mode() const { return mode_; }

protected:
    // Copies text as getErrorText promises: at most size characters, terminator at buffer[size].
    static void copyErrorText(const char* text, char* buffer, std::int16_t size);

private:
    std::uint32_t mode_ = 0;
};

// Touches no hardware: reads give pseudo-random bytes, writes vanish, nothing fails.
class I2CDummy final : public Interface {
public:
    ErrorCode init() override { return ERR_NONE; }
    ErrorCode configure() override { return ERR_NONE; }
    ErrorCode read(std::uint8_t deviceAddress, std::int16_t subAddressLength, std::uint8_t* subAddress,
                   std::int16_t dataLength, std::uint8_t* data) override;
    ErrorCode write(std::uint8_t deviceAddress, std::int16_t subAddressLength, std::uint8_t* subAddress,
                    std::int16_t dataLength, std::uint8_t* data) override;
    void getErrorText(char* buffer, std::int16_t size) override;

private:
    std::minstd_rand random_;
};

}  // namespace kolv
