// Everything the compiler hands on for a set of sources, in the order it does, against a
// transcript kept beside them: a change to the scanner, the parser or the generator that alters a
// byte of any result, message, position or source-line text shows here.
#include "recorder.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace wini_test {
namespace {

std::string gLog;

void logf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logf(const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    gLog += text;
}

// Line ends and other control bytes inside a text, made visible.
std::string shown(const char* text) {
    std::string out;
    for (const char* p = text ? text : ""; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else {
            out += *p;
        }
    }
    return out;
}

void onMessage(int level, const char* text, const char* file, int line) {
    logf("M %d %s(%d): %s\n", level, shown(file).c_str(), line, shown(text).c_str());
}
void onLine(const wini::WiniGeneratedLine& l) {
    logf("L %s %d/%d |%s| %s\n", bytesText(l.bytes).c_str(), l.index, l.count, shown(l.sourceLine).c_str(),
         shown(l.comment).c_str());
}
void onInstruction(std::int32_t m, std::int32_t i, std::int32_t a, std::uint32_t c, std::int32_t k, std::int32_t d) {
    logf("I 0x%x %d 0x%x %u 0x%x 0x%x\n", static_cast<unsigned>(m), i, static_cast<unsigned>(a), c,
         static_cast<unsigned>(k), static_cast<unsigned>(d));
}
void onRaw(const char* text) { logf("R %s\n", shown(text).c_str()); }
void onTrace(const wini::WiniTraceEvent& e) {
    logf("T %d |%s| %s %s 0x%x\n", e.kind, shown(e.sourceLine).c_str(), e.command ? e.command : "-",
         e.symbol ? e.symbol->name.c_str() : "-", static_cast<unsigned>(e.value));
}
void onDefined(wini::WiniSymbol& s, bool existed) { logf("D %s%s\n", s.name.c_str(), existed ? " again" : ""); }

const FunctionHooks<onMessage, onLine, onInstruction, onRaw, onTrace, onDefined> kLoggingHooks;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string transcripts() { return fixtures() + "/transcript"; }

class TranscriptTest : public WiniTest {
protected:
    void SetUp() override {
        WiniTest::SetUp();
        wini::winiSetHooks(kLoggingHooks);
        wini::winiSetOwnerHandlers(onInstruction, nullptr);
        gLog.clear();
        for (const auto& entry : std::filesystem::directory_iterator(transcripts()))
            if (entry.path().extension() == ".wini")
                write(entry.path().filename().string(), readFile(entry.path().string()));
    }

    // The log with the temporary folder's name replaced, so that it reads the same in every run.
    std::string log() const {
        std::string out = gLog;
        const std::string dir = dir_.string();
        for (std::size_t at = out.find(dir); at != std::string::npos; at = out.find(dir, at))
            out.replace(at, dir.size(), "<dir>");
        return out;
    }

    // Compares the log with the transcript of that name; WINI_WRITE_TRANSCRIPTS=1 writes it instead.
    void expectTranscript(const std::string& name) {
        const std::string path = transcripts() + "/" + name + ".expected";
        if (const char* writeThem = std::getenv("WINI_WRITE_TRANSCRIPTS"); writeThem && *writeThem == '1') {
            std::ofstream(path, std::ios::binary) << log();
            return;
        }
        EXPECT_EQ(log(), readFile(path)) << "transcript " << path;
    }
};

TEST_F(TranscriptTest, FilesCompileToTheSameResults) {
    for (const char* name : {"language", "errors", "latin"}) {
        SCOPED_TRACE(name);
        gLog.clear();
        const std::string path = (dir_ / (std::string(name) + ".wini")).string();
        const std::string main =
            write(std::string(name) + "_main.wini", symbolHeader() + "#include \"" + path + "\"\n");
        const std::uint16_t result = wini::winiCompileFile(main.c_str());
        logf("= 0x%x errors %d warnings %d\n", result, errors(), warnings());
        expectTranscript(name);
    }
}

TEST_F(TranscriptTest, TextsCompileToTheSameResults) {
    compile("");  // the symbols
    gLog.clear();
    for (const char* text :
         {"", "// only a comment", "<WR EQ.2.gain 5>", "<WR EQ.2.gain 5> // and a comment", "<WR EQ.2.gain NOPE>",
          "<0x80 0x12 0xfe 0x12 0x34 0x02>", "<WR EQ.2.coeff 1>\n<WR EQ.2.mode ON>", "#define X 3\n<WR EQ.2.gain X>",
          "<connect EQ.2.0 MIX.1.0 2>", "#if 0\n<WR EQ.2.gain 1>\n#endif", "<WR EQ.2.gain 1", "<RD EQ.2.gain>"}) {
        const std::uint16_t result = wini::winiCompileText(text);
        logf("= 0x%x errors %d warnings %d\n", result, errors(), warnings());
    }
    expectTranscript("texts");
}

// Lines of every length around the scanner's refills of its buffer, each ended by CR LF, LF CR,
// LF or CR: every generated line carries its own source line's text (the CR of a CR LF with it).
class SourceLineTest : public WiniTest {};

TEST_F(SourceLineTest, LinesAcrossBufferRefills) {
    const char* const ends[] = {"\r\n", "\n\r", "\n", "\r"};
    std::string text;
    std::vector<std::string> expected;
    for (int k = 0; k < 4000; ++k) {
        const std::string line =
            "<WR EQ.2.gain " + std::to_string(k) + ">" + std::string(static_cast<std::size_t>(k % 37), ' ');
        const std::string end = ends[(k / 37) % 4];
        text += line + end;
        expected.push_back(end == "\r\n" ? line + "\r" : line);
    }
    compile(text);
    ASSERT_EQ(gRecord.lines.size(), 2 * expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) ASSERT_EQ(gRecord.lines[2 * k + 1].source, expected[k]) << k;
}

}  // namespace
}  // namespace wini_test
