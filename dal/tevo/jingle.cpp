// The jingle generator: WAV header, output size and names, the sample loop through the resampler
// with the fade-out, and the image and control files written whole or not at all.
#include "dal/tevo/jingle.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "dal/tevo/engines.h"
#include "dal/tevo/resampler.h"
#include "dal/tevo/safe_file.h"
#include "platform/ground/regular_file.h"
#include "platform/win/paths.h"

namespace tevo {

namespace {

constexpr double kTopOutputRate = 48677.88461538462;  // 81 000 000 / 1664
constexpr std::uint32_t kMaxInputRate = 200000;
constexpr std::size_t kNameLimit = 255;
constexpr std::uint32_t kHeaderBits = 128;  // the image's four header words
constexpr double kMonoScale = 0.49999;
constexpr std::size_t kBlockFrames = 65536;
// The tail is fed in short blocks: it is seldom needed for more than the filters' delay.
constexpr std::size_t kTailFrames = 4096;

std::uint16_t le16(const std::uint8_t* b) { return static_cast<std::uint16_t>(b[0] | b[1] << 8); }
std::uint32_t le32(const std::uint8_t* b) {
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// A sample value truncated toward zero; values beyond 32 bits (never reached by real input) are
// held at the limits instead of being undefined.
std::int32_t truncated(double v) {
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (!(v < 2147483647.0)) return INT32_MAX;
    return static_cast<std::int32_t>(v);
}

std::uint8_t hi(std::int32_t v) { return static_cast<std::uint8_t>((v >> 8) & 0xFF); }
std::uint8_t lo(std::int32_t v) { return static_cast<std::uint8_t>(v & 0xFF); }

std::int16_t refuse(ItemRecord* item, const char* format, const std::string& path, const char* shortText) {
    setItemTextWithPath(item, format, path.c_str(), shortText);
    return kolv::ERR_DAL;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// The image's data lines: four bytes a line, as lowercase hexadecimal, gathered and written a
// buffer at a time.
class ImageWriter {
public:
    explicit ImageWriter(std::FILE* out) : out_(out) {}
    ImageWriter(const ImageWriter&) = delete;
    ImageWriter& operator=(const ImageWriter&) = delete;
    ~ImageWriter() { flush(); }
    void add(std::uint8_t byte) {
        line_[count_++] = byte;
        ++total_;
        if (count_ == 4) {
            putLine(line_, 4);
            count_ = 0;
        }
    }
    // Completes the last line with "00" per missing byte, or ends a whole image with an empty line.
    void finish() {
        if (count_ == 0) {
            put("\r\n", 2);
        } else {
            for (int k = count_; k < 4; ++k) line_[k] = 0;
            putLine(line_, 4);
        }
        flush();
    }
    std::uint64_t total() const { return total_; }

private:
    void putLine(const std::uint8_t* bytes, int n) {
        static constexpr char kDigits[] = "0123456789abcdef";
        if (used_ + 10 > sizeof buffer_) flush();
        for (int k = 0; k < n; ++k) {
            buffer_[used_++] = kDigits[bytes[k] >> 4];
            buffer_[used_++] = kDigits[bytes[k] & 0xF];
        }
        buffer_[used_++] = '\r';
        buffer_[used_++] = '\n';
    }
    void put(const char* text, std::size_t n) {
        if (used_ + n > sizeof buffer_) flush();
        std::memcpy(buffer_ + used_, text, n);
        used_ += n;
    }
    void flush() {
        if (used_) std::fwrite(buffer_, 1, used_, out_);
        used_ = 0;
    }

    std::FILE* out_;
    std::uint8_t line_[4]{};
    int count_ = 0;
    std::uint64_t total_ = 0;
    char buffer_[8192];
    std::size_t used_ = 0;
};

struct Job {
    const JingleRequest& request;
    WavHeader header;
    bool stereo;
    int outBits;
    JingleSize size;
    ImageWriter image;
    std::FILE* control;  // null without a control file
    ResamplerState resampler;
    std::uint64_t produced = 0;
    std::uint64_t written = 0;
    std::uint64_t progressStep = 1;

    std::uint64_t frameBytesOut() const { return static_cast<std::uint64_t>(outBits / 8) * (stereo ? 2 : 1); }
    bool full() const { return image.total() >= size.byteCount; }

    void writeFrame(double left, double right) {
        const bool twoIn = header.numChannels == 2;
        if (stereo) {
            const std::int32_t l = truncated(left), r = truncated(right);
            if (outBits == 16) {
                for (std::uint8_t b : {hi(l), hi(r), lo(l), lo(r)}) image.add(b);
            } else {
                image.add(hi(l));
                image.add(hi(r));
            }
            if (control) {
                if (outBits == 8) std::fprintf(control, "%1.0f\t%1.0f\r\n", l / 256.0 + 128, r / 256.0 + 128);
                else
                    std::fprintf(control, "%1.0f\t%1.0f\r\n", static_cast<double>(l), static_cast<double>(r));
            }
        } else {
            const std::int32_t v = truncated(twoIn ? (left + right) * kMonoScale : left);
            image.add(hi(v));
            if (outBits == 16) image.add(lo(v));
            if (control) std::fprintf(control, "%1.0f\r\n", outBits == 8 ? v / 256.0 + 128 : static_cast<double>(v));
        }
        ++written;
        if (written % progressStep == 0) reportJingleProgress(static_cast<double>(written) / size.frames);
    }

    // The samples the resampler gave, in order.
    void take(const std::vector<double>& outL, const std::vector<double>& outR) {
        const double k = 44100.0 / (request.fadeParameter * 10.0);
        for (std::size_t j = 0; j < outL.size() && !full(); ++j) {
            ++produced;
            double gain = 1;
            if (request.fadeOut) {
                const double remaining = static_cast<double>(size.frames) - static_cast<double>(written) - 1;
                gain = 1 - std::exp(-(remaining / static_cast<double>(size.frames)) * k);
            }
            const double left = outL[j] * gain;
            const double right = header.numChannels == 2 ? outR[j] * gain : 0;
            // The filters' delay at the start.
            if (produced <= static_cast<std::uint64_t>(resampler.delayCount)) continue;
            if (image.total() + frameBytesOut() > size.byteCount) return;
            writeFrame(left, right);
        }
    }

    // Resamples a block of frames and writes what it gives.
    void resample(const double* left, const double* right, int frames) {
        const JingleRequest& r = request;
        outL.clear();
        outR.clear();
        resampleFrames(resampler, left, right, frames, header.sampleRate, jingleOutputRate(r.rateIndex),
                       header.numChannels == 2, r.wideFilter, r.topFilter, outL, outR);
        take(outL, outR);
    }

    std::vector<double> outL{}, outR{};  // one block's output samples
};

}  // namespace

WavHeader readWavHeader(const std::uint8_t* bytes) {
    WavHeader h;
    h.numChannels = le16(bytes + 22);
    h.sampleRate = le32(bytes + 24);
    h.bitsPerSample = le16(bytes + 34);
    h.dataSize = le32(bytes + 40);
    return h;
}

double jingleOutputRate(std::uint32_t rateIndex) { return kTopOutputRate / ((rateIndex & 0xF) + 1); }

std::string jingleBaseName(const std::string& inputPath) {
    const std::size_t slash = inputPath.rfind('/');
    const std::size_t dot = inputPath.rfind('.');
    // Only a dot of the file name starts its extension, not one of a folder.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return inputPath;
    return inputPath.substr(0, dot);
}

std::string jingleFileName(const std::string& inputPath, bool stereo, int outBits, std::uint32_t flashBits,
                           bool controlFile) {
    // Whole megabits print without decimals; the quarter and half megabit flashes keep theirs, so
    // that their images do not take one name ("F0Mbit") and replace each other.
    const double megabits = flashBits / 1048576.0;
    char size[32];
    if (flashBits % 1048576 == 0) std::snprintf(size, sizeof size, "%1.0f", megabits);
    else
        std::snprintf(size, sizeof size, "%g", megabits);
    char suffix[96];
    std::snprintf(suffix, sizeof suffix, "_%s_%db_F%sMbit%s", stereo ? "stereo" : "mono", outBits, size,
                  controlFile ? "_ctrl.txt" : ".wlnk");
    return jingleBaseName(inputPath) + suffix;
}

JingleSize jingleSize(const WavHeader& header, double outRate, bool stereo, int outBits, std::uint32_t flashBits) {
    const std::uint32_t frameBytes = header.numChannels * header.bitsPerSample / 8u;
    if (frameBytes == 0 || header.sampleRate == 0) return {0, 0};
    const std::uint64_t framesIn = header.dataSize / frameBytes;
    const int channels = stereo ? 2 : 1;
    auto byteCount = static_cast<std::uint64_t>(static_cast<double>(framesIn) * outRate / header.sampleRate * channels *
                                                outBits / 8);
    byteCount &= ~std::uint64_t{1};
    if (stereo && outBits == 16) byteCount &= ~std::uint64_t{3};
    const std::uint64_t room = flashBits > kHeaderBits ? flashBits - kHeaderBits : 0;
    if (byteCount * 8 > room) byteCount = room / 8;
    return {byteCount, byteCount / (static_cast<std::uint64_t>(outBits / 8) * channels)};
}

std::int16_t generateJingle(const JingleRequest& request) {
    ItemRecord* item = gJingleItem;
    const std::string path = win::nativePath(request.inputPath);
    // A folder, a device or a pipe named as the sound does not open: its read would fail, never
    // end or wait for a writer.
    std::unique_ptr<std::FILE, FileCloser> input(path.empty() ? nullptr
                                                              : ground::openRegularStream(path.c_str(), "rb"));
    if (!input)
        return path.empty() ? refuse(item, "%s", "TEVO.dal: Can't open file.", "")
                            : refuse(item, "TEVO.dal: Can't open file %s", path, "TEVO.dal: Can't open file.");
    std::uint8_t bytes[kWavHeaderSize];
    if (std::fread(bytes, 1, sizeof bytes, input.get()) != sizeof bytes)
        return refuse(item, "TEVO.dal: Bad WAV header in %s", path, "TEVO.dal: Bad WAV header.");
    const WavHeader header = readWavHeader(bytes);
    if (header.sampleRate == 0 || header.sampleRate >= kMaxInputRate || header.numChannels == 0 ||
        header.numChannels > 2 || (header.bitsPerSample != 8 && header.bitsPerSample != 16))
        return refuse(item, "TEVO.dal: Bad WAV header in %s", path, "TEVO.dal: Bad WAV header.");

    const int outBits = header.bitsPerSample == 8 ? 8 : request.sampleWidth == 16 ? 16 : 8;
    const bool stereo = request.stereo && header.numChannels == 2;
    const JingleSize size = jingleSize(header, jingleOutputRate(request.rateIndex), stereo, outBits, request.flashBits);
    if (header.dataSize == 0 || size.frames == 0)
        return refuse(item, "TEVO.dal: No samples in %s", path, "TEVO.dal: No samples in the WAV file.");
    // A file cut short holds less sound than its header says: no image is made from part of it.
    struct stat info {};
    if (::fstat(::fileno(input.get()), &info) != 0 ||
        static_cast<std::uint64_t>(info.st_size) < kWavHeaderSize + std::uint64_t{header.dataSize})
        return refuse(item, "TEVO.dal: WAV file shorter than its header says: %s", path,
                      "TEVO.dal: WAV file shorter than its header says.");
    const std::string imageName = jingleFileName(path, stereo, outBits, request.flashBits, false);
    const std::string controlName = jingleFileName(path, stereo, outBits, request.flashBits, true);
    if (controlName.size() > kNameLimit) {
        setItemText(item, "TEVO.dal: Jingle file name too long");
        return kolv::ERR_DAL;
    }

    // Both files are written under temporary names and take their places after a complete run. A
    // control file that was asked for is part of the job: without it no image is made.
    SafeFile controlFile;
    const bool withControl = request.controlFile;
    if (withControl && !controlFile.open(controlName, false)) {
        reportJingleProgress(1.0);
        return refuse(item, "TEVO.dal: Can't create file %s", controlName, "TEVO.dal: Can't create the jingle file.");
    }
    SafeFile imageFile;
    if (!imageFile.open(imageName, false)) {
        reportJingleProgress(1.0);
        return refuse(item, "TEVO.dal: Can't create file %s", imageName, "TEVO.dal: Can't create the jingle file.");
    }
    std::FILE* out = imageFile.stream();
    const char formatDigit = stereo ? (outBits == 16 ? 'b' : 'a') : (outBits == 16 ? '9' : '8');
    std::fprintf(out, "00000000\r\n51444c4d\r\n00000200\r\n%06llx%c%x\r\n",
                 static_cast<unsigned long long>(size.byteCount), formatDigit, request.rateIndex & 0xF);

    Job job{request, header, stereo, outBits, size, ImageWriter(out), withControl ? controlFile.stream() : nullptr, {}};
    job.progressStep = std::max<std::uint64_t>(1, size.frames / 100);
    // The input is read and resampled a block of frames at a time; a job that fills its image
    // mid-block writes nothing more, so the image is the same as frame by frame.
    const std::uint32_t frameBytes = header.numChannels * header.bitsPerSample / 8u;
    std::vector<std::uint8_t> block(kBlockFrames * frameBytes);
    std::vector<double> left(kBlockFrames), right(kBlockFrames);
    std::uint64_t bytesRead = 0;
    bool more = true;
    while (more && !job.full()) {
        const std::uint64_t whole = (header.dataSize - bytesRead) / frameBytes;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(whole, kBlockFrames));
        const std::size_t got = std::fread(block.data(), 1, want * frameBytes, input.get()) / frameBytes;
        more = got == kBlockFrames;
        for (std::size_t n = 0; n < got; ++n) {
            const std::uint8_t* frame = block.data() + n * frameBytes;
            double samples[2] = {0, 0};
            for (int c = 0; c < header.numChannels; ++c)
                samples[c] = header.bitsPerSample == 16 ? static_cast<std::int16_t>(le16(frame + 2 * c))
                                                        : (static_cast<int>(frame[c]) - 128) * 256.0;
            left[n] = samples[0];
            right[n] = samples[1];
        }
        job.resample(left.data(), right.data(), static_cast<int>(got));
        bytesRead += got * frameBytes;
    }
    // A file that shrank while it was read: nothing is kept.
    if (!job.full() && bytesRead < header.dataSize / frameBytes * frameBytes) {
        reportJingleProgress(1.0);
        return refuse(item, "TEVO.dal: Can't read file %s", path, "TEVO.dal: Can't read file.");
    }
    // The filters still hold the end of the sound: feed silence until the image is full.
    const double ratio = std::ceil(header.sampleRate / jingleOutputRate(request.rateIndex)) + 1;
    const std::uint64_t tailLimit =
        static_cast<std::uint64_t>((size.frames + job.resampler.delayCount + 16) * ratio) + 1024;
    std::fill(left.begin(), left.end(), 0.0);
    std::fill(right.begin(), right.end(), 0.0);
    for (std::uint64_t tail = 0; !job.full() && tail < tailLimit;) {
        const auto n = static_cast<int>(std::min<std::uint64_t>(tailLimit - tail, kTailFrames));
        job.resample(left.data(), right.data(), n);
        tail += static_cast<std::uint64_t>(n);
    }
    job.image.finish();

    // The control file goes first, so that its failure leaves the old image untouched.
    const bool complete = job.full();
    const bool controlDone = !complete || !withControl || controlFile.commit();
    const bool imageDone = complete && controlDone && imageFile.commit();
    reportJingleProgress(1.0);
    if (!controlDone) return refuse(item, "TEVO.dal: Can't write file %s", controlName, "TEVO.dal: Can't write file.");
    if (!imageDone) return refuse(item, "TEVO.dal: Can't write file %s", imageName, "TEVO.dal: Can't write file.");
    return 0;
}

}  // namespace tevo
