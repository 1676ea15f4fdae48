// The jingle generator: images and control files from WAV fixtures made here, byte for byte where
// the layout fixes them; the resampler's filters and stages; refused inputs that leave no file.
#include "tevo_test.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>

#include "dal/tevo/jingle.h"
#include "dal/tevo/resampler.h"

// Every thread this test program starts is counted on its way to the C library.
std::atomic<int> gThreadsStarted{0};

// Being defined in the program itself with C linkage and default visibility, this function is
// found before the C library's own when a library loaded later starts a thread.
extern "C" __attribute__((visibility("default"))) int pthread_create(pthread_t* thread,
                                                                     const pthread_attr_t* attributes,
                                                                     void* (*run)(void*), void* argument) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    // RTLD_NEXT looks for the name behind this program in the search order, which gives the real
    // function; a plain lookup would find this one again and recurse. The static keeps the result
    // after the first call.
    static const auto create = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    // Counted before the call, so an attempt that fails counts too.
    ++gThreadsStarted;
    return create(thread, attributes, run, argument);
}

namespace tevo_test {
namespace {

using fakehost::FakeItem;

// Bits of the options value. Its low four bits hold a number n that sets the output rate, about
// 48677.88 / (n + 1) Hz: n = 1 gives 24338.94 Hz and n = 3 gives 12169.47 Hz.
constexpr std::uint32_t kStereo = 0x10, k16Bit = 0x20, kWide = 0x40, kTop = 0x80, kFade = 0x100;

// A canonical WAV file: header, then the interleaved samples (16-bit signed, 8-bit unsigned).
std::string wavBytes(int channels, std::uint32_t rate, int bits, const std::vector<int>& samples,
                     std::int64_t dataSize = -1) {
    std::string out;
    // Lowest byte first, as WAV files store their numbers.
    auto u16 = [&](std::uint32_t v) { out += static_cast<char>(v & 0xFF), out += static_cast<char>(v >> 8 & 0xFF); };
    auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    const std::uint32_t bytes = static_cast<std::uint32_t>(samples.size()) * static_cast<std::uint32_t>(bits / 8);
    out += "RIFF";
    u32(36 + bytes);
    out += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(static_cast<std::uint32_t>(channels));
    u32(rate);
    u32(rate * static_cast<std::uint32_t>(channels * bits / 8));
    u16(static_cast<std::uint32_t>(channels * bits / 8));
    u16(static_cast<std::uint32_t>(bits));
    out += "data";
    // A test can pass a data size that does not match the samples. Only this field changes; the
    // RIFF size above still follows the real samples.
    u32(dataSize < 0 ? bytes : static_cast<std::uint32_t>(dataSize));
    for (int s : samples) {
        if (bits == 16) u16(static_cast<std::uint32_t>(s) & 0xFFFF);
        else
            out += static_cast<char>(s & 0xFF);
    }
    return out;
}

// Frames of a sine (or a constant when frequency is 0) on every channel.
std::vector<int> tone(int channels, std::uint32_t rate, double seconds, int bits, double frequency, int level) {
    std::vector<int> samples;
    const int frames = static_cast<int>(rate * seconds);
    for (int n = 0; n < frames; ++n) {
        // 8-bit samples are unsigned with their middle at 128, so a level of 72 is stored as 200;
        // 16-bit samples are stored as they are.
        const double v = frequency == 0 ? level : level * std::sin(2 * M_PI * frequency * n / rate);
        for (int c = 0; c < channels; ++c)
            samples.push_back(bits == 16 ? static_cast<int>(v) : 128 + static_cast<int>(v));
    }
    return samples;
}

// Cuts at each CR LF and does not return the end of the text as a line. A file that ends with an
// empty line therefore gives a last element "", which the image tests count as one line more.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
    return lines;
}

// Fixture that runs the generator through the library's write call and reads back the files it
// leaves beside the WAV file.
class JingleTest : public TevoTest {
protected:
    void SetUp() override {
        TevoTest::SetUp();
        load();
    }

    // Writes the settings row as Kolvane does: flash selector, options, control file.
    std::int16_t generate(const std::string& wav, std::uint32_t selector, std::uint32_t options, bool control,
                          std::string* text = nullptr, std::uint32_t flags = 0) {
        FakeItem settings;
        // The selector goes into the "from" value, the options into the first extra value, the
        // error flags into the second, and side 1 asks for the control file. The name is the path
        // of the WAV file.
        settings.to(0, "0").from(selector, "0").extra1(options, "0").extra2(flags, "0").side(control ? 1 : 0).name(wav);
        EXPECT_EQ(session_.use(255, settings), 0);
        const std::int16_t code = session_.write(255, settings);
        // The message is copied before the item is released.
        if (text) *text = settings.text();
        session_.release(255, settings);
        return code;
    }

