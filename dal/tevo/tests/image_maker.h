// Images for the download and flash tests, made by the built wokt32lnk from an object file of
// 64-bit words in a test's folder: <name>.wbin, .wlnk and .veri beside it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "testing/support/process_runner.h"

namespace tevo_test {

// Links the words (plain, at word address 0x40) into the image <dir>/<name>; returns that path
// without an extension.
inline std::string linkImage(const std::string& dir, const std::string& name, const std::vector<std::uint64_t>& words) {
    auto write = [&](const std::string& file, const std::string& text) {
        std::ofstream out(dir + "/" + file, std::ios::binary);
        out << text;
    };
    std::string object = "@40\n";
    char line[32];
    for (std::uint64_t w : words) {
        std::snprintf(line, sizeof line, "%016llx\n", static_cast<unsigned long long>(w));
        object += line;
    }
    write(name + ".sveri64", object);
    std::string secrets = "passPhrase = ";
    for (int k = 1; k <= 32; ++k) {
        std::snprintf(line, sizeof line, "%02x", k);
        secrets += line;
    }
    write("secrets", secrets + "\nscramblerSeed = 0x5eed1234\n");
    kolvtest::RunOptions options;
    options.workDir = dir;
    options.env = {"WOKT32_SECRETS=" + dir + "/secrets", "HOME=" + dir, "XDG_CONFIG_HOME=" + dir + "/config"};
    const std::vector<std::string> argv = {kolvtest::binPath("wokt32lnk", WOKT32LNK_TEST_BIN_DIR), name, "-ne",
                                           name + ".sveri64"};
    const kolvtest::RunResult r = kolvtest::runProgram(argv, options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return dir + "/" + name;
}

// The flash file lines of bytes from the address, four a line.
inline std::string flashLines(const std::vector<std::uint8_t>& bytes, std::uint32_t address = 0) {
    std::string text;
    char line[64];
    for (std::size_t k = 0; k + 4 <= bytes.size(); k += 4) {
        std::snprintf(line, sizeof line, "@%6.6x 0x%2.2x 0x%2.2x 0x%2.2x 0x%2.2x\n", static_cast<unsigned>(address + k),
                      bytes[k], bytes[k + 1], bytes[k + 2], bytes[k + 3]);
        text += line;
    }
    return text;
}

inline std::string readText(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace tevo_test
