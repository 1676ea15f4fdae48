// Test fixture for tevo.dal's linked code: the library as freshly loaded, a recording fake host
// running the library's exports, a virtual clock, and a scratch folder for wini and symbol files.
#pragma once

#define KOLV_DATA_LIBRARY_EXPORTS
#include "kolv/data_library.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dal/tevo/frame.h"
#include "platform/win/clock.h"
#include "testing/fake_dal_host/fake_dal_host.h"

namespace tevo_test {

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

// An item of a register type with its four fields given as numbers and as the texts Kolvane keeps.
inline void setFields(fakehost::FakeItem& item, std::uint32_t from, std::uint32_t to, std::uint32_t mask,
                      std::uint32_t options = 0) {
    char text[4][16];
    const std::uint32_t fields[4] = {from, to, mask, options};
    for (int k = 0; k < 4; ++k) std::snprintf(text[k], sizeof text[k], "0x%x", fields[k]);
    item.from(from, text[0]).to(to, text[1]).extra1(mask, text[2]).extra2(options, text[3]);
}

class TevoTest : public ::testing::Test {
protected:
    void SetUp() override {
        tevo::resetLibraryState();
        std::string pattern = (std::filesystem::temp_directory_path() / "tevo-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }

    void TearDown() override {
        tevo::resetLibraryState();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // Loads the library as the host does, telling it the host version.
    void load(const char* hostVersion = kolv::DAL_HOST_VERSION) { session_.load(hostVersion); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    std::string writeFile(const std::string& name, const std::string& text) const {
        std::ofstream out(dir_ / name, std::ios::binary);
        out << text;
        return path(name);
    }

    // Every transfer made, reads without the bytes they gave: "R 40 [13 00 34]".
    std::vector<std::string> transferShapes() const {
        std::vector<std::string> texts;
        for (const fakehost::Transfer& t : host_.transfers()) {
            std::string text = t.text();
            if (t.read) text.resize(text.find(']') + 1);
            texts.push_back(text);
        }
        return texts;
    }

    // Each batch control call is followed by as many transfers as it announces before the next
    // one, and the host saw none left open.
    void expectWholeBatches() const {
        const std::vector<fakehost::Transfer>& all = host_.transfers();
        for (std::size_t k = 0; k < all.size(); ++k) {
            const std::int32_t count = all[k].batchCount();
            if (count < 0) continue;
            for (std::int32_t n = 1; n <= count; ++n) {
                ASSERT_LT(k + static_cast<std::size_t>(n), all.size()) << "batch " << k << " announces " << count;
                EXPECT_NE(all[k + static_cast<std::size_t>(n)].device, 0) << "batch " << k << " announces " << count;
            }
        }
        EXPECT_EQ(host_.brokenBatches(), 0);
    }

    // The transfers made, leaving out batch announcements and control calls.
    std::vector<std::string> deviceTransfers() const {
        std::vector<std::string> texts;
        for (const fakehost::Transfer& t : host_.transfers())
            if (t.device != 0) texts.push_back(t.text());
        return texts;
    }

    win::VirtualClock clock_;
    win::ScopedClock scopedClock_{clock_};
    fakehost::FakeDalHost host_;
    fakehost::DalSession session_{host_, linkedExports()};
    std::filesystem::path dir_;
};

// A 16-bit module symbol file: module PEQ (0x0212) at device byte 0x80, command port 0x12, with
// items of instance 1, and an instance item of the module MIX (0x0220).
inline const char kSymbolFile[] = R"(<?xml version="1.0" ?>
<Kolvane documentDescription="PEQ">
    <watchItem sideField="0" fromField="0x10034" toField="0x80120212" extra1Field="0xffff" watchType="TEVO_16bit_Module" moduleName="PEQ" description="Gain">
        <name>gain</name>
    </watchItem>
    <watchItem sideField="0" fromField="0x10036" toField="0x80120212" extra1Field="0xf0" watchType="TEVO_16bit_Msk_Module" moduleName="PEQ" description="Mode">
        <name>mode</name>
    </watchItem>
    <watchItem sideField="0" fromField="0x10040" toField="0x80120212" extra1Field="0xffffffff" watchType="TEVO_32bit_Module" moduleName="PEQ" description="Coefficient">
        <name>coeff</name>
    </watchItem>
</Kolvane>
)";

}  // namespace tevo_test
