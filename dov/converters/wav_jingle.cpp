// wav_jingle: turns a WAV file into a jingle image (wlnk text) with tevo.dal's jingle generator.
//
//   wav_jingle [-bits 8|16] [-rate <index 0..15>] <input.wav> <output.wlnk>
//
// The jingle keeps the input's channels (mono or stereo) and is sized for the largest flash the
// generator knows (16 Mbit). Without -rate the output rate nearest the input's is taken. The
// generator names its image after its input, so it runs on a link to the input in a folder of its
// own, and the image then takes the output's place. Exit codes: 0 written, 1 the input is refused
// or the image cannot be made, 64 a usage error.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dal/tevo/engines.h"
#include "dal/tevo/jingle.h"
#include "dal/tevo/library.h"

namespace {

// Checks the arguments and the WAV header, settles bits and rate, and lets the generator write the
// image into a private folder before it is renamed to the output. Refusals of the input come
// before that folder exists, so they leave nothing on disk. From then on a WorkFolder object
// records what has been made, and its destructor clears it up on whichever return is taken. The
// generator gets its inputs in a request and a global item pointer, and the item's text is what
// gets printed when it fails.
constexpr int kUsage = 64;
constexpr std::uint32_t kFlashBits = 0x1000000;
constexpr std::uint32_t kRates = 16;

int usage() {
    std::fprintf(stderr, "usage: wav_jingle [-bits 8|16] [-rate <index 0..15>] <input.wav> <output.wlnk>\n");
    return kUsage;
}

// Takes the whole text as one decimal number: "8x" and "" fail on the end pointer, and a number
// too large for long fails on errno, which strtol sets but does not clear. value is overwritten
// even on failure, so the result has to be tested first.
bool readNumber(const char* text, long low, long high, long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && value >= low && value <= high;
}

// Starts from index 0 and moves on a strictly smaller distance, so of two equally near rates the
// lower index is kept.
std::uint32_t nearestRate(std::uint32_t sampleRate) {
    std::uint32_t best = 0;
    for (std::uint32_t i = 1; i < kRates; ++i)
        if (std::fabs(tevo::jingleOutputRate(i) - sampleRate) < std::fabs(tevo::jingleOutputRate(best) - sampleRate))
            best = i;
    return best;
}

// Removes the work folder and what the generator left in it.
struct WorkFolder {
    std::string path;
    std::string link;
    std::string image;
    // rmdir works on an empty folder, so the files go first. An empty string stands for something
    // not made, or no longer to be removed.
    ~WorkFolder() {
        if (!image.empty()) std::remove(image.c_str());
        if (!link.empty()) std::remove(link.c_str());
        if (!path.empty()) ::rmdir(path.c_str());
    }
};

std::string absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    // With a null buffer getcwd allocates the result, which is why it is freed below. If it fails,
    // the path is returned unchanged, and freeing null does nothing.
    char* here = ::getcwd(nullptr, 0);
    const std::string out = here ? std::string(here) + "/" + path : path;
    std::free(here);
    return out;
}

