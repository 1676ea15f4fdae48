// Batches, request buffers, refusals, reopening and abandoned batches of the library's core,
// against a scripted device in the same process.
#include <gtest/gtest.h>

#include <climits>
#include <condition_variable>
#include <future>
#include <thread>
#include <vector>

#include "kolv/interface_library.h"
#include "kolvusb/adapter_config.h"
#include "kolvusb/library.h"
#include "kolvusb/tests/fake_driver.h"
#include "testing/support/hermetic_env.h"

namespace kolvusb {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::FakeBus;

// Takes the low byte of each of the first n data words; n must not exceed the 240 words a buffer
// has.
Bytes dataBytes(const UsbTransferBuffer& b, std::size_t n) {
    Bytes out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(b.data[i]));
    return out;
}

class LibraryCore : public ::testing::Test {
protected:
    void SetUp() override { lib.attach(); }

    // sub and data are copies that end with the call, while a batched write is sent later. The
    // library therefore has to take the bytes during the call, or the requests recorded by the bus
    // would not match.
    std::int32_t write(std::int32_t device, Bytes sub, Bytes data) {
        return lib.dispatchTransfer(TransferKind::Write, device, static_cast<std::int32_t>(sub.size()), sub.data(),
                                    static_cast<std::int32_t>(data.size()), data.data());
    }
    // The buffer is passed through as a pointer, because a batched read is filled only by the call
    // that completes the batch. It must stay alive until then.
    std::int32_t read(std::int32_t device, Bytes sub, std::uint8_t* buffer, std::int32_t length) {
        return lib.dispatchTransfer(TransferKind::Read, device, static_cast<std::int32_t>(sub.size()), sub.data(),
                                    length, buffer);
    }
    // Announces that the next count transfers of this thread belong together. The announcement has
    // the form of a write to device 0 with a 4-byte sub-address and a 4-byte count, and puts
    // nothing on the bus itself.
    std::int32_t batch(std::int32_t count) {
        kolv::BatchControlCall call = kolv::makeBatchControl(count);
        return lib.dispatchTransfer(TransferKind::Write, 0, 4, call.subAddress, 4, call.data);
    }

    kolvtest::HermeticEnvironment env;  // the transfer lock's file goes into a private runtime folder
    FakeBus bus;
    // Declared after env and bus because it uses both: the opener keeps a pointer to bus, and the
    // lock needs the private folder. Being last, it is also destroyed first.
    Library lib{bus.opener(), kTransferLockName};
};

TEST(TransferRequest, WireLayoutIsLittleEndianWordsAtFixedOffsets) {
    UsbTransferBuffer b;
    b.readCount = 2;
    // Two different bytes make the byte order visible: 03 at offset 4, 01 at offset 5.
    b.writeCount = 0x0103;
    b.address = 0xA0;
    b.data[0] = 0x11;
    b.data[239] = 0x22;
    b.phases = kPhaseWrite | kPhaseRead;
    TransferBytes wire = encodeTransfer(b);
    EXPECT_EQ(wire[0], 2);
    EXPECT_EQ(wire[4], 0x03);
    EXPECT_EQ(wire[5], 0x01);
    EXPECT_EQ(wire[8], 0xA0);
    EXPECT_EQ(wire[12], 0x11);
    EXPECT_EQ(wire[12 + 4 * 239], 0x22);
    // Three 4-byte fields and 240 data words of 4 bytes come first: 12 + 4 * 240 = 972.
    EXPECT_EQ(wire[972], 3);
    UsbTransferBuffer back = decodeTransfer(wire);
    EXPECT_EQ(back.writeCount, 0x0103u);
    EXPECT_EQ(back.data, b.data);
    EXPECT_EQ(back.phases, 3u);
}

