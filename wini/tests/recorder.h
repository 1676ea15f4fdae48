// Test fixture for the wini compiler: a fresh compiler state, hooks that record everything the
// compiler hands on, and a temporary folder for source and symbol files.
#pragma once

#include "wini/wini.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace wini_test {

// Turns each hook call of the compiler into plain data a test can check after the compile. The
// structs own copies of what the hooks pass, small record functions append them to one global
// record, and a hooks object forwards to those functions. The fixture installs these hooks and
// empties the record before a test, which then writes a source, compiles it and compares the
// record. Compiler state, hooks and record are shared by the whole process, so tests that use them
// must run one after another within it.
struct Message {
    int level;
    std::string text;
    std::string file;  // empty when none
    int line;
};

struct Line {
    std::array<std::uint8_t, 6> bytes;
    std::string source;
    std::string comment;
    int index;
    int count;
};

// The fields stand in the order of the hook's arguments, because recordInstruction fills them by
// position. Most have the same type, so a swapped pair would still compile.
struct Instruction {
    std::int32_t moduleId, instance, address;
    std::uint32_t code;
    std::int32_t mask, data;
    bool operator==(const Instruction&) const = default;
};

// GoogleTest prints an instruction through this when a comparison fails. The base set on a stream
// stays set, so each field switches it as needed and the end returns to decimal.
inline std::ostream& operator<<(std::ostream& out, const Instruction& i) {
    return out << "{0x" << std::hex << i.moduleId << ", " << std::dec << i.instance << ", 0x" << std::hex << i.address
               << ", " << std::dec << i.code << ", 0x" << std::hex << i.mask << ", 0x" << i.data << std::dec << "}";
}

// Each kind has its own list, so order is kept within a kind but not between, say, a message and a
// line.
struct Record {
    std::vector<Message> messages;
    std::vector<Line> lines;
    std::vector<Instruction> instructions;
    std::vector<std::string> rawLines;
    std::vector<std::string> traces;
    std::vector<std::string> defined;
};

inline Record gRecord;

// A null file becomes an empty string, since a std::string must not be built from a null pointer.
inline void recordMessage(int level, const char* text, const char* file, int line) {
    gRecord.messages.push_back({level, text, file ? file : "", line});
}
inline void recordLine(const wini::WiniGeneratedLine& l) {
    gRecord.lines.push_back({l.bytes, l.sourceLine, l.comment, l.index, l.count});
}
inline void recordInstruction(std::int32_t m, std::int32_t i, std::int32_t a, std::uint32_t c, std::int32_t k,
                              std::int32_t d) {
    gRecord.instructions.push_back({m, i, a, c, k, d});
}
inline void recordRaw(const char* text) { gRecord.rawLines.push_back(text); }
inline void recordTrace(const wini::WiniTraceEvent& e) {
    gRecord.traces.push_back(std::to_string(e.kind) + ":" + e.sourceLine);
}
// A repeated definition is kept as an entry of its own, such as "AMP.1.gain again", so tests can
// count and order both.
inline void recordDefined(wini::WiniSymbol& s, bool existed) {
    gRecord.defined.push_back(s.name + (existed ? " again" : ""));
}

// Hooks that hand every point to the functions given (the owner sinks take some of them too).
template <auto onMessage, auto onLine, auto onInstruction, auto onRaw, auto onTrace, auto onDefined>
class FunctionHooks final : public wini::WiniHooks {
public:
    void message(int level, const char* text, const char* file, int line) const override {
        onMessage(level, text, file, line);
    }
    void generatedLine(const wini::WiniGeneratedLine& l) const override { onLine(l); }
    void instruction(std::int32_t m, std::int32_t i, std::int32_t a, std::uint32_t c, std::int32_t k,
                     std::int32_t d) const override {
        onInstruction(m, i, a, c, k, d);
    }
    void rawI2CLine(const char* text) const override { onRaw(text); }
    void trace(const wini::WiniTraceEvent& e) const override { onTrace(e); }
    void symbolDefined(wini::WiniSymbol& s, bool existed) const override { onDefined(s, existed); }
};
// Has static lifetime, so it outlives every test during which it is installed.
inline const FunctionHooks<recordMessage, recordLine, recordInstruction, recordRaw, recordTrace, recordDefined>
    kRecordingHooks;

inline std::string fixtures() { return WINI_FIXTURES; }

// The six bytes of a line as the I2C command-line text.
inline std::string bytesText(const std::array<std::uint8_t, 6>& b) {
    // The text takes 31 characters and the terminator: six values of four, five blanks and two
    // brackets. The precision in %2.2x pads with a zero, so 5 becomes 0x05.
    char text[64];
    std::snprintf(text, sizeof text, "<0x%2.2x 0x%2.2x 0x%2.2x 0x%2.2x 0x%2.2x 0x%2.2x>", b[0], b[1], b[2], b[3], b[4],
                  b[5]);
    return text;
}

class WiniTest : public ::testing::Test {
protected:
    void SetUp() override {
        wini::winiReset();
        wini::winiSetHooks(kRecordingHooks);
        // TearDown leaves the owner handlers alone, so those set by an earlier test are dropped
        // here.
        wini::winiSetOwnerHandlers(nullptr, nullptr);
        gRecord = Record{};
        // The process id keeps parallel test processes apart, the counter the tests within one
        // process.
        dir_ = std::filesystem::temp_directory_path() /
               ("wini_test_" + std::to_string(::getpid()) + "_" + std::to_string(++counter_));
        std::filesystem::create_directories(dir_);
    }

    void TearDown() override {
        // The recording hooks are taken out before the reset, so nothing the reset does can reach
        // them.
        wini::winiSetHooks(wini::kWiniDovHooks);
        wini::winiReset();
        // With an error code, a failed removal does not throw out of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // Writes a file into the temporary folder; gives its path.
    std::string write(const std::string& name, const std::string& text) {
        const std::filesystem::path path = dir_ / name;
        std::filesystem::create_directories(path.parent_path());
        // Binary mode keeps line ends such as CR LF as given. The unnamed stream closes at the end
        // of the statement, so the file is complete before its path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    // Compiles text as a file of the temporary folder that first loads the fixture symbol files.
    std::uint16_t compile(const std::string& text, const std::string& name = "main.wini") {
        return wini::winiCompileFile(write(name, symbolHeader() + text).c_str());
    }

    static std::string symbolHeader() {
        return "#kolvdir \"" + fixtures() + "\"\n#kolvfile \"eq.kolv\"\n#kolvfile \"mix.kolv\"\n";
    }

    std::vector<std::string> lineTexts() const {
        std::vector<std::string> out;
        for (const Line& l : gRecord.lines) out.push_back(bytesText(l.bytes) + " " + l.comment);
        return out;
    }

    std::vector<std::string> messageTexts() const {
        std::vector<std::string> out;
        for (const Message& m : gRecord.messages) out.push_back(m.text);
        return out;
    }

    // Reads the compiler's own counters, so it also works in tests that install other hooks.
    int errors() const { return wini::gWiniMessageCounts[wini::WINI_ERROR]; }
    int warnings() const { return wini::gWiniMessageCounts[wini::WINI_WARNING]; }

    std::filesystem::path dir_;
    static inline int counter_ = 0;
};

}  // namespace wini_test
