// A data-library host for tests: it lends a library the two transfer callbacks and the host
// callback as Kolvane does, records every transfer (device, sub-address, data, read or write,
// result) and every host callback, can fail chosen transfers, passes transfers on to a simulated
// device, checks that each batch control call is followed by exactly the transfers it announces
// (optionally holding them until the last, as a batching interface library does), and runs the
// library's exports with the host's call protocol, whether the library was loaded from its file
// with dlopen or linked into the test.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kolv/data_library.h"
#include "testing/i2c_socket_sim/device_model.h"

namespace fakehost {

// One transfer made through the callbacks.
struct Transfer {
    bool read = false;        // made through the read callback
    std::uint8_t device = 0;  // 7-bit device address
    std::vector<std::uint8_t> subAddress;
    std::vector<std::uint8_t> data;  // the bytes written, or the bytes read back
    std::int16_t result = 0;
    std::string comment;  // the item's name when the transfer was made (the log's comment)

    bool isBatchControl() const;
    // The count of a batch control call; -1 for any other transfer.
    std::int32_t batchCount() const;
    // "W 40 [12] ff ec 00 00" or "R 40 [13 00 18] 00 01": device, sub-address and data in hexadecimal.
    std::string text() const;
};

// One call of the host callback; a text is absent when the library passed null.
struct HostCall {
    std::optional<std::string> text1, text2, text3;
    std::int16_t code = 0;
};

// Decides the result of a transfer before it is made: a value fails it with that code.
using FaultRule = std::function<std::optional<std::int16_t>(const Transfer&)>;

// The host of one test. Only one exists at a time: the callbacks, plain functions as the library
// receives them, reach the host that lives.
class FakeDalHost {
public:
    FakeDalHost();
    ~FakeDalHost();
    FakeDalHost(const FakeDalHost&) = delete;
    FakeDalHost& operator=(const FakeDalHost&) = delete;

    static kolv::I2CTransferFn readCallback();
    static kolv::I2CTransferFn writeCallback();
    static kolv::HostCallbackFn hostCallback();

    // Transfers to any device but 0 go to this device (null: none). Without a device a write
    // succeeds and a read answers the queued bytes, else zeros.
    void attachDevice(i2csim::I2cDeviceModel* device);
    // The code of a transfer the device refuses (default 1234, an interface library's failure).
    void setRefusedCode(std::int16_t code);
    // Bytes for the next reads without a device, one entry per read.
    void queueRead(std::vector<std::uint8_t> bytes);

    // Fails the transfer with this index (0 the first recorded) with the code.
    void failTransfer(std::size_t index, std::int16_t code);
    // Fails every transfer the rule picks.
    void addFault(FaultRule rule);
    void clearFaults();

    // Batching as an interface library does it: the transfers a batch control call announces are
    // held, each answering 0 at once, and made when the last of them arrives, which answers the
    // first failed one's code; a read's buffer is filled only then. Off: every transfer is made at
    // once.
    void setBatching(bool on) { batching_ = on; }
    // Batch control calls that were not followed by exactly the transfers they announced: another
    // batch control call came first, or the access ended (or checkBatchesClosed ran) with the batch
    // still open. Held transfers of such a batch are dropped.
    int brokenBatches() const { return brokenBatches_; }
    void checkBatchesClosed();

    // The answer of progress calls (codes 0 to 100 and others): non-zero once the user cancelled.
    void setProgressAnswer(std::int16_t answer);

    // Whether a library call runs: outside one, the callbacks answer 100 as Kolvane's do.
    void beginAccess(kolv::ItemRecord* item);
    void endAccess();

    const std::vector<Transfer>& transfers() const { return transfers_; }
    const std::vector<HostCall>& hostCalls() const { return hostCalls_; }
    // The recorded transfers as text(), and the host calls of a code as their first texts.
    std::vector<std::string> transferTexts() const;
    std::vector<std::string> hostTexts(std::int16_t code) const;
    // Forgets the records, and a batch under way with its held transfers.
    void clearRecords();

private:
    friend struct CallbackAccess;
    std::int16_t transfer(bool read, std::uint8_t device, std::int16_t subLength, std::uint8_t* sub,
                          std::int16_t dataLength, std::uint8_t* data);
    // Makes a recorded transfer (its fault decided when it was called); fills a read's buffer.
    std::int16_t perform(Transfer& t, std::optional<std::int16_t> fault, std::int16_t dataLength, std::uint8_t* data);
    // A transfer held in a batch until the batch's last one.
    struct Held {
        std::size_t index;  // in transfers_
        std::optional<std::int16_t> fault;
        std::int16_t dataLength;
        std::uint8_t* data;  // the library's buffer, filled when the batch is made
    };
    std::int16_t host(const char* text1, const char* text2, const char* text3, std::int16_t code);