TEST_F(LibraryCore, EachTransferBecomesOneRequest) {
    struct Case {
        const char* what;
        TransferKind kind;
        std::int32_t device;
        Bytes sub;
        Bytes data;  // a write's bytes; for a read only its length counts
        std::uint32_t readCount, writeCount, address, phases;
        Bytes written;
    };
    // The address is the device's low byte shifted left by one: 0x50 gives 0xA0, 0x21 gives 0x42,
    // and 0x150 counts as 0x50. writeCount covers the sub-address and a write's data, so 1 + 4 =
    // 5; a read has both phases, 1 | 2 = 3.
    const Case cases[] = {
        {"read of 2 with a 3-byte sub-address", TransferKind::Read, 0x50, {1, 2, 3}, {0, 0}, 2, 3, 0xA0, 3, {1, 2, 3}},
        {"write of 4 with a 1-byte sub-address",
         TransferKind::Write,
         0x50,
         {0x12},
         {9, 8, 7, 6},
         0,
         5,
         0xA0,
         2,
         {0x12, 9, 8, 7, 6}},
        {"read without sub-address keeps an empty write phase", TransferKind::Read, 0x21, {}, {0}, 1, 0, 0x42, 3, {}},
        {"only the low byte of the device address counts", TransferKind::Write, 0x150, {}, {5}, 0, 1, 0xA0, 2, {5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bus.requests.clear();
        // A read writes into its buffer, so it gets a copy and the constant case stays as it is.
        Bytes data = c.data;
        Bytes sub = c.sub;
        std::int32_t r = c.kind == TransferKind::Read
                             ? read(c.device, sub, data.data(), static_cast<std::int32_t>(data.size()))
                             : write(c.device, sub, data);
        EXPECT_EQ(r, 0);
        ASSERT_EQ(bus.requests.size(), 1u);
        const UsbTransferBuffer& q = bus.requests[0];
        EXPECT_EQ(q.readCount, c.readCount);
        EXPECT_EQ(q.writeCount, c.writeCount);
        EXPECT_EQ(q.address, c.address);
        EXPECT_EQ(q.phases, c.phases);
        EXPECT_EQ(dataBytes(q, q.writeCount), c.written);
        if (c.kind == TransferKind::Read) {
            Bytes expected;
            for (std::size_t i = 0; i < data.size(); ++i) expected.push_back(0xA0 + i);
            EXPECT_EQ(data, expected);
        }
    }
}

TEST_F(LibraryCore, WithoutControlCallsEveryTransferIsSentAtOnce) {
    EXPECT_EQ(write(0x50, {1}, {2}), 0);
    EXPECT_EQ(bus.requests.size(), 1u);
    // Used up by the next request, after which the bus answers Ok again. The third write
    // succeeding shows that a failure is not carried over to later transfers.
    bus.results = {DriverResult::Failed};
    EXPECT_EQ(write(0x50, {1}, {3}), kBatchFailed);
    EXPECT_EQ(bus.requests.size(), 2u);
    EXPECT_EQ(write(0x50, {1}, {4}), 0);
    EXPECT_EQ(bus.requests.size(), 3u);
}

TEST_F(LibraryCore, BatchIsSentByItsLastTransferAndFillsEveryRead) {
    std::uint8_t first[2] = {0xEE, 0xEE};
    std::uint8_t second[2] = {0xEE, 0xEE};
    EXPECT_EQ(batch(3), 0);
    EXPECT_EQ(write(0x50, {0x12}, {1, 2}), 0);
    EXPECT_EQ(read(0x50, {0x13}, first, 2), 0);
    // Two of the three announced transfers are in, and nothing has been sent yet.
    EXPECT_TRUE(bus.requests.empty());
    EXPECT_EQ(first[0], 0);  // cleared at once, filled when the batch goes
    EXPECT_EQ(first[1], 0);
    EXPECT_EQ(read(0x50, {0x14}, second, 2), 0);
    ASSERT_EQ(bus.requests.size(), 3u);
    EXPECT_EQ(bus.requests[0].phases, kPhaseWrite);
    // The bus records a request before answering it, so the first word is still the sub-address
    // and not the 0xA0 that was read.
    EXPECT_EQ(dataBytes(bus.requests[1], 1), Bytes{0x13});
    EXPECT_EQ(dataBytes(bus.requests[2], 1), Bytes{0x14});
    EXPECT_EQ(first[0], 0xA0);
    EXPECT_EQ(second[1], 0xA1);
    // The batch is over: the next transfer goes alone.
    EXPECT_EQ(write(0x50, {1}, {}), 0);
    EXPECT_EQ(bus.requests.size(), 4u);
}

TEST_F(LibraryCore, FailureInsideBatchRunsTheRestAndFailsOnlyTheLastCall) {
    // One answer for each transfer in sending order: only the middle one fails. Its own call has
    // already returned 0 by then, so the last call reports the failure although its own transfer
    // went well.
    bus.results = {DriverResult::Ok, DriverResult::Failed, DriverResult::Ok};
    EXPECT_EQ(batch(3), 0);
    EXPECT_EQ(write(0x50, {1}, {1}), 0);
    EXPECT_EQ(write(0x50, {1}, {2}), 0);
    EXPECT_EQ(write(0x50, {1}, {3}), kBatchFailed);
    EXPECT_EQ(bus.requests.size(), 3u);
}

TEST_F(LibraryCore, CountOfZeroOrLessSendsTheNextTransferAtOnce) {
    // INT_MIN is the extreme case: counting down from it would overflow, so a count has to be
    // tested before it is decreased.
    for (std::int32_t count : {0, -1, INT_MIN}) {
        SCOPED_TRACE(count);
        const std::size_t before = bus.requests.size();
        EXPECT_EQ(batch(count), 0);
        EXPECT_EQ(write(0x50, {1}, {1}), 0);
        EXPECT_EQ(bus.requests.size(), before + 1);
    }
}

TEST_F(LibraryCore, OtherControlCallsDoNothing) {
    EXPECT_EQ(batch(2), 0);
    EXPECT_EQ(write(0x50, {1}, {1}), 0);
    // A sub-address other than the batch announcement's. Its count of 5 must neither replace the
    // running batch of 2 nor use up a place in it.
    Bytes other = {0x01, 0x00, 0x00, 0x00};
    Bytes count = {0x05, 0x00, 0x00, 0x00};
    EXPECT_EQ(write(0, other, count), 0);
    EXPECT_EQ(write(0x100, other, count), 0);  // device 0 by its low byte
    EXPECT_TRUE(bus.requests.empty());
    EXPECT_EQ(write(0x50, {1}, {2}), 0);  // still the second of two
    EXPECT_EQ(bus.requests.size(), 2u);
}

TEST_F(LibraryCore, ControlCallsWithShortBuffersAreRefused) {
    const Bytes control = {0xFF, 0xFF, 0x00, 0x00};
    struct Case {
        const char* what;
        const void* sub;
        std::int32_t subLength;
        const void* data;
        std::int32_t dataLength;
    };
    // A valid count of 2: had any case been accepted, the write after the loop would be queued and
    // the bus would see no request.
    std::uint8_t count[4] = {2, 0, 0, 0};
    const Case cases[] = {
        {"no sub-address", nullptr, 4, count, 4},
        {"sub-address of 2 bytes", control.data(), 2, count, 4},
        {"no count", control.data(), 4, nullptr, 4},
        {"count of 3 bytes", control.data(), 4, count, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(lib.dispatchTransfer(TransferKind::Write, 0, c.subLength, const_cast<void*>(c.sub), c.dataLength,
                                       const_cast<void*>(c.data)),
                  kBatchFailed);
    }
    // None of them announced a batch.
    EXPECT_EQ(write(0x50, {1}, {1}), 0);
    EXPECT_EQ(bus.requests.size(), 1u);
}

// Each refused transfer claims more than its buffers hold; touching them past their end would
// be caught by the address sanitizer.
TEST_F(LibraryCore, TransfersTheRequestCannotCarryAreRefusedUntouched) {
    std::uint8_t small[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    struct Case {
        const char* what;
        TransferKind kind;
        std::int32_t device;
        std::uint8_t* sub;
        std::int32_t subLength;
        std::uint8_t* data;
        std::int32_t dataLength;
    };
    // The data area holds 240 bytes, so 241 is the first length too many. For a write the
    // sub-address counts too: 1 + 240 is refused. 0x80 is the first device address beyond 7 bits.
    const Case cases[] = {
        {"device address 0x80", TransferKind::Read, 0x80, small, 1, small, 2},
        {"device address 0xFF", TransferKind::Write, 0xFF, small, 1, small, 2},
        {"read sub-address of 241", TransferKind::Read, 0x50, small, 241, small, 2},
        {"read of 241", TransferKind::Read, 0x50, small, 1, small, 241},
        {"read length -1", TransferKind::Read, 0x50, small, 1, small, -1},
        {"write of 1 + 240", TransferKind::Write, 0x50, small, 1, small, 240},
        {"write of 0 + 241", TransferKind::Write, 0x50, nullptr, 0, small, 241},
        {"write without data", TransferKind::Write, 0x50, small, 1, nullptr, 2},
        {"read without sub-address bytes", TransferKind::Read, 0x50, nullptr, 1, small, 2},
        {"read without buffer", TransferKind::Read, 0x50, small, 1, nullptr, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bus.requests.clear();
        // Alone: refused at once.
        EXPECT_EQ(lib.dispatchTransfer(c.kind, c.device, c.subLength, c.sub, c.dataLength, c.data), kBatchFailed);
        // In a batch: it keeps its place, the others go out, the batch fails.
        EXPECT_EQ(batch(2), 0);
        // Returns 0 because a queued transfer reports nothing yet. The refusal still takes one of
        // the two places, so the next write completes the batch and fails it.
        EXPECT_EQ(lib.dispatchTransfer(c.kind, c.device, c.subLength, c.sub, c.dataLength, c.data), 0);
        EXPECT_EQ(write(0x50, {1}, {2}), kBatchFailed);
        // Only the valid write reached the bus; neither refused attempt did.
        EXPECT_EQ(bus.requests.size(), 1u);
        // An accepted read clears its buffer at once, so bytes still at 0xEE show that the refusal
        // comes before the clearing.
        EXPECT_EQ(small[0], 0xEE);
        EXPECT_EQ(small[3], 0xEE);
    }
}

TEST_F(LibraryCore, TransfersThatFillTheDataAreaExactlyAreCarried) {
    Bytes sub = {0x01};
    Bytes data(239, 0x5A);
    // 1 + 239 fills the 240 bytes exactly. The read below has 240 bytes in each direction: its two
    // counts are limited separately, not by their sum.
    EXPECT_EQ(write(0x50, sub, data), 0);
    std::vector<std::uint8_t> buffer(240);
    EXPECT_EQ(read(0x50, Bytes(240, 0x01), buffer.data(), 240), 0);
    ASSERT_EQ(bus.requests.size(), 2u);
    EXPECT_EQ(bus.requests[0].writeCount, 240u);
    EXPECT_EQ(bus.requests[1].writeCount, 240u);
    EXPECT_EQ(bus.requests[1].readCount, 240u);
    // 160 + 239 = 399, or 0x18F, does not fit a byte. The bus puts it into a data word whole, and
    // the caller gets the low byte, 0x8F.
    EXPECT_EQ(buffer[239], static_cast<std::uint8_t>(0xA0 + 239));
}

TEST_F(LibraryCore, AnswerOfAnotherCountThanAskedIsNotBelieved) {
    // One count above and one below the 2 bytes asked for, both answered with Ok. The buffer ends
    // up cleared, with neither its old 0xEE nor the 0x77 of the answer.
    for (std::uint32_t claimed : {200u, 1u}) {
        SCOPED_TRACE(claimed);
        bus.answer = [claimed](UsbTransferBuffer& b) {
            b.readCount = claimed;
            for (auto& w : b.data) w = 0x77;
        };
        std::uint8_t buffer[2] = {0xEE, 0xEE};
        EXPECT_EQ(read(0x50, {1}, buffer, 2), kBatchFailed);
        EXPECT_EQ(buffer[0], 0);
        EXPECT_EQ(buffer[1], 0);
    }
}

TEST_F(LibraryCore, GoneDeviceIsReopenedAndTheRequestSentOnceMore) {
    ASSERT_EQ(bus.opens, 1);  // opened when attached
    // Only the first attempt fails. The same request is recorded twice, once for each device
    // opened; data[0] is the sub-address and data[1] the byte written.
    bus.results = {DriverResult::NotConnected};
    EXPECT_EQ(write(0x50, {1}, {7}), 0);
    EXPECT_EQ(bus.opens, 2);
    ASSERT_EQ(bus.requests.size(), 2u);
    EXPECT_EQ(bus.requests[1].data[1], 7u);

    // The second attempt fails too and there is no third: two more requests make 4.
    bus.results = {DriverResult::NotConnected, DriverResult::NotConnected};
    EXPECT_EQ(write(0x50, {1}, {8}), kBatchFailed);
    EXPECT_EQ(bus.requests.size(), 4u);

    // Gone for good: nothing to send to until it is back.
    bus.results = {DriverResult::NotConnected};
    // Affects only opening; the device already open still takes a request. So the first write
    // below is request 5 and its reopening fails, while the second finds no device and sends
    // nothing.
    bus.present = false;
    EXPECT_EQ(write(0x50, {1}, {9}), kBatchFailed);
    EXPECT_EQ(write(0x50, {1}, {9}), kBatchFailed);
    EXPECT_EQ(bus.requests.size(), 5u);
    bus.present = true;
    EXPECT_EQ(write(0x50, {1}, {10}), 0);
    EXPECT_EQ(bus.requests.size(), 6u);
}

TEST_F(LibraryCore, NoDeviceAtLoadIsTriedAgainByEveryTransfer) {
    FakeBus absent;
    // Set before attach(), which then finds no device. That is not final: each transfer calls the
    // opener again, and the first to get a device is sent.
    absent.present = false;
    Library other(absent.opener(), kTransferLockName);
    other.attach();
    std::uint8_t b[1] = {1};
    EXPECT_EQ(other.dispatchTransfer(TransferKind::Write, 0x50, 0, nullptr, 1, b), kBatchFailed);
    absent.present = true;
    EXPECT_EQ(other.dispatchTransfer(TransferKind::Write, 0x50, 0, nullptr, 1, b), 0);
    EXPECT_EQ(absent.requests.size(), 1u);
}

TEST_F(LibraryCore, BatchCutShortByAControlCallFillsNoReadBuffer) {
    std::uint8_t left[2] = {0xEE, 0xEE};
    EXPECT_EQ(batch(3), 0);
    EXPECT_EQ(write(0x50, {0x12}, {1}), 0);
    EXPECT_EQ(read(0x50, {0x13}, left, 2), 0);
    // Only two of the three announced transfers have come. The new announcement sends them off,
    // returns 0 and starts a batch of its own.
    EXPECT_EQ(batch(2), 0);
    // The abandoned transfers went out, but the bytes read went nowhere.
    EXPECT_EQ(bus.requests.size(), 2u);
    EXPECT_EQ(left[0], 0);
    EXPECT_EQ(left[1], 0);
    std::uint8_t fresh[2] = {};
    EXPECT_EQ(write(0x50, {0x12}, {1}), 0);
    EXPECT_EQ(read(0x50, {0x13}, fresh, 2), 0);
    EXPECT_EQ(bus.requests.size(), 4u);
    EXPECT_EQ(fresh[0], 0xA0);
    // The later batch filled only its own buffer; the abandoned one keeps the zeros from when its
    // read was queued.
    EXPECT_EQ(left[0], 0);
}

TEST_F(LibraryCore, ThreadThatEndsMidBatchLeavesNothingBehind) {
    auto left = std::make_unique<std::uint8_t[]>(2);
    std::thread([&] {
        EXPECT_EQ(batch(2), 0);
        EXPECT_EQ(read(0x50, {0x13}, left.get(), 2), 0);
    }).join();
    // The ended thread's read had already cleared the buffer. New marks make any later write to it
    // visible, be it zeros or read data.
    left[0] = left[1] = 0xEE;
    EXPECT_EQ(write(0x50, {1}, {1}), 0);
    // The one request is this thread's write, as its phase shows; the queued read was dropped with
    // its thread and never sent.
    EXPECT_EQ(bus.requests.size(), 1u);
    EXPECT_EQ(bus.requests[0].phases, kPhaseWrite);
    EXPECT_EQ(left[0], 0xEE);
}

TEST_F(LibraryCore, EachThreadHasItsOwnBatch) {
    // The two promises fix the order: A is queued, B goes alone from this thread, then C completes
    // the other thread's batch. The bus therefore sees B, A, C.
    std::promise<void> queued, sentAlone;
    std::thread other([&] {
        EXPECT_EQ(batch(2), 0);
        EXPECT_EQ(write(0x50, {1}, {0xA}), 0);
        queued.set_value();
        sentAlone.get_future().wait();
        EXPECT_EQ(write(0x50, {1}, {0xC}), 0);
    });
    queued.get_future().wait();
    EXPECT_EQ(write(0x50, {1}, {0xB}), 0);
    ASSERT_EQ(bus.requests.size(), 1u);
    sentAlone.set_value();
    // The bus has no lock of its own, so its list is read only when the other thread waits or has
    // ended.
    other.join();
    ASSERT_EQ(bus.requests.size(), 3u);
    EXPECT_EQ(bus.requests[0].data[1], 0xBu);
    EXPECT_EQ(bus.requests[1].data[1], 0xAu);
    EXPECT_EQ(bus.requests[2].data[1], 0xCu);
}

TEST(AdapterConfig, SocketBeforeBusAndNoDefault) {
    struct Case {
        const char* what;
        const char* environment;
        std::optional<std::string> socket, bus;
        AdapterConfig::Kind kind;
        std::string path;
    };
    using K = AdapterConfig::Kind;
    // The environment comes before the socket setting, and that before the bus. An empty
    // environment or bus value counts as not set. A bus must be all digits and is read as decimal,
    // so "012" becomes 12 and a path or "-1" names no device.
    const Case cases[] = {
        {"nothing set", nullptr, {}, {}, K::None, ""},
        {"bus number", nullptr, {}, "3", K::Bus, "/dev/i2c-3"},
        {"bus with leading zero", nullptr, {}, "012", K::Bus, "/dev/i2c-12"},
        {"bus that is a path", nullptr, {}, "/dev/sda", K::None, ""},
        {"negative bus", nullptr, {}, "-1", K::None, ""},
        {"bus with trailing text", nullptr, {}, "3x", K::None, ""},
        {"empty bus", nullptr, {}, "", K::None, ""},
        {"socket setting", nullptr, "/tmp/s", "3", K::Socket, "/tmp/s"},
        {"environment first", "/run/e", "/tmp/s", "3", K::Socket, "/run/e"},
        {"empty environment", "", {}, "4", K::Bus, "/dev/i2c-4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AdapterConfig got = resolveAdapterConfig(
            [&](std::string_view name) -> std::optional<std::string> {
                // Stands in for the settings lookup: each case supplies the two known names, and a
                // setting without a value is reported as absent.
                if (name == kSettingSocket) return c.socket;
                if (name == kSettingBus) return c.bus;
                return std::nullopt;
            },
            c.environment);
        EXPECT_EQ(got.kind, c.kind);
        EXPECT_EQ(got.path, c.path);
    }
}

}  // namespace
}  // namespace kolvusb
