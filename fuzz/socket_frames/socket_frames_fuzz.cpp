// Any bytes as they come off the adapter simulator's sockets, on both ends. The simulator reads them
// as a client's stream of request frames, cut in two, and answers every frame; each answer must
// carry a known status, and kolvusb's decoder must take it as the answer to its request whenever
// the request is one kolvusb makes. Kolvusb's decoder also reads the bytes as the answer to a
// request whose words open the input.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "kolvusb/socket_driver.h"
#include "testing/i2c_socket_sim/register_device.h"
#include "testing/i2c_socket_sim/socket_simulator.h"

namespace {

using kolvusb::UsbTransferBuffer;

// Whether kolvusb's adapter could have built the request: one or both phases, counts that fit, no
// count for a phase that is not there, and an 8-bit address with bit 0 clear.
bool adapterRequest(const UsbTransferBuffer& b) {
    const bool writing = (b.phases & kolvusb::kPhaseWrite) != 0;
    const bool reading = (b.phases & kolvusb::kPhaseRead) != 0;
    return (b.phases & ~(kolvusb::kPhaseWrite | kolvusb::kPhaseRead)) == 0 && (writing || reading) &&
           b.writeCount <= (writing ? kolvusb::kTransferDataBytes : 0) &&
           b.readCount <= (reading ? kolvusb::kTransferDataBytes : 0) && b.address <= 0xFE && (b.address & 1) == 0;
}

void checkAnswer(const i2csim::Frame& request, const i2csim::Frame& reply) {
    const std::uint32_t status = kolvusb::loadWord(reply.data());
    if (status != kolvusb::kSocketStatusOk && status != kolvusb::kSocketStatusNoAck &&
        status != kolvusb::kSocketStatusBadRequest) {
        std::abort();
    }
    if (kolvusb::loadWord(request.data()) != kolvusb::kTransferRequestCode) return;
    const UsbTransferBuffer asked =
        kolvusb::decodeTransfer(std::span<const std::uint8_t, kolvusb::kTransferBufferBytes>(
            request.data() + 4, kolvusb::kTransferBufferBytes));
    if (!adapterRequest(asked)) return;
    UsbTransferBuffer answer;
    const kolvusb::AnswerKind kind = kolvusb::decodeAnswerFrame(asked, reply, answer);
    const kolvusb::AnswerKind expected =
        status == kolvusb::kSocketStatusOk ? kolvusb::AnswerKind::Done : kolvusb::AnswerKind::Refused;
    if (kind != expected) std::abort();
}

void simulatorSide(std::span<const std::uint8_t> bytes) {
    // The device's sub-address length comes from the input, so that writes and reads reach it.
    const std::size_t subBytes = bytes.empty() ? 1 : 1 + bytes.back() % 4;
    i2csim::RegisterDevice device(0x50, subBytes, 256);
    i2csim::SocketSimulator simulator(device, "");  // never listens: only its answers are used
    i2csim::ClientStream client;
    const auto answer = [&](const i2csim::Frame& request) {
        const i2csim::Frame reply = simulator.answer(request);
        checkAnswer(request, reply);
        return reply;
    };
    const std::size_t cut = bytes.empty() ? 0 : bytes.front() * bytes.size() / 256;
    client.take(bytes.first(cut), answer);
    client.take(bytes.subspan(cut), answer);
    while (!client.nextOutput().empty()) client.sent(std::min<std::size_t>(client.nextOutput().size(), 500));
}

void librarySide(std::span<const std::uint8_t> bytes) {
    std::uint8_t words[16] = {};
    if (!bytes.empty()) std::memcpy(words, bytes.data(), std::min(bytes.size(), sizeof words));
    UsbTransferBuffer request;
    request.readCount = kolvusb::loadWord(words);
    request.writeCount = kolvusb::loadWord(words + 4);
    request.address = kolvusb::loadWord(words + 8);
    request.phases = kolvusb::loadWord(words + 12);
    std::array<std::uint8_t, kolvusb::kSocketFrameBytes> frame{};
    if (bytes.size() > sizeof words) {
        const auto rest = bytes.subspan(sizeof words);
        std::memcpy(frame.data(), rest.data(), std::min(rest.size(), frame.size()));
    }
    UsbTransferBuffer answer;
    if (kolvusb::decodeAnswerFrame(request, frame, answer) != kolvusb::AnswerKind::Done) return;
    if (answer.readCount != request.readCount || answer.readCount > kolvusb::kTransferDataBytes) std::abort();
    for (std::size_t i = 0; i < answer.readCount; ++i) {
        if (answer.data[i] > 0xFF) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    simulatorSide(bytes);
    librarySide(bytes);
    return 0;
}
