// What the transfer callbacks, the host callback and interface libraries hand to the I2C log:
// the sink the log window implements, the sink in use, and the message procedure that interface
// libraries receive.
#pragma once

#include <cstdint>

namespace kolv {

// Flags of a log line.
inline constexpr std::uint16_t kLogLineError = 4;    // the transfer failed (shown red)
inline constexpr std::uint16_t kLogLineOffline = 8;  // logged while offline (shown in italics)

// The I2C log as its feeders see it. All calls come from the GUI thread.
class I2CLogSink {
public:
    virtual ~I2CLogSink() = default;

    // One transfer as I2C command lines (nothing in wini mode). The first line emitted while
    // busState().currentLogComment is set and comments are shown carries it as its comment, and clears it.
    virtual void logTransfer(std::uint8_t deviceAddress, std::int16_t subAddressLength, const std::uint8_t* subAddress,
                             std::int16_t dataLength, const std::uint8_t* data, bool isRead, std::uint16_t flags) = 0;
    // Appends one line; either text may be null, both null adds nothing.
    virtual void addLine(const char* text, const char* comment, std::uint16_t flags) = 0;
    // Appends text to the comment of the newest line.
    virtual void appendComment(const char* text) = 0;
    // Option COMMENTS: comment texts are added and shown.
    virtual bool showsComments() const = 0;
    // Option WINI: only the data libraries' wini lines are shown.
    virtual bool winiMode() const = 0;
    // Hold the refresh per line; each beginUpdate is paired with one endUpdate, whose outermost
    // call refreshes the log once.
    virtual void beginUpdate() = 0;
    virtual void endUpdate() = 0;
};

// Adds text as a comment-only line while a log exists. Handed to interface libraries through
// I2cSetMsgProc, and used for the data libraries' comment lines.
void logMessageProc(const char* text);

}  // namespace kolv