    // A file that cannot be opened reads as an empty text, so a test that needs the file must
    // check its content.
    std::string readFile(const std::string& file) const {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Counts folders and pipes as well as files, without going into subfolders.
    std::size_t filesInFolder(const std::filesystem::path& folder) const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
    }
};

TEST_F(JingleTest, AStereoJingleForTwoMegabitsWithItsControlFile) {
    const std::string wav = writeFile("chime.wav", wavBytes(2, 44100, 16, tone(2, 44100, 0.1, 16, 1000, 12000)));
    ASSERT_EQ(generate(wav, 3, 1 | kStereo | k16Bit, true), 0);
    const std::string image = readFile(path("chime_stereo_16b_F2Mbit.wlnk"));
    const std::vector<std::string> lines = splitLines(image);
    // Four header lines, one line for each stereo 16-bit frame, and the empty last line. 0.1 s at
    // 24338.94 Hz makes 2433 whole frames.
    ASSERT_EQ(lines.size(), 4u + 2433u + 1u);
    // The first six digits of the fourth line are the number of sound bytes: 0x002604 is 9732,
    // which is 2433 frames of 4 bytes. The last two digits describe the format.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
              (std::vector<std::string>{"00000000", "51444c4d", "00000200", "002604b1"}));
    for (std::size_t k = 4; k < 4 + 2433; ++k)
        ASSERT_EQ(lines[k].find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(lines.back(), "");
    const std::vector<std::string> control = splitLines(readFile(path("chime_stereo_16b_F2Mbit_ctrl.txt")));
    ASSERT_EQ(control.size(), 2433u);

    // Each line of the control file is the frame of its image line: hi(L) hi(R) lo(L) lo(R).
    for (std::size_t k : {100u, 1200u, 2432u}) {
        int left = 0, right = 0;
        ASSERT_EQ(std::sscanf(control[k].c_str(), "%d\t%d", &left, &right), 2);
        char expected[16];
        // A frame of left 300 (0x012c) and right -2 (0xfffe) would be 01ff2cfe: both high bytes
        // first, then both low bytes. The masks keep negative values to two digits.
        std::snprintf(expected, sizeof expected, "%02x%02x%02x%02x", (left >> 8) & 0xFF, (right >> 8) & 0xFF,
                      left & 0xFF, right & 0xFF);
        EXPECT_EQ(lines[4 + k], expected);
    }
    // The sine comes through at about its level.
    int peak = 0;
    // atoi stops at the tab, so this is the peak of the left channel only.
    for (const std::string& line : control) peak = std::max(peak, std::abs(std::atoi(line.c_str())));
    // The resampler's interpolation scales by 0.996, so about 11952 is expected. The tolerance
    // leaves room for samples that miss the crest.
    EXPECT_NEAR(peak, 12000 * 0.996, 300);

    // Progress went to the host up to 100 %.
    std::vector<int> progress;
    // The host gets the percentage in the code of the call and the caption as its first text. It
    // must not go backwards.
    for (const fakehost::HostCall& call : host_.hostCalls())
        if (call.text1 == "Generating Jingle...") progress.push_back(call.code);
    ASSERT_GE(progress.size(), 100u);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 100);

    // The same job again gives the same files.
    ASSERT_EQ(generate(wav, 3, 1 | kStereo | k16Bit, true), 0);
    // The second run replaces the existing image, and nothing in it depends on the time or on an
    // earlier job.
    EXPECT_EQ(readFile(path("chime_stereo_16b_F2Mbit.wlnk")), image);
}

