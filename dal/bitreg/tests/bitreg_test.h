// Test fixture for bitreg.dal's linked code: the library freshly loaded through a recording fake
// host, a virtual clock, a scratch folder for init and info files, and helpers that bind items.
#pragma once

#define KOLV_DATA_LIBRARY_EXPORTS
#include "kolv/data_library.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dal/bitreg/items.h"
#include "platform/win/clock.h"
#include "testing/fake_dal_host/fake_dal_host.h"

namespace bitreg_test {

// Gives tests a loaded session on a fake host, using the entry points linked into the test
// program. SetUp creates the scratch folder before loading, the helpers create items and bind them
// through the session, and TearDown releases them before the folder goes. Tests can then compare
// item values, files and the transfers the host recorded.
inline fakehost::DalExports linkedExports() {
    fakehost::DalExports e;
    e.getNTypes = &GetNTypes;
    e.getLibType = &GetLibType;
    e.getTypes = &GetTypes;
    e.info = &Info;
    e.use = &Use;
    e.read = &Read;
    e.write = &Write;
    e.release = &Release;
    e.getDALVersion = &GetDALVersion;
    return e;
}

// A final newline adds no empty line, while empty lines in between are kept: "a", an empty line
// and "b" give three entries.
inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class BitregTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "bitreg-test-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so the string must be writable. On failure
        // the assertion leaves SetUp before the library is loaded.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        session_.load();
    }

    void TearDown() override {
        // Each item is released with the type it was created under, in order of creation.
        for (auto& [type, item] : bound_) session_.release(type, *item);
        bound_.clear();
        // With an error code, a failed removal neither throws nor fails the test.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // A new item, released at the end of the test.
    fakehost::FakeItem& item(std::int16_t type) {
        // Items are allocated singly, so references handed to a test stay valid as the vector
        // grows.
        bound_.emplace_back(type, std::make_unique<fakehost::FakeItem>());
        return *bound_.back().second;
    }

    // A register item of the type: its name, address word, mask and option words, bound.
    fakehost::FakeItem& registerItem(std::int16_t type, const std::string& name, std::uint32_t address,
                                     std::uint32_t mask = 0, const char* options = nullptr, std::uint32_t device = 0,
                                     std::int16_t side = 0) {
        fakehost::FakeItem& it = item(type);
        it.name(name).from(address).to(mask).extra1(device).extra2(0, options).side(side);
        it.access(kolv::ACC_READABLE | kolv::ACC_WRITEABLE);
        // A failed binding is reported with the item's message, but the item is still returned and
        // the test goes on.
        EXPECT_EQ(session_.use(type, it), 0) << it.text();
        return it;
    }

    // A file item of the type: path, keywords and side.
    fakehost::FakeItem& fileItem(std::int16_t type, const std::string& file, std::int16_t side,
                                 const char* from = nullptr, const char* to = nullptr) {
        fakehost::FakeItem& it = item(type);
        it.name(file).side(side).from(0, from).to(0, to);
        EXPECT_EQ(session_.use(type, it), 0) << it.text();
        return it;
    }

    std::int16_t writeValue(std::int16_t type, fakehost::FakeItem& it, std::int32_t value) {
        // The cast keeps the bit pattern, so -1 is stored as 0xFFFFFFFF.
        it.setValue32(static_cast<std::uint32_t>(value));
        return session_.write(type, it);
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    std::string writeFile(const std::string& name, const std::string& text) const {
        // Binary mode keeps line ends exactly as the test wrote them. The stream closes on return,
        // so the caller finds the complete file.
        std::ofstream out(dir_ / name, std::ios::binary);
        out << text;
        return path(name);
    }

    std::string readFile(const std::string& name) const {
        // A file that cannot be opened yields an empty string.
        std::ifstream in(dir_ / name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::vector<std::string> transfers() const { return host_.transferTexts(); }

    // Declaration order matters here: the scoped clock refers to the clock and the session to the
    // host, so each is built after what it uses and destroyed before it.
    win::VirtualClock clock_;
    win::ScopedClock scopedClock_{clock_};
    fakehost::FakeDalHost host_;
    fakehost::DalSession session_{host_, linkedExports()};
    std::filesystem::path dir_;
    std::vector<std::pair<std::int16_t, std::unique_ptr<fakehost::FakeItem>>> bound_;
};

}  // namespace bitreg_test