    i2csim::I2cDeviceModel* device_ = nullptr;
    std::int16_t refusedCode_ = 1234;
    std::vector<std::vector<std::uint8_t>> queuedReads_;
    std::vector<std::pair<std::size_t, std::int16_t>> indexFaults_;
    std::vector<FaultRule> faults_;
    std::int16_t progressAnswer_ = 0;
    bool batching_ = false;
    std::int32_t batchOpen_ = 0;  // transfers still to come in the announced batch
    std::vector<Held> held_;
    int brokenBatches_ = 0;
    bool accessRunning_ = false;
    kolv::ItemRecord* accessItem_ = nullptr;
    std::vector<Transfer> transfers_;
    std::vector<HostCall> hostCalls_;
};

// A watch item as Kolvane keeps it for a data library: the record and every text and reference
// it points at. It does not move (the record points into it).
class FakeItem {
public:
    FakeItem();
    ~FakeItem();
    FakeItem(const FakeItem&) = delete;
    FakeItem& operator=(const FakeItem&) = delete;

    kolv::ItemRecord* record() { return &record_; }
    const kolv::ItemRecord* record() const { return &record_; }

    // The four fields: the number, and the text that Kolvane keeps for a non-empty field.
    FakeItem& from(std::uint32_t value, const char* text = nullptr);
    FakeItem& to(std::uint32_t value, const char* text = nullptr);
    FakeItem& extra1(std::uint32_t value, const char* text = nullptr);
    FakeItem& extra2(std::uint32_t value, const char* text = nullptr);
    FakeItem& side(std::int16_t value);
    FakeItem& access(std::uint32_t flags);
    FakeItem& name(const std::string& name);
    FakeItem& moduleName(const std::string& name);
    FakeItem& description(const std::string& text);
    FakeItem& range(double minimum, double maximum);
    FakeItem& label(const std::string& label, const std::string& value);
    FakeItem& initValue(const std::string& setName, std::uint16_t priority, const std::string& value);
    FakeItem& document(const std::string& folder, const std::string& fileName);

    std::string name() const;
    std::string text() const { return record_.text; }
    std::string fieldText(int field) const;  // 0 from, 1 to, 2 extra1, 3 extra2
    std::uint32_t value32() const;
    void setValue32(std::uint32_t value);
    std::string valueText() const;

private:
    struct Texts;
    kolv::ItemRecord record_{};
    std::unique_ptr<Texts> texts_;
};

// The exports of a data library.
struct DalExports {
    kolv::GetNTypesFn getNTypes = nullptr;
    kolv::GetLibTypeFn getLibType = nullptr;
    kolv::GetTypesFn getTypes = nullptr;
    kolv::InfoFn info = nullptr;
    kolv::UseFn use = nullptr;
    kolv::ReadFn read = nullptr;
    kolv::WriteFn write = nullptr;
    kolv::ReleaseFn release = nullptr;
    kolv::GetDALVersionFn getDALVersion = nullptr;  // optional
    kolv::GetDALNameFn getDALName = nullptr;        // optional
};

// A data library loaded from its file, as Kolvane loads one: dlopen with RTLD_NOW | RTLD_LOCAL,
// each export by its plain name, else with a leading "_".
class LoadedLibrary {
public:
    // Null with the reason in *error when the file does not load or lacks a required export.
    static std::unique_ptr<LoadedLibrary> open(const std::string& path, std::string* error);
    ~LoadedLibrary();
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    const DalExports& exports() const { return exports_; }
    // Any other symbol of the library (null when absent).
    void* symbol(const char* name) const;

private:
    explicit LoadedLibrary(void* handle) : handle_(handle) {}
    void* handle_;
    DalExports exports_;
};

// What the host's load sequence learnt of a library.
struct LoadedTypes {
    std::uint32_t libType = 0;
    std::uint16_t typeCount = 0;
    std::string version;  // the version buffer after GetDALVersion (the host's text when absent)
    std::string name;     // after GetDALName (empty when absent)
    std::uint16_t typesResult = 0;
    std::vector<kolv::DataTypeEntry> types;
};

// Runs a library's exports with the host's protocol: the load sequence, Use with the item's name
// in its text, Read and Write with the host callback installed and the access running, Release.
class DalSession {
public:
    DalSession(FakeDalHost& host, const DalExports& exports) : host_(host), exports_(exports) {}

    // GetLibType, GetNTypes, GetDALVersion (with the host version), GetDALName, GetTypes.
    LoadedTypes load(const char* hostVersion = kolv::DAL_HOST_VERSION);
    std::int16_t info(std::int16_t type, kolv::InfoLabels* labels, std::uint32_t* format);
    std::int16_t use(std::int16_t type, FakeItem& item);
    std::int16_t read(std::int16_t type, FakeItem& item);
    std::int16_t write(std::int16_t type, FakeItem& item);
    std::int16_t release(std::int16_t type, FakeItem& item);

private:
    std::int16_t access(std::int16_t type, FakeItem& item, bool write);
    void afterFailure(FakeItem& item, std::int16_t code);

    FakeDalHost& host_;
    DalExports exports_;
};

}  // namespace fakehost
