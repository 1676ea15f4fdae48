// The four converter tools of the Tools menu: run from dov's menu on the road's sample, and run
// alone with inputs they must refuse.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win/paths.h"
#include "testing/support/hermetic_env.h"
#include "testing/support/process_runner.h"
#include "tools/image/record_walk.h"
#include "wini/wini.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Line = std::array<std::uint8_t, 6>;

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

Bytes readBytes(const std::string& path) {
    const std::string text = readText(path);
    return Bytes(text.begin(), text.end());
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A mono 16-bit PCM file of a short tone.
void writeWav(const std::string& path, std::uint32_t rate, std::uint32_t frames) {
    std::ofstream out(path, std::ios::binary);
    auto u16 = [&](std::uint32_t v) { out.put(static_cast<char>(v & 0xFF)).put(static_cast<char>(v >> 8 & 0xFF)); };
    auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    out << "RIFF";
    u32(36 + frames * 2);
    out << "WAVEfmt ";
    u32(16), u16(1), u16(1), u32(rate), u32(rate * 2), u16(2), u16(16);
    out << "data";
    u32(frames * 2);
    for (std::uint32_t n = 0; n < frames; ++n)
        u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(8000 * std::sin(n * 0.3))));
}

// The six bytes of every "<0x.. ...>" line of an I2C script.
std::vector<Line> scriptLines(const std::string& path) {
    std::vector<Line> lines;
    std::istringstream in(readText(path));
    std::string text;
    while (std::getline(in, text)) {
        unsigned b[6];
        if (std::sscanf(text.c_str(), "<0x%x 0x%x 0x%x 0x%x 0x%x 0x%x>", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) != 6)
            continue;
        lines.push_back({static_cast<std::uint8_t>(b[0]), static_cast<std::uint8_t>(b[1]),
                         static_cast<std::uint8_t>(b[2]), static_cast<std::uint8_t>(b[3]),
                         static_cast<std::uint8_t>(b[4]), static_cast<std::uint8_t>(b[5])});
    }
    return lines;
}

std::vector<Line> gCompiled;
class CollectingHooks final : public wini::WiniHooks {
public:
    void generatedLine(const wini::WiniGeneratedLine& line) const override { gCompiled.push_back(line.bytes); }
};

// What the wini compiler makes of a settings file with the symbol files of one folder.
std::vector<Line> compiledLines(const std::string& settings, const std::string& symbols) {
    static const CollectingHooks hooks;
    wini::winiReset();
    const wini::WiniHooks& saved = wini::winiSetHooks(hooks);
    gCompiled.clear();
    wini::winiAddSymbolDir(symbols.c_str());
    wini::winiCompileFile(settings.c_str());
    const int errors = wini::gWiniMessageCounts[wini::WINI_ERROR];
    wini::winiSetHooks(saved);
    wini::winiReset();
    EXPECT_EQ(errors, 0);
    return gCompiled;
}

std::vector<kolv::image::RecordInfo> records(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return {};
    const kolv::image::Walk walk = kolv::image::walkRecords(file);
    std::fclose(file);
    EXPECT_FALSE(walk.error.has_value()) << path << ": " << walk.error->detail;
    return walk.records;
}

std::uint32_t word(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3];
}

// A module record made by the tools holds, after its 12-byte header (no memory configuration), one
// image block: the block's data bytes.
Bytes moduleImageData(const Bytes& file, std::size_t position) {
    const std::size_t block = position + 12;
    EXPECT_EQ(word(file, block), 0x5445564Fu);
    const std::uint32_t size = word(file, block + 8);
    return Bytes(file.begin() + static_cast<long>(block + 12), file.begin() + static_cast<long>(block + 12 + size));
}