// The channels and bits in the name are what was really written: mono8.wav asks for stereo and 16
// bits, but the input has neither, so its image is mono with 8 bits.
TEST_F(JingleTest, SizesFormatsAndNamesFollowTheInput) {
    const struct Case {
        const char* name;
        std::string wav;
        std::uint32_t selector, options;
        const char* image;
        // In the last two digits, 0x20 marks stereo and 0x10 marks 16 bits, the reverse of the
        // option bits, and the low digit is the rate number. With options 3 and stereo only the
        // line ends in a3; with 15 and 16 bits only it ends in 9f.
        const char* line4;
        std::size_t dataLines;
        // An empty text stands for an image whose bytes fill their lines and are followed by an
        // empty line; null stands for one whose last line is filled up with zeros.
        const char* lastLine;
    } cases[] = {
        {"one_second.wav", wavBytes(2, 44100, 16, tone(2, 44100, 1, 16, 440, 8000)), 3, 1 | kStereo | k16Bit,
         "one_second_stereo_16b_F2Mbit.wlnk", "017c48b1", 24338, ""},
        {"small_flash.wav", wavBytes(2, 44100, 16, tone(2, 44100, 1, 16, 440, 8000)), 0, 1 | kStereo | k16Bit,
         "small_flash_stereo_16b_F0.25Mbit.wlnk", "007ff0b1", 8188, ""},
        {"mono8.wav", wavBytes(1, 22050, 8, tone(1, 22050, 0.1, 8, 440, 60)), 3, kStereo | k16Bit,
         "mono8_mono_8b_F2Mbit.wlnk", "00130280", 1217, nullptr},
        {"stereo8.wav", wavBytes(2, 44100, 16, tone(2, 44100, 0.1, 16, 440, 8000)), 5, 3 | kStereo,
         "stereo8_stereo_8b_F8Mbit.wlnk", "000980a3", 608, ""},
        {"mono16.wav", wavBytes(2, 44100, 16, tone(2, 44100, 0.1, 16, 440, 8000)), 3, 15 | k16Bit,
         "mono16_mono_16b_F2Mbit.wlnk", "0002609f", 152, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(generate(writeFile(c.name, c.wav), c.selector, c.options, false), 0);
        const std::vector<std::string> lines = splitLines(readFile(path(c.image)));
        ASSERT_GE(lines.size(), 5u);
        EXPECT_EQ(lines[3], c.line4);
        const std::size_t byteCount = std::stoul(lines[3].substr(0, 6), nullptr, 16);
        if (c.lastLine) {
            EXPECT_EQ(lines.size(), 4 + c.dataLines + 1);
            EXPECT_EQ(lines.back(), c.lastLine);
        } else {
            // The last line is completed with "00" for each missing byte.
            EXPECT_EQ(lines.size(), 4 + c.dataLines);
            EXPECT_EQ(lines.back().substr(2 * (byteCount % 4)), std::string(2 * (4 - byteCount % 4), '0'));
        }
    }
}

// A jingle of several blocks of input, each of several runs of frames, starts one thread in all.
TEST_F(JingleTest, AJobStartsOneThread) {
    const std::string wav = writeFile("long.wav", wavBytes(1, 48000, 8, tone(1, 48000, 1.6, 8, 300, 100)));
    // The counter runs for the whole program, so only the difference over this job counts.
    const int before = gThreadsStarted;
    ASSERT_EQ(generate(wav, 3, 7 | kWide | kTop | kFade, false), 0);
    EXPECT_EQ(gThreadsStarted - before, 1);
    // Shows that the job wrote a real image: at rate number 7 the 1.6 s give over 9700 bytes, and
    // each four of them take ten characters with the line end.
    EXPECT_GT(readFile(path("long_mono_8b_F2Mbit.wlnk")).size(), 9000u);
}

TEST_F(JingleTest, TheFadeEndsAtZero) {
    // A constant input, so that any change in the output comes from the fade and not from the
    // sound.
    const std::string wav = writeFile("flat.wav", wavBytes(1, 44100, 16, tone(1, 44100, 0.5, 16, 0, 10000)));
    ASSERT_EQ(generate(wav, 3, k16Bit | kFade, true), 0);
    const std::vector<std::string> control = splitLines(readFile(path("flat_mono_16b_F2Mbit_ctrl.txt")));
    const std::size_t frames = control.size();
    ASSERT_GT(frames, 1000u);
    // The middle of the jingle is so far from the end that the fade has no visible effect there,
    // which makes it the reference for the last check.
    const double steady = std::atof(control[frames / 2].c_str());
    EXPECT_NEAR(steady, 10000 * 0.996, 20);
    EXPECT_EQ(control.back(), "0");
    // The frame 1 % before the end: gain 1 - exp(-0.01 * 441).
    EXPECT_NEAR(std::atof(control[frames - 1 - frames / 100].c_str()) / steady, 1 - std::exp(-4.41), 0.002);
}

TEST_F(JingleTest, EightBitOutputShowsItsValuesAroundTheMiddle) {
    const std::string wav = writeFile("level.wav", wavBytes(1, 44100, 8, tone(1, 44100, 0.2, 8, 0, 72)));
    ASSERT_EQ(generate(wav, 3, 0, true), 0);
    const std::vector<std::string> control = splitLines(readFile(path("level_mono_8b_F2Mbit_ctrl.txt")));
    const std::vector<std::string> image = splitLines(readFile(path("level_mono_8b_F2Mbit.wlnk")));
    ASSERT_GT(control.size(), 1000u);
    // 72 above the middle is 18432 as a 16-bit value; the interpolation scales it by 0.996.
    const int value = static_cast<int>(72 * 256 * 0.996);
    // The control file rounds and adds the middle: 18358 / 256 + 128 = 199.7 becomes 200.
    EXPECT_EQ(control[control.size() / 2], std::to_string(static_cast<int>(std::lround(value / 256.0 + 128))));
    char bytes[9];
    std::snprintf(bytes, sizeof bytes, "%02x%02x%02x%02x", value >> 8, value >> 8, value >> 8, value >> 8);
    // The image holds the signed high byte without rounding or offset: 18358 >> 8 is 71, so every
    // byte is 47. With a constant input any line from the middle will do.
    EXPECT_EQ(image[4 + image.size() / 2], bytes);
}

TEST_F(JingleTest, RefusedInputsLeaveNoFile) {
    // 441 stereo frames of 4 bytes. The two truncated cases below cut this sound to 400 frames and
    // to one byte less than whole.
    const std::vector<int> samples = tone(2, 44100, 0.01, 16, 440, 1000);
    // Four bytes short of the 44-byte header, so the size of the sound data is missing.
    std::string shortHeader = wavBytes(2, 44100, 16, {}).substr(0, 40);
    const struct Case {
        const char* name;
        std::string bytes;
        const char* text;
    } cases[] = {
        {"short.wav", shortHeader, "Bad WAV header"},
        {"rate0.wav", wavBytes(2, 0, 16, samples), "Bad WAV header"},
        {"ch0.wav", wavBytes(0, 44100, 16, samples), "Bad WAV header"},
        {"ch3.wav", wavBytes(3, 44100, 16, samples), "Bad WAV header"},
        {"bits12.wav", wavBytes(2, 44100, 12, samples), "Bad WAV header"},
        {"fast.wav", wavBytes(2, 200000, 16, samples), "Bad WAV header"},
        {"nodata.wav", wavBytes(2, 44100, 16, samples, 0), "No samples"},
        {"halfframe.wav", wavBytes(2, 44100, 16, samples, 2), "No samples"},
        // The header says more sound than the file holds: not taken as whole and padded.
        {"cut.wav", wavBytes(2, 44100, 16, samples).substr(0, 44 + 4 * 400), "shorter than its header says"},
        {"onebyteshort.wav", wavBytes(2, 44100, 16, samples).substr(0, 44 + 4 * 441 - 1),
         "shorter than its header says"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new folder, so finding one entry afterwards means that the input is
        // there and nothing was added.
        std::filesystem::create_directory(dir_ / "refused");
        const std::string wav = writeFile(std::string("refused/") + c.name, c.bytes);
        std::string text;
        EXPECT_EQ(generate(wav, 3, kStereo | k16Bit, true, &text), 2010);
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
        EXPECT_EQ(filesInFolder(dir_ / "refused"), 1u);
        std::filesystem::remove_all(dir_ / "refused");
    }
    // A folder, a pipe no one writes to and an endless device: refused at once, nothing written.
    std::filesystem::create_directory(dir_ / "refused");
    std::filesystem::create_directory(dir_ / "refused" / "folder.wav");
    // Opening a pipe for reading normally blocks until someone writes to it, so a generator that
    // did so would hang here rather than fail.
    ASSERT_EQ(::mkfifo((dir_ / "refused" / "pipe.wav").c_str(), 0600), 0);
    for (const std::string& named : {path("refused/folder.wav"), path("refused/pipe.wav"), std::string("/dev/zero")}) {
        std::string text;
        EXPECT_EQ(generate(named, 3, kStereo | k16Bit, true, &text), 2010) << named;
        EXPECT_NE(text.find("Can't open file"), std::string::npos) << text;
    }
    // The folder and the pipe themselves; /dev/zero lies elsewhere.
    EXPECT_EQ(filesInFolder(dir_ / "refused"), 2u);
    std::filesystem::remove_all(dir_ / "refused");

    std::string text;
    const std::string missing = path("missing.wav");
    EXPECT_EQ(generate(missing, 3, 0, false, &text), 2010);
    // The start of the message is 26 characters long. If the name would take the whole beyond 62,
    // it is left out and a full stop takes its place. The length of the test folder decides which
    // form appears, so the test works out the same rule.
    EXPECT_EQ(text, missing.size() + 26 > 62 ? "TEVO.dal: Can't open file." : "TEVO.dal: Can't open file " + missing);
    // The option turns the failure into success for the caller, even though there is no input at
    // all.
    EXPECT_EQ(generate(missing, 3, 0, false, nullptr, tevo::OPT_IGNORE_ERRORS), 0);

    // A folder name that would make the image name too long.
    const std::filesystem::path deep = dir_ / std::string(200, 'd');
    std::filesystem::create_directory(deep);
    const std::string longName = (deep / (std::string(60, 'n') + ".wav")).string();
    std::ofstream(longName, std::ios::binary) << wavBytes(2, 44100, 16, samples);
    EXPECT_EQ(generate(longName, 3, 0, false, &text), 2010);
    EXPECT_EQ(text, "TEVO.dal: Jingle file name too long");
    EXPECT_EQ(filesInFolder(deep), 1u);
}

TEST_F(JingleTest, AControlFileThatCannotBeMadeFailsTheJob) {
    std::filesystem::create_directory(dir_ / "blocked");
    const std::string wav = writeFile("blocked/chime.wav", wavBytes(2, 44100, 16, tone(2, 44100, 0.01, 16, 440, 1000)));
    // A folder stands where the control file would go.
    std::filesystem::create_directory(dir_ / "blocked" / "chime_stereo_16b_F2Mbit_ctrl.txt");
    const std::filesystem::path image = dir_ / "blocked" / "chime_stereo_16b_F2Mbit.wlnk";
    std::string text;
    EXPECT_EQ(generate(wav, 3, 1 | kStereo | k16Bit, true, &text), 2010);
    EXPECT_NE(text.find("TEVO.dal: Can't create"), std::string::npos) << text;
    // The image itself could have been written, but the two files belong together: if the control
    // file fails, the image must not appear either.
    EXPECT_FALSE(std::filesystem::exists(image));
    EXPECT_EQ(filesInFolder(dir_ / "blocked"), 2u) << "no image and no temporary file";

    // An image of an earlier run stays as it was.
    std::ofstream(image, std::ios::binary) << "earlier";
    // The new image may only take the place of an old one after the control file has succeeded,
    // otherwise the old content would be lost here.
    EXPECT_EQ(generate(wav, 3, 1 | kStereo | k16Bit, true), 2010);
    EXPECT_EQ(readFile(image.string()), "earlier");
    // Ignoring the error changes only the code; the earlier image still stays.
    EXPECT_EQ(generate(wav, 3, 1 | kStereo | k16Bit, true, nullptr, tevo::OPT_IGNORE_ERRORS), 0);
    EXPECT_EQ(readFile(image.string()), "earlier");

    // Without the control file the same job runs.
    EXPECT_EQ(generate(wav, 3, 1 | kStereo | k16Bit, false), 0);
    // The first header line has replaced the text "earlier", so a job that succeeds does
    // overwrite.
    EXPECT_EQ(readFile(image.string()).substr(0, 8), "00000000");
}

TEST_F(JingleTest, EveryFlashSizeHasAnImageNameOfItsOwn) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "a_mono_8b_F0.25Mbit.wlnk"}, {1, "a_mono_8b_F0.5Mbit.wlnk"}, {2, "a_mono_8b_F1Mbit.wlnk"},
        {3, "a_mono_8b_F2Mbit.wlnk"},    {4, "a_mono_8b_F4Mbit.wlnk"},   {5, "a_mono_8b_F8Mbit.wlnk"},
        {6, "a_mono_8b_F16Mbit.wlnk"},
    };
    // Asks for the names directly, since the size has to be part of the name even where a job
    // would give the same sound. Each selector doubles the size, from 0.25 Mbit at 0 to 16 Mbit at
    // 6.
    for (const auto& [selector, name] : cases)
        EXPECT_EQ(tevo::jingleFileName("/x/a.wav", false, 8, tevo::jingleFlashBits(selector), false),
                  std::string("/x/") + name);
}

