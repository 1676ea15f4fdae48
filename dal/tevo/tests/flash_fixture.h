// Fixture of the download and flash tests: the library as loaded, the simulated processor behind
// the recording host at a chosen firmware build, a private temporary folder for the flash files,
// download and flash access items, and images made by the built wokt32lnk.
#pragma once

// First: it asks for the library's export declarations.
#include "tevo_test.h"

#include <stdlib.h>

#include <string>
#include <vector>

#include "dal/tevo/downloads.h"
#include "dal/tevo/type_table.h"
#include "image_maker.h"
#include "testing/tevo_sim/tevo_processor.h"

namespace tevo_test {

class FlashFixture : public TevoTest {
protected:
    void SetUp() override {
        TevoTest::SetUp();
        const char* old = std::getenv("XDG_CACHE_HOME");
        if (old) savedCache_ = old;
        hadCache_ = old != nullptr;
        ::setenv("XDG_CACHE_HOME", path("cache").c_str(), 1);
        load();
        host_.attachDevice(&processor_);
        useBuild(2400);
    }
    void TearDown() override {
        if (hadCache_) ::setenv("XDG_CACHE_HOME", savedCache_.c_str(), 1);
        else
            ::unsetenv("XDG_CACHE_HOME");
        TevoTest::TearDown();
    }

    void useBuild(std::uint16_t build) {
        processor_.setFirmwareBuild(build);
        tevo::gDalFirmwareBuild = build;
    }

    // The private folder of the flash files.
    std::string flashFile(const char* name) const { return path("cache") + "/kolvane/tmp/" + name; }

    // An item of the type bound as Kolvane binds it: the file, device byte 0x80 and the fields.
    void bind(fakehost::FakeItem& item, std::int16_t type, const std::string& file, std::uint32_t from = 0,
              std::uint32_t extra1 = 0, std::uint32_t extra2 = 0, std::int16_t side = 0) {
        item.name(file).to(0x80, "0x80").from(from).extra1(extra1).extra2(extra2).side(side);
        ASSERT_EQ(session_.use(type, item), 0) << item.text();
    }
    std::int16_t download(fakehost::FakeItem& item) { return session_.write(tevo::TYPE_DOWNLOAD, item); }
    std::int16_t flash(fakehost::FakeItem& item) { return session_.write(tevo::TYPE_FLASH_ACCESS, item); }

    // Runs a library function the way Write would: inside an access of the item.
    template <class F>
    std::int16_t direct(fakehost::FakeItem& item, F call) {
        host_.beginAccess(item.record());
        const std::int16_t code = call(fakehost::FakeDalHost::readCallback(), fakehost::FakeDalHost::writeCallback());
        host_.endAccess();
        return code;
    }

    // A binary file of the bytes.
    std::string writeBytes(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        return writeFile(name, std::string(bytes.begin(), bytes.end()));
    }
    // A wbin-like image: "TEVO" and then bytes counting up, length bytes in all.
    static std::vector<std::uint8_t> imageBytes(std::size_t length) {
        std::vector<std::uint8_t> bytes(length);
        for (std::size_t k = 0; k < length; ++k) bytes[k] = static_cast<std::uint8_t>(k * 7 + k / 251);
        const char magic[4] = {'T', 'E', 'V', 'O'};
        for (std::size_t k = 0; k < 4 && k < length; ++k) bytes[k] = static_cast<std::uint8_t>(magic[k]);
        return bytes;
    }

    std::string link(const std::string& name, const std::vector<std::uint64_t>& words) {
        return linkImage(dir_.string(), name, words);
    }
    static std::string flashLines(const std::vector<std::uint8_t>& bytes, std::uint32_t address = 0) {
        return tevo_test::flashLines(bytes, address);
    }
    static std::string readText(const std::string& file) { return tevo_test::readText(file); }

    // The bytes of the simulated flash from the address.
    std::vector<std::uint8_t> flashBytes(std::uint32_t address, std::size_t length) const {
        std::vector<std::uint8_t> bytes(length);
        for (std::size_t k = 0; k < length; ++k)
            bytes[k] = processor_.flash().byte(address + static_cast<std::uint32_t>(k));
        return bytes;
    }

    // The device writes (not the build read's) to the download port, as byte counts.
    std::vector<std::size_t> portWriteSizes(std::size_t minimum = 5) const {
        std::vector<std::size_t> sizes;
        for (const fakehost::Transfer& t : host_.transfers())
            if (!t.read && t.device == 0x40 && t.data.size() >= minimum) sizes.push_back(t.data.size());
        return sizes;
    }

    tevosim::TevoProcessor processor_;
    std::string savedCache_;
    bool hadCache_ = false;
};

}  // namespace tevo_test