class ConverterTools : public ::testing::Test {
protected:
    void SetUp() override {
        project = env.path("project");
        fs::copy(DOV_PROJECT_DIR, project, fs::copy_options::recursive);
        // The linker's pass phrase for the encrypted file it writes beside each image.
        std::ofstream(env.path("secrets")) << "passPhrase = " << std::string(96, 'a') << "\nscramblerSeed = 0x1\n";
        env.set("WOKT32_SECRETS", env.path("secrets"));
        fs::create_directories(env.path("tmp"));
        fs::create_directories(env.path("out put"));
        tmp = env.path("tmp");
        settings = project + "/road.wini";
        symbols = project + "/modules/*.kolv";
        wav = env.path("chime.wav");
        writeWav(wav, 8000, 400);
    }
    std::string out(const std::string& name) const { return env.path("out put/" + name); }
    std::string tool(const std::string& name) const {
        return fs::path(kolvtest::binPath("dov")).parent_path().string() + "/tools/" + name;
    }
    kolvtest::RunResult runTool(const std::string& name, std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), tool(name));
        return kolvtest::runProgram(arguments);
    }
    std::string toolLog() const { return readText(env.path("tmp/tool.log")); }

    kolvtest::HermeticEnvironment env;
    std::string project;
    // The temporary folder, the sample's settings and symbol files, and a short sound.
    std::string tmp, settings, symbols, wav;
};

// dov as its user runs it: the four tools from the Tools menu, their prompts answered in the
// tools dialog, each tool's log shown afterwards.
TEST_F(ConverterTools, FromDovsToolsMenuOnTheRoadSample) {
    env.set("QT_QPA_PLATFORM", "offscreen");
    env.set("DOV_BOX_ANSWERS", "OK");
    fs::create_directories(env.path("nokolvane"));
    env.set("KOLVDIRDOV", env.path("nokolvane"));
    // Every prompt is answered, blank ones too: the dialog keeps the values of the last run.
    std::ostringstream script;
    auto answer = [&](std::vector<std::string> values, int command) {
        for (size_t i = 0; i < values.size(); ++i) script << "dialog " << 1025 + 4 * i << "=" << values[i] << "\n";
        script << command << "\n";
    };
    answer({settings, out("road.i2c")}, 1047);
    answer({settings, out("road.wbin"), "0x8000", "Equalizer", "1.2", "0x1234"}, 1046);
    answer({wav, out("chime.wbin"), "16", "0x8001", "VoicePrompt", "2.5", "0x0001", "", ""}, 1049);
    answer({out("road.wbin"), out("chime.wbin"), "", "", "", "", out("both.wbin")}, 1048);
    script << "57665\n";
    std::ofstream(env.path("script.txt")) << script.str();
    env.set("DOV_COMMAND_SCRIPT", env.path("script.txt"));
    const auto run = kolvtest::runProgram({kolvtest::binPath("dov"), "-verbose", "-device", "tevo", "-projectName",
                                           "road", "-projectDir", project + "/modules", project + "/road.prj"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* name : {"Convert Settings to .i2c File...", "Convert Settings to Download File (.wbin)...",
                             "Convert WAV to Download File (.wbin)...", "Combine Download Files..."})
        EXPECT_TRUE(contains(run.err, std::string("dov dialog: ") + name + " Log")) << name << "\n" << run.err;

    // The script holds what the wini compiler makes of the same file.
    const std::vector<Line> compiled = compiledLines(settings, project + "/modules");
    ASSERT_GT(compiled.size(), 20u);
    EXPECT_EQ(scriptLines(out("road.i2c")), compiled);

    // The download file is one module whose image carries the lines' data bytes.
    const Bytes road = readBytes(out("road.wbin"));
    const auto roadRecords = records(out("road.wbin"));
    ASSERT_EQ(roadRecords.size(), 1u);
    EXPECT_EQ(roadRecords[0].kind, kolv::image::RecordKind::Module);
    EXPECT_EQ(roadRecords[0].moduleId(), 0x8000);
    EXPECT_EQ(roadRecords[0].nameText(), "Equalizer");
    EXPECT_EQ(roadRecords[0].version, 0x00010002u);
    EXPECT_EQ(roadRecords[0].build, 0x1234u);
    Bytes data;
    for (const Line& line : compiled) data.insert(data.end(), line.begin() + 2, line.end());
    EXPECT_EQ(moduleImageData(road, 0), data);

    // The WAV's module holds the jingle image: 400 frames at 8 kHz make 810 bytes of mono 16-bit
    // samples at the nearest rate (index 5), after the four header words and padded to a word.
    const Bytes chime = readBytes(out("chime.wbin"));
    const auto chimeRecords = records(out("chime.wbin"));
    ASSERT_EQ(chimeRecords.size(), 1u);
    EXPECT_EQ(chimeRecords[0].moduleId(), 0x8001);
    EXPECT_EQ(chimeRecords[0].nameText(), "VoicePrompt");
    EXPECT_EQ(chimeRecords[0].version, 0x00020005u);
    EXPECT_EQ(chimeRecords[0].build, 1u);  // the template's stray "}" is not part of it
    const Bytes jingle = moduleImageData(chime, 0);
    ASSERT_EQ(jingle.size(), 828u);
    EXPECT_EQ(word(jingle, 0), 0u);
    EXPECT_EQ(word(jingle, 4), 0x51444c4du);
    EXPECT_EQ(word(jingle, 8), 0x200u);
    EXPECT_EQ(word(jingle, 12), 0x00032a95u);

    // Two modules of different IDs: the combined file holds both, in order.
    Bytes both = road;
    both.insert(both.end(), chime.begin(), chime.end());
    EXPECT_EQ(readBytes(out("both.wbin")), both);
    EXPECT_EQ(records(out("both.wbin")).size(), 2u);
}

// A later module of the same ID and name takes the earlier one's place in a combination.
TEST_F(ConverterTools, CombiningReplacesAModuleOfTheSameIdAndName) {
    for (const auto& [name, version] : {std::pair{"old.wbin", "1.2"}, {"new.wbin", "1.3"}}) {
        const auto run =
            runTool("wini2wbin", {env.path("tmp"), symbols, settings, out(name), "0x8000", "Eq", version, "7"});
        ASSERT_EQ(run.exitCode, 0) << toolLog();
    }
    ASSERT_EQ(runTool("wini2wbin", {env.path("tmp"), symbols, settings, out("other.wbin"), "0x8002", "Eq", "1.0", "1"})
                  .exitCode,
              0)
        << toolLog();
    const auto run = runTool("combine_wbin", {env.path("tmp"), out("old.wbin"), "", out("other.wbin"), out("new.wbin"),
                                              "", "", out("all.wbin")});
    ASSERT_EQ(run.exitCode, 0) << toolLog();
    const auto all = records(out("all.wbin"));
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].moduleId(), 0x8000);
    EXPECT_EQ(all[0].version, 0x00010003u);
    EXPECT_EQ(all[1].moduleId(), 0x8002);
}