TEST_F(JingleTest, OnlyTheFileNamesDotStartsItsExtension) {
    std::filesystem::create_directory(dir_ / "v1.2");
    const std::string bytes = wavBytes(1, 44100, 16, tone(1, 44100, 0.01, 16, 440, 1000));
    // The file has no extension while its folder has a dot. Cutting at the last dot of the whole
    // path would put the image at v1_mono_8b_F2Mbit.wlnk outside the folder.
    ASSERT_EQ(generate(writeFile("v1.2/sound", bytes), 3, 0, false), 0);
    EXPECT_TRUE(std::filesystem::exists(dir_ / "v1.2" / "sound_mono_8b_F2Mbit.wlnk"));
    EXPECT_EQ(tevo::jingleBaseName("/a/v1.2/sound"), "/a/v1.2/sound");
    // Only the last extension is taken off; an earlier dot in the file name stays.
    EXPECT_EQ(tevo::jingleBaseName("/a/v1.2/sound.x.wav"), "/a/v1.2/sound.x");
    EXPECT_EQ(tevo::jingleBaseName("sound"), "sound");
}

TEST_F(JingleTest, LowPassDesignIsSymmetricAndSumsToOne) {
    for (int taps : {tevo::kTopFilterTaps, tevo::kWideFilterTaps}) {
        std::vector<double> h(static_cast<std::size_t>(taps));
        // The cutoff is 0.475 of the output rate, a little below half of it, and the filter runs
        // at twice the input rate.
        tevo::designLowPass(h.data(), taps, 0.475 * 24338.9, 2 * 44100.0);
        double sum = 0;
        for (double c : h) sum += c;
        // A sum of one lets a constant pass at its own level, so the filter does not change the
        // loudness.
        EXPECT_NEAR(sum, 1.0, 1e-12);
        for (int i = 0; i < taps; ++i)
            EXPECT_EQ(h[static_cast<std::size_t>(i)], h[static_cast<std::size_t>(taps - 1 - i)]);
        EXPECT_GT(h[static_cast<std::size_t>(taps / 2)], h[static_cast<std::size_t>(taps / 2 + 1)]);
    }
    // firStep answers the line as it stood: one sample late.
    std::vector<double> line(3, 0.0);
    const double h[3] = {0.25, 0.5, 0.25};
    // The value 4.0 enters the line only after the sum is taken, so the first answer is 0. The
    // next two are 0.25 * 4 = 1 and 0.5 * 4 = 2.
    EXPECT_EQ(tevo::firStep(line.data(), h, 3, 4.0), 0.0);
    EXPECT_EQ(tevo::firStep(line.data(), h, 3, 0.0), 1.0);
    EXPECT_EQ(tevo::firStep(line.data(), h, 3, 0.0), 2.0);
}

