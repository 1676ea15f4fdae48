// Reading the older saved format and the old-name table.
#include "dov/model/old_file.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

namespace dov {

namespace {

// Walks a byte archive from front to back with one cursor that the helpers share by reference:
// numbers and lengths give strings, strings and numbers give the records, and a separate function
// splits a box name and matches it against the table at the end. The fixed-size readers test the
// bytes left before they move the cursor, so a failed one leaves it in place. The cursor must stay
// within the data, or the subtraction of it from the size would wrap. Short input travels up as
// false and ends as a status in the result.
bool readU8(std::string_view b, size_t& at, uint32_t& v) {
    if (b.size() - at < 1) return false;
    v = static_cast<uint8_t>(b[at++]);
    return true;
}
// Low byte first: the bytes 2C 01 give 0x012C, which is 300. The cast to an unsigned byte keeps
// values from 0x80 up from being sign-extended into the upper bits.
bool readU16(std::string_view b, size_t& at, uint32_t& v) {
    if (b.size() - at < 2) return false;
    v = static_cast<uint8_t>(b[at]) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8;
    at += 2;
    return true;
}
bool readU32(std::string_view b, size_t& at, uint32_t& v) {
    if (b.size() - at < 4) return false;
    v = 0;
    // Runs from the last byte to the first because the lowest byte comes first in the data: 78 56
    // 34 12 gives 0x12345678.
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
    at += 4;
    return true;
}
// The count is compared as 64 bits before it is narrowed, so a huge count fails here instead of
// wrapping the cursor.
bool skip(std::string_view b, size_t& at, uint64_t n) {
    if (b.size() - at < n) return false;
    at += static_cast<size_t>(n);
    return true;
}

// A length prefix: kWide when the 0xFFFE marker stands in its place.
constexpr uint64_t kWide = UINT64_MAX;
// Tries the short form first and widens on an escape value: 05 is 5, FF 2C 01 is 300, and FF FF FF
// is followed by a 32-bit length. On failure the cursor may already stand behind the escape bytes,
// so callers give up rather than retry.
bool readLength(std::string_view b, size_t& at, uint64_t& length, bool allowWide) {
    uint32_t v = 0;
    if (!readU8(b, at, v)) return false;
    if (v < 0xFF) {
        length = v;
        return true;
    }
    if (!readU16(b, at, v)) return false;
    // Where the marker is not allowed, 0xFFFE falls through to the next test and counts as the
    // plain length 65534.
    if (v == 0xFFFE && allowWide) {
        length = kWide;
        return true;
    }
    if (v < 0xFFFF) {
        length = v;
        return true;
    }
    if (!readU32(b, at, v)) return false;
    length = v;
    return true;
}

// Picks the shortest of the one- to four-byte forms: 0xE9 becomes C3 A9. It does not check for
// surrogates, so the caller has to replace them first.
void appendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) out += static_cast<char>(c);
    else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

// A narrow string is copied byte for byte; a wide one has a second length after its marker,
// counted in 16-bit units. FF FE FF 02 41 00 42 00 therefore gives "AB".
bool ReadArchiveString(std::string_view bytes, size_t& at, std::string& text) {
    text.clear();
    uint64_t length = 0;
    if (!readLength(bytes, at, length, true)) return false;
    if (length != kWide) {
        // A length beyond the file is the archive's end of file, not an allocation.
        if (bytes.size() - at < length) return false;
        text.assign(bytes.substr(at, static_cast<size_t>(length)));
        at += static_cast<size_t>(length);
        return true;
    }
    if (!readLength(bytes, at, length, false)) return false;
    // Dividing the bytes left instead of doubling the length keeps the test free of overflow. Once
    // it passes, the 16-bit reads in the loop cannot run short.
    if ((bytes.size() - at) / 2 < length) return false;
    const size_t end = at + static_cast<size_t>(length) * 2;
    while (at < end) {
        uint32_t unit = 0;
        readU16(bytes, at, unit);
        // A high surrogate is joined with the unit behind it only if that is a low one and still
        // belongs to this string: D83D DE00 gives 0x1F600. Otherwise the cursor stays put and the
        // second unit is decoded by itself.
        if (unit >= 0xD800 && unit < 0xDC00 && at < end) {
            size_t next = at;
            uint32_t low = 0;
            readU16(bytes, next, low);
            if (low >= 0xDC00 && low < 0xE000) {
                at = next;
                appendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                continue;
            }
        }
        // A surrogate without its partner becomes the replacement character, so the result stays
        // valid UTF-8.
        appendUtf8(text, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
    }
    return true;
}

// Fills the result step by step, so that an early return hands back what was read up to there
// together with the status.
DovOldFile ParseDovOldFile(std::string_view b) {
    DovOldFile file;
    size_t at = 0;
    auto eof = [&] {
        file.status = DovOldFile::kEndOfFile;
        return file;
    };
    // Type and version are both read before either is judged; a wrong type in a file too short for
    // the version thus reports the end of file, with versionRead still false.
    if (!ReadArchiveString(b, at, file.type)) return eof();
    if (!readU32(b, at, file.version)) return eof();
    file.versionRead = true;
    if (file.type.find("TEVO") == std::string::npos) {
        file.status = DovOldFile::kBadType;
        return file;
    }
    if (file.version != 19) {
        file.status = DovOldFile::kBadVersion;
        return file;
    }
    for (;;) {
        DovCreateRecord r;
        if (!readU32(b, at, r.moduleId) || !readU32(b, at, r.instance)) return eof();
        // Module id 0xFFFF is a marker without a parameter behind it: with instance 0xEEEE the
        // list goes on, with another instance it ends.
        if (r.moduleId == 0xFFFF) {
            if (r.instance == 0xEEEE) continue;
            break;
        }
        if (!readU32(b, at, r.parameter)) return eof();
        file.creates.push_back(r);
    }
    for (;;) {
        DovBoxRecord box;
        if (!ReadArchiveString(b, at, box.name)) return eof();
        if (!readU32(b, at, box.parameter)) return eof();
        // The end box still carries its parameter, which is read before this test; the box itself
        // is not stored.
        if (box.name == "end") break;
        if (!box.name.empty()) {
            uint32_t x = 0, y = 0;
            // If the fixed part is cut short, the box is kept with its name and parameter but
            // stays unplaced, and its corner remains 0, 0.
            if (!readU32(b, at, x) || !readU32(b, at, y) || !skip(b, at, 8) || !readU32(b, at, box.inputCount)) {
                file.boxes.push_back(std::move(box));
                file.boxes.back().placed = false;
                return eof();
            }
            box.x = static_cast<int32_t>(x);
            box.y = static_cast<int32_t>(y);
            box.placed = true;
            // The count cannot promise more records than the bytes left hold.
            const bool fits = (b.size() - at) / 28 >= box.inputCount;
            // With 100 bytes left and a count of 5, 100 / 28 gives 3: three records are read, the
            // box is stored with its count still 5, and the end of file is reported.
            const uint32_t readable = fits ? box.inputCount : static_cast<uint32_t>((b.size() - at) / 28);
            box.inputs.reserve(readable);
            for (uint32_t i = 0; i < readable; ++i) {
                DovInputRecord in;
                // Each record is 28 bytes: 16 passed over, then three numbers. The results need no
                // test because the number of records was cut to the bytes left.
                skip(b, at, 16);
                readU32(b, at, in.moduleId);
                readU32(b, at, in.instance);
                readU32(b, at, in.channel);
                box.inputs.push_back(in);
            }
            file.boxes.push_back(std::move(box));
            if (!fits) return eof();
            uint32_t extras = 0;
            // These 16-byte records are passed over; the division bounds their number before the
            // multiplication moves the cursor.
            if (!readU32(b, at, extras) || (b.size() - at) / 16 < extras) return eof();
            at += static_cast<size_t>(extras) * 16;
        } else {
            file.boxes.push_back(std::move(box));
        }
        // A string and a number close a box of either kind, and the string "end" here finishes the
        // list just as a box of that name does.
        std::string closing;
        uint32_t value = 0;
        if (!ReadArchiveString(b, at, closing) || !readU32(b, at, value)) return eof();
        if (closing == "end") break;
    }
    return file;
}

// First derives module part and instance from the text, then lets the table overrule them.
DovBoxName SplitDovBoxName(const std::string& name) {
    DovBoxName out;
    const size_t blank = name.find(' ');
    for (char c : name.substr(0, blank))
        if (c != '.') out.modulePart += c;
    std::string instanceText = "1";
    if (blank != std::string::npos && name.size() > 1) {
        // The search starts behind the first character and may hit a digit of the first word; the
        // cut then moves on to the next word. "MIX2 3" gives "2 3", then " 3", and so instance 3.
        const size_t digit = name.find_first_of("0123456789", 1);
        if (digit != std::string::npos) {
            instanceText = name.substr(digit);
            const size_t cut = instanceText.find(' ', 1);
            if (cut != std::string::npos) instanceText = instanceText.substr(cut);
        }
    }
    size_t i = 0;
    while (i < instanceText.size() && instanceText[i] == ' ') ++i;
    // The value is capped after every digit, so the 64-bit product cannot overflow however long
    // the digit run is.
    int64_t value = 0;
    for (; i < instanceText.size() && std::isdigit(static_cast<unsigned char>(instanceText[i])); ++i)
        value = std::min<int64_t>(value * 10 + (instanceText[i] - '0'), INT32_MAX);
    out.instance = static_cast<int32_t>(value);
    // The row with module id 0 ends the search before its empty name is compared.
    for (const DovOldName* row = kDovOldNames; row->moduleId != 0; ++row) {
        // A match on the whole name also replaces the instance: "ADC 2R" was parsed as 2, but its
        // row says 1. "I2S IN2 3" gives module 0x103, channel offset 2, instance 2.
        if (name == row->name) {
            out.moduleId = row->moduleId;
            out.channelOffset = row->channelOffset;
            out.instance = static_cast<int32_t>(row->instance);
            break;
        }
        if (out.modulePart == row->name) {
            out.moduleId = row->moduleId;
            out.channelOffset = row->channelOffset;
            break;
        }
    }
    return out;
}

// clang-format off
const DovOldName kDovOldNames[] = {
    {"ADC 1L", 0x100, 0, 1}, {"ADC 1R", 0x100, 0, 1}, {"ADC 2L", 0x100, 0, 1},
    {"ADC 2R", 0x100, 0, 1}, {"ADC 3L", 0x100, 0, 1}, {"ADC 3R", 0x100, 0, 1},
    {"I2S IN1 1", 0x103, 0, 1}, {"I2S IN1 2", 0x103, 1, 1}, {"I2S IN1 3", 0x103, 2, 1}, {"I2S IN1 4", 0x103, 3, 1},
    {"I2S IN1 5", 0x103, 4, 1}, {"I2S IN1 6", 0x103, 5, 1}, {"I2S IN1 7", 0x103, 6, 1}, {"I2S IN1 8", 0x103, 7, 1},
    {"I2S IN1 RSMX", 0x103, 0, 1},
    {"I2S IN2 1", 0x103, 0, 2}, {"I2S IN2 2", 0x103, 1, 2}, {"I2S IN2 3", 0x103, 2, 2}, {"I2S IN2 4", 0x103, 3, 2},
    {"I2S IN2 5", 0x103, 4, 2}, {"I2S IN2 6", 0x103, 5, 2}, {"I2S IN2 7", 0x103, 6, 2}, {"I2S IN2 8", 0x103, 7, 2},
    {"I2S IN2 RSMX", 0x103, 0, 2},
    {"I2S IN3 1", 0x103, 0, 3}, {"I2S IN3 2", 0x103, 1, 3}, {"I2S IN3 3", 0x103, 2, 3}, {"I2S IN3 4", 0x103, 3, 3},
    {"I2S IN3 5", 0x103, 4, 3}, {"I2S IN3 6", 0x103, 5, 3}, {"I2S IN3 7", 0x103, 6, 3}, {"I2S IN3 8", 0x103, 7, 3},
    {"I2S IN3 RSMX", 0x103, 0, 3},
    {"SPDIF RX1L", 0x105, 0, 1}, {"SPDIF RX1R", 0x105, 1, 1}, {"SPDIF RX1 RSMX", 0x105, 0, 1},
    {"SPDIF RX2L", 0x105, 0, 2}, {"SPDIF RX2R", 0x105, 1, 2}, {"SPDIF RX2 RSMX", 0x105, 0, 2},
    {"MAIN OUT1", 0x101, 0, 1}, {"MAIN OUT2", 0x101, 1, 1}, {"MAIN OUT3", 0x101, 2, 1}, {"MAIN OUT4", 0x101, 3, 1},
    {"MAIN OUT5", 0x101, 4, 1}, {"MAIN OUT6", 0x101, 5, 1}, {"MAIN OUT7", 0x101, 6, 1}, {"MAIN OUT8", 0x101, 7, 1},
    {"MAIN OUT RSMX", 0x101, 0, 1},
    {"SPDIF TX1L", 0x106, 0, 1}, {"SPDIF TX1R", 0x106, 1, 1}, {"SPDIF TX1 RSMX", 0x106, 0, 1},
    {"SPDIF TX2L", 0x106, 0, 2}, {"SPDIF TX2R", 0x106, 1, 2}, {"SPDIF TX2 RSMX", 0x106, 0, 2},
    {"SPDIF TX3L", 0x106, 0, 3}, {"SPDIF TX3R", 0x106, 1, 3}, {"SPDIF TX3 RSMX", 0x106, 0, 3},
    {"I2S OUT1 1", 0x104, 0, 1}, {"I2S OUT1 2", 0x104, 1, 1}, {"I2S OUT1 3", 0x104, 2, 1}, {"I2S OUT1 4", 0x104, 3, 1},
    {"I2S OUT1 5", 0x104, 4, 1}, {"I2S OUT1 6", 0x104, 5, 1}, {"I2S OUT1 7", 0x104, 6, 1}, {"I2S OUT1 8", 0x104, 7, 1},
    {"I2S OUT1 RSMX", 0x104, 0, 1},
    {"I2S OUT2 1", 0x104, 0, 2}, {"I2S OUT2 2", 0x104, 1, 2}, {"I2S OUT2 3", 0x104, 2, 2}, {"I2S OUT2 4", 0x104, 3, 2},
    {"I2S OUT2 5", 0x104, 4, 2}, {"I2S OUT2 6", 0x104, 5, 2}, {"I2S OUT2 7", 0x104, 6, 2}, {"I2S OUT2 8", 0x104, 7, 2},
    {"I2S OUT2 RSMX", 0x104, 0, 2},
    {"", 0, 0, 0},
};
// clang-format on

}  // namespace dov