// The compiler's command on the road sample and a file of short lines with every kind of line end:
// the script is the one kept beside this test, byte for byte. With errors, or when the script
// cannot be written, it leaves nothing behind, not even a partial file.
TEST_F(ConverterTools, TheCompilerCommandWritesTheWholeScriptOrNothing) {
    std::ofstream(project + "/short.wini", std::ios::binary)
        << "#include \"road.wini\"\r\n<WR PEQ.1.band_1_gain 3>\r\n<WR PEQ.1.band_2_gain 4> // lf\n"
           "<WR PEQ.1.band_3_gain 5>\r<0x80 0x12 0x00 0x10 0x00 0x05> // raw\n\r<WR PEQ.1.band_4_gain \"ab\r\ncd\">\n"
           "<0x80 0x12 0xfe 0x12 0x34 0x02><0x80 0x12 0x00 0x20 0x00 0x01>\n<WR PEQ.1.band_1_gain 6>";
    const std::string compiler = kolvtest::binPath("wini_i2c");
    const auto run = kolvtest::runProgram({compiler, "-symbols", symbols, project + "/short.wini", out("short.i2c")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readText(out("short.i2c")), readText(std::string(DOV_TESTS_DIR) + "/expected/short.i2c"));

    std::ofstream(project + "/bad.wini") << "<WR PEQ.1.band_1_gain 3>\n<WR Nope.1.gain 1>\n";
    EXPECT_EQ(kolvtest::runProgram({compiler, "-symbols", symbols, project + "/bad.wini", out("bad.i2c")}).exitCode, 2);
    const auto unwritable =
        kolvtest::runProgram({compiler, "-symbols", symbols, settings, env.path("no/folder/road.i2c")});
    EXPECT_EQ(unwritable.exitCode, 3);
    EXPECT_TRUE(contains(unwritable.err, "cannot write " + env.path("no/folder/road.i2c") + ": No such file"))
        << unwritable.err;
    EXPECT_EQ(kolvtest::runProgram({compiler, project + "/none.wini", out("none.i2c")}).exitCode, 1);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(env.path("out put"))) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"short.i2c"});
}