TEST_F(JingleTest, AllpassSectionsFollowTheirDifferenceEquation) {
    // A fixed seed, so every run tests the same samples.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> any(-1, 1);
    std::vector<double> x(64);
    for (double& v : x) v = any(random);
    for (const auto& c : {tevo::kBranchA, tevo::kBranchB}) {
        std::vector<double> y(x.size());
        // Samples before the start count as zero, which matches the state of a new section.
        auto at = [](const std::vector<double>& s, int n) { return n < 0 ? 0.0 : s[static_cast<std::size_t>(n)]; };
        tevo::AllpassSection section;
        for (int n = 0; n < static_cast<int>(x.size()); ++n) {
            // The third-order equation written out: the coefficients on the inputs appear in
            // reverse order on the earlier outputs, which is what makes the filter an allpass. y
            // is built from its own earlier values, not from the answers of allpassStep.
            y[static_cast<std::size_t>(n)] = c[2] * at(x, n) + c[1] * at(x, n - 1) + c[0] * at(x, n - 2) +
                                             at(x, n - 3) - c[0] * at(y, n - 1) - c[1] * at(y, n - 2) -
                                             c[2] * at(y, n - 3);
            // Allows a few units in the last place, because the section may add the same terms in
            // another order.
            EXPECT_DOUBLE_EQ(tevo::allpassStep(section, c, x[static_cast<std::size_t>(n)]),
                             y[static_cast<std::size_t>(n)]);
        }
    }
}

