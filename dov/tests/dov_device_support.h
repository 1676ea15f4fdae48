// What dov's device tests share: wbin records made by hand (module records with their version
// and name tags, image blocks), and the recording interface library bound as dov's I2C library.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/image/image_format.h"

namespace dovtest {

inline void putBe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// A module record: header, body bytes, then the version tag and the name tag (name bytes as
// given, padded with zeros to whole words; terminate false leaves out the terminating zero).
inline std::vector<uint8_t> moduleRecord(uint16_t moduleId, uint8_t procId, uint32_t version, uint32_t build,
                                         const std::string& name, size_t bodyBytes = 16, bool terminate = true) {
    std::string nameBytes = name;
    if (terminate) nameBytes.push_back('\0');
    while (nameBytes.size() % 4 != 0) nameBytes.push_back('\0');
    const uint32_t trailerWords = 3 + 1 + static_cast<uint32_t>(nameBytes.size() / 4);
    kolv::image::ModuleHeader header;
    header.moduleType = 1;
    header.procId = procId;
    header.moduleId = moduleId;
    header.trailerWords = static_cast<uint8_t>(trailerWords);
    header.length = static_cast<uint32_t>(bodyBytes + 4 * trailerWords);
    std::vector<uint8_t> out;
    for (uint32_t w : header.words()) putBe32(out, w);
    out.insert(out.end(), bodyBytes, 0x5A);
    putBe32(out, kolv::image::tagWord(kolv::image::TAG_VERSION, 2));
    putBe32(out, version);
    putBe32(out, build);
    putBe32(out, kolv::image::tagWord(kolv::image::TAG_NAME, static_cast<uint16_t>(nameBytes.size() / 4)));
    out.insert(out.end(), nameBytes.begin(), nameBytes.end());
    return out;
}

inline std::vector<uint8_t> imageBlock(size_t bytes) {
    kolv::image::ImageBlockHeader header;
    header.size = static_cast<uint32_t>(bytes);
    const auto head = header.encode();
    std::vector<uint8_t> out(head.begin(), head.end());
    out.insert(out.end(), bytes, 0x11);
    return out;
}

// The recording interface library (and its variant without I2cWrite) in the test folder.
inline std::string recordingLibrary(const std::string& file = "recording_iflib.so") {
    const char* dir = std::getenv("KOLV_TEST_DIR");
    return std::string(dir ? dir : ".") + "/recording_iflib/" + file;
}

}  // namespace dovtest