// Inputs a tool cannot use: it says which and why in its log, ends with 1 and writes nothing.
TEST_F(ConverterTools, RefusedInputsAreNamedInTheLog) {
    std::ofstream(env.path("bad.wini")) << "<WR  Nope.1.gain  0x0001>\n";
    std::ofstream(env.path("text.wav")) << "not a sound\n";
    // Its header announces 400 frames, the file holds 300.
    writeWav(env.path("cut.wav"), 8000, 400);
    fs::resize_file(env.path("cut.wav"), 44 + 300 * 2);
    fs::copy_file(settings, env.path("text.wbin"));
    ASSERT_EQ(runTool("wini2wbin", {tmp, symbols, settings, out("ok.wbin"), "0x8000", "Eq", "1.2", "1"}).exitCode, 0)
        << toolLog();

    struct Case {
        std::string tool;
        std::vector<std::string> arguments;
        std::vector<std::string> said;  // in the log
        std::string output;
    };
    const Case cases[] = {
        {"wini2i2c",
         {tmp, symbols, env.path("bad.wini"), out("bad.i2c")},
         {"WatchItem <Nope.1.gain> not found", "FAILED: the wini compiler could not convert"},
         "bad.i2c"},
        {"wini2i2c", {tmp, symbols, env.path("none.wini"), out("x.i2c")}, {"FAILED: Input File <"}, "x.i2c"},
        {"wini2i2c",
         {tmp, symbols + ";" + project + "/nothere/*.kolv", settings, out("x.i2c")},
         {"the symbol folder <" + project + "/nothere> is not there"},
         "x.i2c"},
        {"wini2i2c", {tmp, symbols, settings, env.path("no/folder/x.i2c")}, {"Output File: the folder <"}, ""},
        {"wini2wbin",
         {tmp, symbols, settings, out("x.wbin"), "0x10000", "Eq", "1.2", "1"},
         {"Module ID <0x10000> must be a number from 0 to 0xFFFF"},
         "x.wbin"},
        {"wini2wbin", {tmp, symbols, settings, out("x.wbin"), "0x8000", "Eq", "1.x", "1"}, {"Version <1.x>"}, "x.wbin"},
        {"wini2wbin",
         {tmp, symbols, settings, out("x.wbin"), "0x8000", "Eq", "1.2", "12z"},
         {"Build Number <12z>"},
         "x.wbin"},
        {"wini2wbin", {tmp, symbols, settings, out("x.wbin"), "0x8000"}, {"expected 8 arguments"}, "x.wbin"},
        {"wav2wbin",
         {tmp, symbols, wav, out("x.wbin"), "12", "0x8001", "V", "1.0", "1}", "", ""},
         {"Bits per Sample 12: the jingle generator writes 8 or 16 bits per sample"},
         "x.wbin"},
        {"wav2wbin",
         {tmp, symbols, wav, out("x.wbin"), "40", "0x8001", "V", "1.0", "1}", "", ""},
         {"Bits per Sample <40> must be a number from 5 to 32"},
         "x.wbin"},
        {"wav2wbin",
         {tmp, symbols, env.path("text.wav"), out("x.wbin"), "16", "0x8001", "V", "1.0", "1}", "", ""},
         {"is not a plain PCM WAV file", "FAILED: the jingle generator could not convert"},
         "x.wbin"},
        {"wav2wbin",
         {tmp, symbols, env.path("cut.wav"), out("x.wbin"), "16", "0x8001", "V", "1.0", "1}", "", ""},
         {"WAV file shorter than its header says", "FAILED: the jingle generator could not convert"},
         "x.wbin"},
        {"wav2wbin",
         {tmp, symbols, wav, out("x.wbin"), "16", "0x8001", "V", "1.0", "1}", env.path("bad.wini"), ""},
         {"WatchItem <Nope.1.gain> not found"},
         "x.wbin"},
        {"combine_wbin",
         {tmp, out("ok.wbin"), "", "", "", "", "", out("x.wbin")},
         {"at least two input files"},
         "x.wbin"},
        {"combine_wbin",
         {tmp, out("ok.wbin"), env.path("text.wbin"), "", "", "", "", out("x.wbin")},
         {"Inputfile 2 <" + env.path("text.wbin") + "> is not a download file"},
         "x.wbin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool + " " + c.said.front());
        const auto run = runTool(c.tool, c.arguments);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        const std::string log = toolLog();
        for (const std::string& part : c.said) EXPECT_TRUE(contains(log, part)) << log;
        if (!c.output.empty()) {
            EXPECT_FALSE(fs::exists(out(c.output)));
        }
    }
    // Only the image file wokt32lnk could not make: its own message says why.
    env.set("WOKT32_SECRETS", env.path("no-secrets"));
    EXPECT_EQ(runTool("wini2wbin", {tmp, symbols, settings, out("x.wbin"), "0x8000", "Eq", "1.2", "1"}).exitCode, 1);
    EXPECT_TRUE(contains(toolLog(), "Secrets::load")) << toolLog();
    EXPECT_TRUE(contains(toolLog(), "FAILED: wokt32lnk could not make the image")) << toolLog();
    // Without its temporary folder a tool has no log to write: it says so on standard error.
    const auto nowhere = runTool("wini2i2c", {env.path("no-tmp"), symbols, settings, out("x.i2c")});
    EXPECT_EQ(nowhere.exitCode, 2);
    EXPECT_TRUE(contains(nowhere.err, "the temporary folder <" + env.path("no-tmp") + "> is not a writable folder"));
    // Nothing of the tools' work folders is left behind.
    for (const auto& entry : fs::directory_iterator(tmp)) {
        EXPECT_EQ(entry.path().filename(), "tool.log") << entry.path();
    }
}

// What a tool left when the output's file system was full: its exit code, the output and the
// names in the output's folder.
struct FullDiskRun {
    int exitCode = -1;
    std::string output;
    std::vector<std::string> names;
};

// A full file system under the output folder, another one than the temporary folder's. Where the
// system lets a user mount one, a small tmpfs of a private mount namespace, filled up; elsewhere
// (a container that forbids it) writers that stop after 4 KiB there and fail as on a full disk:
// "cat" into the folder, and "mv" into it from another folder (which copies).
class FullDisk {
public:
    FullDisk(kolvtest::HermeticEnvironment& env, const std::string& folder) : env_(env), folder_(folder) {
        fs::create_directories(folder);
        const std::string probe = env.path("probe");
        fs::create_directories(probe);
        real_ = kolvtest::runProgram({"/bin/sh", "-c",
                                      "command -v unshare >/dev/null && unshare -rm sh -c "
                                      "'mount -t tmpfs -o size=64k tmpfs \"$0\"' " +
                                          probe})
                    .exitCode == 0;
        if (real_) return;
        const std::string bin = env.path("fakebin");
        fs::create_directories(bin);
        std::ofstream(bin + "/cat") << "#!/bin/bash\n"
                                       "dest=$(readlink -f /proc/$$/fd/1)\n"
                                       "if [ \"$(dirname \"$dest\")\" = \"$FULL_FOLDER\" ]; then\n"
                                       "    /usr/bin/cat \"$@\" | head -c 4096\n"
                                       "    echo \"cat: write error: No space left on device\" >&2; exit 1\n"
                                       "fi\n"
                                       "exec /usr/bin/cat \"$@\"\n";
        std::ofstream(bin + "/mv") << "#!/bin/bash\n"
                                      "from=${@: -2:1} to=${@: -1}\n"
                                      "if [ \"$(dirname \"$(readlink -f \"$to\")\")\" = \"$FULL_FOLDER\" ] &&\n"
                                      "   [ \"$(dirname \"$(readlink -f \"$from\")\")\" != \"$FULL_FOLDER\" ]; then\n"
                                      "    rm -f \"$to\"; head -c 4096 \"$from\" >\"$to\"\n"
                                      "    echo \"mv: error writing '$to': No space left on device\" >&2; exit 1\n"
                                      "fi\n"
                                      "exec /usr/bin/mv \"$@\"\n";
        for (const char* name : {"cat", "mv"})
            fs::permissions(bin + "/" + name, fs::perms::owner_all, fs::perm_options::add);
        env.set("FULL_FOLDER", fs::canonical(folder).string());
        env.set("PATH", bin + ":" + std::getenv("PATH"));
    }
    const char* way() const { return real_ ? "a full tmpfs" : "writers that stop after 4 KiB"; }

    // Runs the tool with the old output in place under the full file system.
    FullDiskRun run(const std::vector<std::string>& argv, const std::string& output, const std::string& old) {
        const std::string oldFile = env_.path("old-output");
        std::ofstream(oldFile) << old;
        FullDiskRun result;
        if (!real_) {
            fs::copy_file(oldFile, folder_ + "/" + output, fs::copy_options::overwrite_existing);
            result.exitCode = kolvtest::runProgram(argv).exitCode;
        } else {
            // The mount lives only as long as the namespace: what is left is copied out of it.
            const std::string results = env_.path("results");
            fs::remove_all(results);
            fs::create_directories(results);
            std::vector<std::string> command{
                "unshare",
                "-rm",
                "/bin/bash",
                "-c",
                "full=$1 old=$2 results=$3 output=$4; shift 4\n"
                "mount -t tmpfs -o size=64k tmpfs \"$full\" || exit 97\n"
                "cp \"$old\" \"$full/$output\"; head -c 1M /dev/zero >\"$full/filler\" 2>/dev/null\n"
                "\"$@\"; echo $? >\"$results/exit\"\n"
                "rm -f \"$full/filler\"; mkdir \"$results/left\" && cp -r \"$full/.\" \"$results/left\"",
                "full",
                folder_,
                oldFile,
                results,
                output};
            command.insert(command.end(), argv.begin(), argv.end());
            kolvtest::RunOptions options;
            options.searchPath = true;
            const auto ran = kolvtest::runProgram(command, options);
            EXPECT_EQ(ran.exitCode, 0) << ran.err;
            std::ifstream(results + "/exit") >> result.exitCode;
            fs::remove_all(folder_);
            fs::copy(results + "/left", folder_, fs::copy_options::recursive);
        }
        result.output = readText(folder_ + "/" + output);
        for (const auto& entry : fs::directory_iterator(folder_)) result.names.push_back(entry.path().filename());
        fs::remove(folder_ + "/" + output);
        return result;
    }

private:
    kolvtest::HermeticEnvironment& env_;
    std::string folder_;
    bool real_ = false;
};

// Each tool whose output's file system is full: it fails and says so, the old output stays whole,
// and nothing of the new one is left beside it.
TEST_F(ConverterTools, AFullDiskUnderTheOutputLeavesTheOldOutput) {
    ASSERT_EQ(runTool("wini2wbin", {tmp, symbols, settings, out("road.wbin"), "0x8000", "Eq", "1.2", "1"}).exitCode, 0)
        << toolLog();
    const std::string full = env.path("full");
    FullDisk disk(env, full);
    RecordProperty("full_disk", disk.way());
    std::cerr << "full disk: " << disk.way() << "\n";
    struct Case {
        std::string tool;
        std::vector<std::string> arguments;
        std::string output;
    };
    const Case cases[] = {
        {"wini2i2c", {tmp, symbols, settings, full + "/out.i2c"}, "out.i2c"},
        {"wini2wbin", {tmp, symbols, settings, full + "/out.wbin", "0x8000", "Eq", "1.2", "1"}, "out.wbin"},
        {"wav2wbin", {tmp, symbols, wav, full + "/out.wbin", "16", "0x8001", "V", "1.0", "1}", "", ""}, "out.wbin"},
        {"combine_wbin", {tmp, out("road.wbin"), out("road.wbin"), "", "", "", "", full + "/out.wbin"}, "out.wbin"},
    };
    const std::string old = "the old output\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        std::vector<std::string> argv = c.arguments;
        argv.insert(argv.begin(), tool(c.tool));
        const FullDiskRun run = disk.run(argv, c.output, old);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(contains(toolLog(), "FAILED: cannot write <" + full + "/" + c.output + "> (it stays as it was)"))
            << toolLog();
        EXPECT_EQ(run.output, old);
        EXPECT_EQ(run.names, std::vector<std::string>{c.output});
    }
}

}  // namespace