TEST_F(JingleTest, EqualRatesPassThroughAndOtherRatesInterpolate) {
    tevo::ResamplerState same;
    for (double v : {100.0, -2000.0, 32767.0}) {
        // Equal rates bypass everything, even with both filters switched on: the values come out
        // unchanged, without the 0.996 and without a delay.
        ASSERT_EQ(tevo::resampleFrame(same, v, -v, 32000, 32000, true, true, true), 1);
        EXPECT_EQ(same.outL[0], v);
        EXPECT_EQ(same.outR[0], -v);
        EXPECT_EQ(same.delayCount, 0);
    }
    // 44.1 kHz to 24.3 kHz: 32 top-rate samples per input, about 0.55 outputs per input.
    tevo::ResamplerState down;
    int produced = 0;
    for (int n = 0; n < 44100; ++n)
        produced += tevo::resampleFrame(down, 1000, 0, 44100, 24338.94230769231, false, true, true);
    EXPECT_EQ(down.stages, 32);
    EXPECT_NEAR(produced, 24339, 2);
    // 1000 scaled by 0.996, once the filters have settled.
    EXPECT_NEAR(down.outL[0], 996, 1);
    // The delay: the wide filter, four more stages and the top filter.
    const double delay = 333 / (4 * 44100.0) + 2 / 44100.0 + 2 / (2 * 44100.0) + 2 / (4 * 44100.0) + 2 / (8 * 44100.0) +
                         2 / (16 * 44100.0) + 55 / (2 * 44100.0);
    EXPECT_EQ(down.delayCount, static_cast<int>(delay * 24338.94230769231));
}

// The resampler as plainly written: one frame at a time, every filter shifting its line, the top
// filter run on every top-rate sample. The fast one must give the very same doubles.
struct PlainResampler {
    int stages = 1;
    std::vector<double> top = std::vector<double>(tevo::kTopFilterTaps),
                        wide = std::vector<double>(tevo::kWideFilterTaps);
    double delay = 0;
    // Indexed by channel, doubling stage and branch. Each section keeps its own state, so channels
    // must not share one.
    tevo::AllpassSection sections[2][tevo::kDoublingStages][2]{};
    std::vector<double> wideLines[2] = {std::vector<double>(tevo::kWideFilterTaps),
                                        std::vector<double>(tevo::kWideFilterTaps)};
    std::vector<double> topLines[2] = {std::vector<double>(tevo::kTopFilterTaps),
                                       std::vector<double>(tevo::kTopFilterTaps)};
    // The last three top-rate samples of the frame before, for outputs that fall between two
    // frames.
    double last[2][3]{};
    double timeIn = 0, timeOut = 0;

    PlainResampler(double rate, double outRate) {
        // The lower the input rate, the more often it is doubled: 44100 Hz goes up 32 times,
        // 150000 Hz only 4 times.
        stages = rate < 50000 ? 32 : rate < 64000 ? 16 : rate < 128000 ? 8 : 4;
        // Both filters have the same cutoff, but each is designed for the rate it runs at: the top
        // filter at the full raised rate, the wide one after the first doubling.
        tevo::designLowPass(top.data(), tevo::kTopFilterTaps, 0.475 * outRate, stages * rate);
        tevo::designLowPass(wide.data(), tevo::kWideFilterTaps, 0.475 * outRate, 2 * rate);
    }

