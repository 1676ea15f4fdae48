// The jingle generator of the settings row (type 255): a WAV file turned into a wlnk image of the
// jingle for the chosen flash and sample format, with an optional listing of the written samples.
#pragma once

#include <cstdint>
#include <string>

namespace tevo {

// The four header fields the generator uses; the samples start at byte 44.
struct WavHeader {
    std::uint16_t numChannels = 0;    // offset 22
    std::uint32_t sampleRate = 0;     // offset 24
    std::uint16_t bitsPerSample = 0;  // offset 34
    std::uint32_t dataSize = 0;       // offset 40: bytes of sample data
};
inline constexpr std::size_t kWavHeaderSize = 44;
// The fields of a 44-byte header (no tag is checked).
WavHeader readWavHeader(const std::uint8_t* bytes);

// The output rate of a rate index (0 to 15): 81 MHz / 1664 divided by index + 1.
double jingleOutputRate(std::uint32_t rateIndex);

// The output file names: the path without the extension of its file name, then the format and
// flash size ("_stereo_16b_F2Mbit"), then ".wlnk" or "_ctrl.txt".
std::string jingleBaseName(const std::string& inputPath);
std::string jingleFileName(const std::string& inputPath, bool stereo, int outBits, std::uint32_t flashBits,
                           bool controlFile);

// The image's byte count for the input, and its frames.
struct JingleSize {
    std::uint64_t byteCount;
    std::uint64_t frames;
};
JingleSize jingleSize(const WavHeader& header, double outRate, bool stereo, int outBits, std::uint32_t flashBits);

}  // namespace tevo
