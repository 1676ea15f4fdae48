// Any bytes as the WAV file of a tevo.dal jingle, generated for the smallest flash as mono 8-bit at
// the top rate, in a scratch folder made once at start (removed at exit). A job either refuses the
// file and leaves no output, or writes an image whose data holds the bytes its header announces.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "dal/tevo/engines.h"
#include "dal/tevo/frame.h"

namespace {

std::string gScratch;

void removeScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(gScratch, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/tevo-wav-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    gScratch = pattern;
    std::atexit(removeScratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string wav = gScratch + "/in.wav";
    std::ofstream(wav, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    kolv::ItemRecord item{};
    tevo::gJingleItem = &item;
    tevo::JingleRequest request{wav, 0x40000, 0, false, true, 8, true, false, false, 10.0};
    const std::int16_t code = tevo::generateJingle(request);
    tevo::gJingleItem = nullptr;

    const std::string image = gScratch + "/in_mono_8b_F0.25Mbit.wlnk";
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(gScratch)) {
        (void)entry;
        ++files;
    }
    if (code != 0) {
        if (files != 1) std::abort();  // the input alone
    } else {
        std::ifstream in(image, std::ios::binary);
        std::string header, magic, version, sizeLine;
        std::getline(in, header);
        std::getline(in, magic);
        std::getline(in, version);
        std::getline(in, sizeLine);
        if (magic != "51444c4d\r" || sizeLine.size() != 9) std::abort();
        const unsigned long byteCount = std::stoul(sizeLine.substr(0, 6), nullptr, 16);
        std::size_t lines = 0;
        for (std::string line; std::getline(in, line);) ++lines;
        if (lines != byteCount / 4 + 1) std::abort();
    }
    std::error_code ignored;
    for (const char* name : {"/in_mono_8b_F0.25Mbit.wlnk", "/in_mono_8b_F0.25Mbit_ctrl.txt"})
        std::filesystem::remove(gScratch + name, ignored);
    return 0;
}