    // Appends the outputs of one frame; answers the delay in output samples.
    int frame(const double in[2], double rate, double outRate, int channels, bool wideOn, bool topOn, bool first,
              std::vector<double> out[2]) {
        double samples[2][64];
        int count = 1;
        for (int c = 0; c < channels; ++c) {
            samples[c][0] = in[c];
            count = 1;
            // Doubles until the count reaches stages: with 32 the condition holds for k = 1 to 5,
            // giving 2, 4, 8, 16 and 32 samples.
            for (int k = 1; k <= tevo::kDoublingStages && stages > (1 << (k - 1)); ++k) {
                double next[64];
                for (int j = 0; j < count; ++j) {
                    // Each sample makes two: the even one from branch B and the odd one from
                    // branch A. Swapping the branches would swap the samples in time.
                    next[2 * j] = tevo::allpassStep(sections[c][k - 1][1], tevo::kBranchB, samples[c][j]);
                    next[2 * j + 1] = tevo::allpassStep(sections[c][k - 1][0], tevo::kBranchA, samples[c][j]);
                }
                count *= 2;
                // Only after the first doubling, because the wide filter's coefficients hold for
                // twice the input rate and no other.
                if (k == 1 && wideOn)
                    for (int j = 0; j < count; ++j)
                        next[j] = tevo::firStep(wideLines[c].data(), wide.data(), tevo::kWideFilterTaps, next[j]);
                std::copy(next, next + count, samples[c]);
                // The delay is worked out once, on the first frame and first channel, or it would
                // grow with every frame. This line sets it and the later stages add to it. Without
                // the wide filter the first doubling adds nothing.
                if (first && c == 0 && k == 1 && wideOn) delay = tevo::kWideFilterTaps / (4 * rate) + 2 / rate;
                if (first && c == 0 && k > 1) delay += 2 / ((1 << (k - 1)) * rate);
            }
        }
        if (topOn) {
            for (int c = 0; c < channels; ++c)
                for (int j = 0; j < count; ++j)
                    samples[c][j] = tevo::firStep(topLines[c].data(), top.data(), tevo::kTopFilterTaps, samples[c][j]);
            if (first) delay += count * tevo::kTopFilterTaps / (2.0 * stages * rate);
        }
        const double step = 1 / (stages * rate);
        timeIn += 1 / rate;
        // An output needs three neighbouring samples, so one that lies within two top-rate steps
        // of the end of this frame waits for the next.
        for (int produced = 0; timeOut < timeIn - 2 * step && produced < 64; ++produced) {
            // The time of the output measured from the start of this frame; negative if it was
            // left over from the frame before.
            const double d = timeOut - (timeIn - 1 / rate);
            const double p = stages * d * rate;
            const int i = static_cast<int>(p);
            double f = p - i;
            // The cast cuts towards zero, so a negative position leaves a negative fraction. A
            // position of -0.25 gives 0.75, the distance from the last old sample to the output.
            if (f < 0) f += 1;
            for (int c = 0; c < channels; ++c) {
                // Keeps all three points inside the frame where rounding would put the index at
                // the edge.
                const int at = i < 0 ? 0 : (i > count - 3 ? count - 3 : i);
                const double* s = d >= 0 ? samples[c] + at : nullptr;
                // Up to one step before the frame, one old sample and two new ones are used;
                // further back, two old ones and one new.
                const double s0 = s ? s[0] : d < -step ? last[c][1] : last[c][2];
                const double s1 = s ? s[1] : d < -step ? last[c][2] : samples[c][0];
                const double s2 = s ? s[2] : d < -step ? samples[c][0] : samples[c][1];
                // A parabola through the three samples: at f = 0 it gives s0, at f = 1 it gives
                // s1, and at f = 0.5 the weights are 0.375, 0.75 and -0.125. The order of the
                // operations matters, as the fast version is compared bit for bit.
                out[c].push_back(0.996 * (0.5 * (f - 1) * (f - 2) * s0 - f * (f - 2) * s1 + 0.5 * f * (f - 1) * s2));
            }
            timeOut += 1 / outRate;
        }
        for (int c = 0; c < channels; ++c)
            for (int k = 0; k < 3; ++k) last[c][k] = samples[c][count - 3 + k];
        return static_cast<int>(delay * outRate);
    }
};

TEST_F(JingleTest, BlocksGiveTheSameDoublesAsThePlainResampler) {
    const struct Case {
        double rate, outRate;
        int channels;
    } cases[] = {{44100, 24338.94230769231, 2},
                 {48000, 48677.88461538462, 1},
                 {96000, 12169.47115384616, 2},
                 {150000, 6084.735576923077, 2},
                 {22050, 3042.367788461539, 1}};
    std::uint32_t seed = 7;
    using tevo::ResamplerKernels;
    for (ResamplerKernels kernels : {ResamplerKernels::plain, ResamplerKernels::avx, ResamplerKernels::avx512})
        for (const Case& c : cases)
            for (int filters = 0; filters < 4; ++filters) {
                // Kernels the processor lacks are left out.
                if (tevo::useResamplerKernels(kernels) != kernels) continue;
                SCOPED_TRACE(std::to_string(c.rate) + " Hz, filters " + std::to_string(filters) + ", kernels " +
                             std::to_string(static_cast<int>(kernels)));
                const bool wideOn = filters & 1, topOn = filters & 2;
                // One case goes in calls long enough to be worked on in several runs each, the
                // next call going on from wherever the one before ended.
                const bool longCalls = c.rate == 150000;
                // Together exactly the 21288 frames, so three calls cover this input.
                const int longSizes[] = {9000, 4097, 8191};
                const int frames = longCalls ? 21288 : 3000;
                std::vector<double> in[2];
                for (int n = 0; n < frames; ++n)
                    for (auto& samples : in) {
                        // A simple generator with unsigned overflow, so the numbers are the same
                        // everywhere. Its upper 16 bits are taken as a signed sample.
                        seed = seed * 1103515245u + 12345u;
                        samples.push_back(static_cast<double>(static_cast<std::int16_t>(seed >> 16)));
                    }
                PlainResampler plain(c.rate, c.outRate);
                std::vector<double> expected[2];
                int delay = 0;
                for (int n = 0; n < frames; ++n) {
                    const double frame[2] = {in[0][n], in[1][n]};
                    delay = plain.frame(frame, c.rate, c.outRate, c.channels, wideOn, topOn, n == 0, expected);
                }
                // Blocks of uneven sizes, so that block edges fall everywhere.
                tevo::ResamplerState state;
                std::vector<double> got[2];
                // For the other cases the sizes run 1, 4, 13, 40, 121, 364, 392 and so on, always
                // between 1 and 701.
                for (int at = 0, call = 0, size = longCalls ? longSizes[0] : 1; at < frames;
                     at += size, ++call, size = longCalls ? longSizes[call % 3] : size * 3 % 701 + 1) {
                    const int n = std::min(size, frames - at);
                    // The state carries the filter lines and times from call to call and must stay
                    // the same object for the whole input. The outputs are added to got.
                    tevo::resampleFrames(state, in[0].data() + at, in[1].data() + at, n, c.rate, c.outRate,
                                         c.channels == 2, wideOn, topOn, got[0], got[1]);
                }
                EXPECT_EQ(state.delayCount, delay);
                for (int ch = 0; ch < c.channels; ++ch) {
                    ASSERT_EQ(got[ch].size(), expected[ch].size());
                    for (std::size_t k = 0; k < got[ch].size(); ++k)
                        ASSERT_EQ(std::memcmp(&got[ch][k], &expected[ch][k], sizeof(double)), 0)
                            << "channel " << ch << " sample " << k << ": " << got[ch][k] << " != " << expected[ch][k];
                }
                EXPECT_TRUE(c.channels == 2 || got[1].empty());
            }
    // The choice of kernels applies to the whole program and outlasts this test, so it must not be
    // left at whatever the last case set.
    tevo::useResamplerKernels(ResamplerKernels::avx512);
}

