// What the bus tests share: a hermetic environment with a headless kit, a message sink that counts
// beeps and keeps error boxes, a log that records what it is fed, an interface that records its
// transfers, an item record with its name, and the paths of the fixture libraries.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kolv/data_library.h"
#include "kolvane/bus/bus_startup.h"
#include "kolvane/bus/bus_state.h"
#include "kolvane/bus/data_type_list.h"
#include "kolvane/bus/interface.h"
#include "kolvane/bus/log_sink.h"
#include "kolvane/bus/progress_dialog.h"
#include "kolvane/framework/services/report_error.h"
#include "platform/kit/app.h"
#include "platform/kit/headless.h"
#include "platform/kit/simulate.h"
#include "testing/support/hermetic_env.h"

namespace bustest {

class CountingSink : public kolv::MessageSink {
public:
    void beep() override { ++beeps; }
    void postError(const std::string& text) override { errors.push_back(text); }
    int beeps = 0;
    std::vector<std::string> errors;
};

// Records what the log is fed. Like the log window, a transfer takes the pending item name as the
// comment of its first line while comments are shown.
class RecordingLog : public kolv::I2CLogSink {
public:
    struct Transfer {
        std::uint8_t address;
        std::vector<std::uint8_t> sub;
        std::vector<std::uint8_t> data;
        bool isRead;
        std::uint16_t flags;
        std::string comment;
    };
    struct Line {
        std::string text;
        std::string comment;
    };

    void logTransfer(std::uint8_t address, std::int16_t subLength, const std::uint8_t* sub, std::int16_t dataLength,
                     const std::uint8_t* data, bool isRead, std::uint16_t flags) override {
        if (wini) {
            return;
        }
        Transfer t{address, {}, {}, isRead, flags, {}};
        if (sub != nullptr && subLength > 0) t.sub.assign(sub, sub + subLength);
        if (data != nullptr && dataLength > 0) t.data.assign(data, data + dataLength);
        if (comments && kolv::busState().currentLogComment != nullptr) {
            t.comment = kolv::busState().currentLogComment;
            kolv::busState().currentLogComment = nullptr;
        }
        transfers.push_back(std::move(t));
    }
    void addLine(const char* text, const char* comment, std::uint16_t) override {
        if (text == nullptr && comment == nullptr) return;
        lines.push_back({text ? text : "", comment ? comment : ""});
    }
    void appendComment(const char* text) override {
        if (!lines.empty() && text != nullptr) lines.back().comment += text;
    }
    bool showsComments() const override { return comments; }
    bool winiMode() const override { return wini; }
    void beginUpdate() override { ++depth; }
    void endUpdate() override {
        if (depth > 0) --depth;
        ++refreshes;
    }

    bool comments = true;
    bool wini = false;
    int depth = 0;
    int refreshes = 0;
    std::vector<Transfer> transfers;
    std::vector<Line> lines;
};

// Records every transfer with the mode in force; reads answer readBytes (then zeros).
class RecordingInterface : public kolv::Interface {
public:
    struct Transfer {
        bool isRead;
        std::uint8_t address;
        std::vector<std::uint8_t> sub;
        std::vector<std::uint8_t> data;
        std::uint32_t mode;
    };

    kolv::ErrorCode init() override { return 0; }
    kolv::ErrorCode configure() override { return 0; }
    void lock() override { ++locks; }
    void unlock() override { ++unlocks; }
    kolv::ErrorCode read(std::uint8_t address, std::int16_t subLength, std::uint8_t* sub, std::int16_t dataLength,
                         std::uint8_t* data) override {
        record(true, address, subLength, sub, 0, nullptr);
        for (int i = 0; i < dataLength; ++i) {
            data[i] = i < static_cast<int>(readBytes.size()) ? readBytes[i] : 0;
        }
        return answer;
    }
    kolv::ErrorCode write(std::uint8_t address, std::int16_t subLength, std::uint8_t* sub, std::int16_t dataLength,
                          std::uint8_t* data) override {
        record(false, address, subLength, sub, dataLength, data);
        return answer;
    }
    void getErrorText(char* buffer, std::int16_t size) override { copyErrorText("recorded failure", buffer, size); }

    kolv::ErrorCode answer = 0;
    std::vector<std::uint8_t> readBytes;
    std::vector<Transfer> transfers;
    int locks = 0;
    int unlocks = 0;

private:
    void record(bool isRead, std::uint8_t address, std::int16_t subLength, const std::uint8_t* sub,
                std::int16_t dataLength, const std::uint8_t* data) {
        Transfer t{isRead, address, {}, {}, mode()};
        if (sub != nullptr && subLength > 0) t.sub.assign(sub, sub + subLength);
        if (data != nullptr && dataLength > 0) t.data.assign(data, data + dataLength);
        transfers.push_back(std::move(t));
    }
};

// An item record as a watch item holds it, with its name; bound to a type, it is released when
// it goes, as a watch item's destructor does.
struct TestItem {
    explicit TestItem(const char* itemName = nullptr) {
        if (itemName != nullptr) {
            name = itemName;
            record.name = name.data();
        }
    }
    ~TestItem() {
        if (library != nullptr) library->release(type, &record);
    }
    TestItem(const TestItem&) = delete;
    TestItem& operator=(const TestItem&) = delete;

    kolv::ErrorCode bind(kolv::DataTypeList* to, std::int16_t typeIndex) {
        library = to;
        type = typeIndex;
        return to->use(typeIndex, &record);
    }

    std::string name;
    kolv::ItemRecord record{};
    kolv::DataTypeList* library = nullptr;
    std::int16_t type = 0;
};

inline std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The folder of the fixture data libraries and of the simulator's test variants.
inline std::string dalFixture(const std::string& file) { return env("KOLV_DAL_FIXTURES") + "/" + file; }
inline std::string simLibrary(const std::string& file) {
    const std::string tests = env("KOLV_I2C_SIM_TESTS");
    return file == "i2c_sim.so" ? env("KOLV_BIN_DIR") + "/" + file : tests + "/" + file;
}

// A hermetic environment, a headless kit, the counting sink and a clean bus layer afterwards.
class BusTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = std::make_unique<kit::App>(kit::makeHeadlessBackend());
        app->setRecordDrawing(true);
        bus = std::make_unique<kolv::ScopedBusState>();
        previousSink = kolv::setMessageSink(&sink);
    }
    void TearDown() override {
        bus.reset();
        kolv::setMessageSink(previousSink);
        app.reset();
    }

    // A folder of the test's own (made when missing).
    std::string folder(const std::string& relative) {
        const std::string path = hermetic.path(relative);
        std::filesystem::create_directories(path);
        return path;
    }
    // Loads the built-in library and fixture.dal from a program folder; the fixture's record.
    kolv::DataTypeList* loadFixtureLibrary() {
        const std::string program = folder("prog");
        copyInto(dalFixture("fixture.dal"), program, "fixture.dal");
        kolv::loadDataLibraries(program, false);
        return kolv::gDataTypeLists ? kolv::gDataTypeLists->next() : nullptr;
    }
    // Copies a fixture library into a folder under a name of the test's choice.
    static void copyInto(const std::string& source, const std::string& dir, const std::string& name) {
        std::filesystem::copy_file(source, dir + "/" + name, std::filesystem::copy_options::overwrite_existing);
    }

    kolvtest::HermeticEnvironment hermetic;
    std::unique_ptr<kit::App> app;
    std::unique_ptr<kolv::ScopedBusState> bus;  // unloads the libraries and deletes the interfaces
    CountingSink sink;
    kolv::MessageSink* previousSink = nullptr;
};

}  // namespace bustest
