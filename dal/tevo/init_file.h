// Init files of type 19: loading a file of I2C transfer lines, waits and includes into the device,
// and saving the register table as such a file.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "dal/tevo/library.h"

namespace tevo {

// Lines and tokens of an init file.
inline constexpr std::size_t kInitLineLimit = 255;
inline constexpr std::size_t kInitTokenLimit = 254;
// Includes nest at most this deep.
inline constexpr int kIncludeDepthLimit = 32;
// Bytes a read line reads at most.
inline constexpr int kInitReadLimit = 12;

// One transfer line as the scanner reads it: "<" opens the write part and a second "<" the read
// part; blanks, tabs and line ends end a token; ">" ends the token and closes the line; "/", "!"
// and "#" end the token and the scan without closing it.
struct TransferLine {
    bool closed = false;              // ended by ">": only a closed line is performed
    bool readPart = false;            // a second "<" was seen
    int readSeparators = 0;           // separators of the read part: each counts one read byte
    std::vector<std::uint8_t> bytes;  // the write part's tokens, read as hexadecimal numbers
    bool tokenTooLong = false;        // a token exceeded kInitTokenLimit characters
};
TransferLine scanTransferLine(std::string_view line);

}  // namespace tevo