// A reproducible sound with some of everything the filters see: two tones and white noise.
std::vector<int> mixture(int channels, std::uint32_t rate, double seconds, int bits) {
    std::vector<int> samples;
    std::uint32_t seed = 12345;
    const int frames = static_cast<int>(rate * seconds);
    for (int n = 0; n < frames; ++n)
        for (int c = 0; c < channels; ++c) {
            seed = seed * 1103515245u + 12345u;
            const double noise = static_cast<double>(seed >> 16 & 0x7FFF) / 0x7FFF - 0.5;
            // The parts reach at most 0.45 + 0.3 + 0.1 = 0.85, so nothing clips. The first tone is
            // 440 Hz on the left and 660 Hz on the right, so swapped channels would show.
            const double v = 0.45 * std::sin(2 * M_PI * (440 + 220 * c) * n / rate) +
                             0.3 * std::sin(2 * M_PI * 9000 * n / rate) + 0.2 * noise;
            samples.push_back(bits == 16 ? static_cast<int>(v * 32767) : 128 + static_cast<int>(v * 127));
        }
    return samples;
}

// The images and control files of a table of jobs are kept as written once; the resampler may be
// made faster, but what it writes may not move by a single bit. KOLV_JINGLE_RECORD=<folder> writes
// the files anew instead of comparing, for a change that means to alter them.
TEST_F(JingleTest, ImagesStayByteForByteAsRecorded) {
    // The jobs cover each filter alone, both and neither, input rates in each range of doublings,
    // 8 and 16 bits, and stereo input written as mono. A null control means that no control file
    // is asked for.
    const struct Case {
        const char* name;
        int channels;
        std::uint32_t rate;
        int bits;
        std::uint32_t selector, options;
        const char* image;
        const char* control;
    } cases[] = {
        {"both44", 2, 44100, 16, 3, 1 | kStereo | k16Bit | kWide | kTop | kFade, "both44_stereo_16b_F2Mbit.wlnk",
         "both44_stereo_16b_F2Mbit_ctrl.txt"},
        {"wide44", 2, 44100, 16, 3, 0 | kStereo | k16Bit | kWide, "wide44_stereo_16b_F2Mbit.wlnk", nullptr},
        {"top48", 1, 48000, 16, 3, 3 | k16Bit | kTop, "top48_mono_16b_F2Mbit.wlnk", "top48_mono_16b_F2Mbit_ctrl.txt"},
        {"plain22", 1, 22050, 8, 3, 2, "plain22_mono_8b_F2Mbit.wlnk", nullptr},
        {"mix96", 2, 96000, 16, 3, 0 | k16Bit | kWide | kTop, "mix96_mono_16b_F2Mbit.wlnk", nullptr},
        {"fast150", 2, 150000, 16, 3, 5 | kStereo | k16Bit | kWide | kTop, "fast150_stereo_16b_F2Mbit.wlnk", nullptr},
        {"eight32", 2, 32000, 8, 3, 7 | kStereo | k16Bit | kWide | kTop, "eight32_stereo_8b_F2Mbit.wlnk",
         "eight32_stereo_8b_F2Mbit_ctrl.txt"},
    };
    const char* record = std::getenv("KOLV_JINGLE_RECORD");
    const char* source = std::getenv("KOLV_SOURCE_DIR");
    // Run by hand, the program finds the recordings beside this file.
    const std::filesystem::path folder = record   ? std::filesystem::path(record)
                                         : source ? std::filesystem::path(source) / "dal/tevo/tests/data/jingle"
                                                  : std::filesystem::path(__FILE__).parent_path() / "data/jingle";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string wav =
            writeFile(std::string(c.name) + ".wav",
                      wavBytes(c.channels, c.rate, c.bits, mixture(c.channels, c.rate, 0.03, c.bits)));
        ASSERT_EQ(generate(wav, c.selector, c.options, c.control != nullptr), 0);
        for (const char* file : {c.image, c.control}) {
            if (!file) continue;
            if (record) {
                std::ofstream(folder / file, std::ios::binary) << readFile(path(file));
                continue;
            }
            const std::string expected = readFile((folder / file).string());
            // readFile gives an empty text for a missing file, so without this check a lost
            // recording would only show as a difference.
            ASSERT_FALSE(expected.empty()) << file;
            // Compared inside EXPECT_TRUE so that a failure names the file instead of printing
            // both contents.
            EXPECT_TRUE(readFile(path(file)) == expected) << file << " differs from its recording";
        }
    }
}

}  // namespace
}  // namespace tevo_test