// "a/b.wlnk" gives "a", "b.wlnk" gives ".", and "/b.wlnk" gives "/", where cutting at the slash
// would leave an empty string.
std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
    long bits = 16;
    // Stands for no -rate given. It lies outside the range readNumber accepts, so it cannot be
    // mistaken for a chosen index.
    long rate = -1;
    std::string input, output;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "-bits" || argument == "-rate") {
            if (++i >= argc) return usage();
            const bool isBits = argument == "-bits";
            long value = 0;
            // The range alone would let 9 to 15 through for -bits, so the two permitted values are
            // tested as well.
            if (!readNumber(argv[i], isBits ? 8 : 0, isBits ? 16 : kRates - 1, value) ||
                (isBits && value != 8 && value != 16)) {
                std::fprintf(stderr, "wav_jingle: %s must be %s, not <%s>\n", argument.c_str(),
                             isBits ? "8 or 16" : "a rate index from 0 to 15", argv[i]);
                return kUsage;
            }
            (isBits ? bits : rate) = value;
        } else if (argument.size() > 1 && argument[0] == '-') {
            std::fprintf(stderr, "wav_jingle: unknown option %s\n", argument.c_str());
            return usage();
        } else if (input.empty()) {
            input = argument;
        } else if (output.empty()) {
            output = argument;
        } else {
            return usage();
        }
    }
    if (input.empty() || output.empty()) return usage();

    std::FILE* file = std::fopen(input.c_str(), "rb");
    if (!file) {
        std::fprintf(stderr, "wav_jingle: cannot open %s: %s\n", input.c_str(), std::strerror(errno));
        return 1;
    }
    std::uint8_t bytes[tevo::kWavHeaderSize];
    // A file shorter than the header is refused through this flag, because part of the buffer
    // would then be unset when it is compared.
    const bool whole = std::fread(bytes, 1, sizeof bytes, file) == sizeof bytes;
    std::fclose(file);
    // The generator takes the samples from byte 44: only a plain PCM file has them there.
    if (!whole || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVEfmt ", 8) != 0 || bytes[20] != 1 ||
        bytes[21] != 0 || std::memcmp(bytes + 36, "data", 4) != 0) {
        std::fprintf(stderr, "wav_jingle: %s is not a plain PCM WAV file (its samples must follow a 44-byte header)\n",
                     input.c_str());
        return 1;
    }
    const tevo::WavHeader header = tevo::readWavHeader(bytes);
    if (header.numChannels < 1 || header.numChannels > 2 || (header.bitsPerSample != 8 && header.bitsPerSample != 16) ||
        header.sampleRate == 0 || header.sampleRate >= 200000) {
        std::fprintf(stderr,
                     "wav_jingle: %s has %u channels of %u bits at %u Hz; the jingle takes one or two channels of 8 or "
                     "16 bits below 200000 Hz\n",
                     input.c_str(), header.numChannels, header.bitsPerSample, header.sampleRate);
        return 1;
    }
    const bool stereo = header.numChannels == 2;
    // Applies to the default of 16 as well as to an explicit -bits 16. The reverse, 16-bit samples
    // with -bits 8, is let through.
    if (bits == 16 && header.bitsPerSample == 8) {
        std::fprintf(stderr, "wav_jingle: %s has 8-bit samples: the jingle gets 8 bits per sample\n", input.c_str());
        bits = 8;
    }
    const std::uint32_t rateIndex = rate >= 0 ? static_cast<std::uint32_t>(rate) : nearestRate(header.sampleRate);
    const double outRate = tevo::jingleOutputRate(rateIndex);
    const tevo::JingleSize size = tevo::jingleSize(header, outRate, stereo, static_cast<int>(bits), kFlashBits);
    // The same size worked out again with the largest 32-bit limit in place of the flash size. A
    // smaller count in the first result therefore means that the flash limit shortened the sound.
    const tevo::JingleSize unlimited =
        tevo::jingleSize(header, outRate, stereo, static_cast<int>(bits), std::uint32_t{0xFFFFFFFF});
    if (size.byteCount < unlimited.byteCount)
        std::fprintf(stderr, "wav_jingle: the sound is cut to %llu bytes to fit a 16 Mbit flash\n",
                     static_cast<unsigned long long>(size.byteCount));

    WorkFolder work;
    // The folder is made beside the output so that the final rename stays within one file system:
    // rename cannot move a file across two.
    std::string pattern = folderOf(absolute(output)) + "/.wav_jingle.XXXXXX";
    // mkdtemp replaces the X's in pattern with the name it chose, so the path is handed to work
    // after the call has succeeded.
    if (!::mkdtemp(pattern.data())) {
        std::fprintf(stderr, "wav_jingle: cannot make a work folder beside %s: %s\n", output.c_str(),
                     std::strerror(errno));
        return 1;
    }
    work.path = pattern;
    work.link = work.path + "/jingle.wav";
    // A relative link target is looked up from the link's own folder, not from the current one, so
    // the input's path is made absolute.
    if (::symlink(absolute(input).c_str(), work.link.c_str()) != 0) {
        std::fprintf(stderr, "wav_jingle: cannot link %s: %s\n", input.c_str(), std::strerror(errno));
        // No link was made, so the destructor has just the folder to remove.
        work.link.clear();
        return 1;
    }

    kolv::ItemRecord item{};
    // The pointer refers to a local of main, so it is set for the length of the call and reset
    // straight after. item itself stays alive for the message below.
    tevo::gJingleItem = &item;
    const tevo::JingleRequest request{work.link, kFlashBits, rateIndex, stereo, false, static_cast<int>(bits),
                                      false,     false,      true,      10.0};
    const std::int16_t result = tevo::generateJingle(request);
    tevo::gJingleItem = nullptr;
    // Recorded before the result is looked at, so that an image left by a failed run is removed
    // too; otherwise the rmdir would fail on a folder that is not empty.
    work.image = tevo::jingleFileName(work.link, stereo, static_cast<int>(bits), kFlashBits, false);
    if (result != 0) {
        std::fprintf(stderr, "wav_jingle: %s\n", item.text);
        return 1;
    }
    // rename replaces an existing output in one step, so a failure up to here leaves the earlier
    // file as it was.
    if (std::rename(work.image.c_str(), output.c_str()) != 0) {
        std::fprintf(stderr, "wav_jingle: cannot write %s: %s\n", output.c_str(), std::strerror(errno));
        return 1;
    }
    // The image now lives under the output's name, so the destructor has nothing to remove at the
    // old path.
    work.image.clear();
    std::fprintf(stderr, "wav_jingle: %s: %s %ld-bit jingle of %llu bytes at %.2f Hz (rate %u) written to %s\n",
                 input.c_str(), stereo ? "stereo" : "mono", bits, static_cast<unsigned long long>(size.byteCount),
                 outRate, rateIndex, output.c_str());
    return 0;
}
