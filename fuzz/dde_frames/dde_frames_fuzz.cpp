// Fuzzes the local DDE frame reader and every body parser with a peer's byte stream, delivered in
// slices whose sizes come from the input, and checks that a parsed body encodes back to its frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/dde/wire.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void parseBody(const dde::Frame& f) {
    switch (f.type) {
        case dde::MessageType::Initiate: {
            dde::InitiateBody b;
            if (dde::parseInitiate(f.body, b)) check(dde::encodeInitiate(b.service, b.topic).substr(5) == f.body);
            break;
        }
        case dde::MessageType::Request: {
            dde::RequestBody b;
            if (dde::parseRequest(f.body, b)) check(dde::encodeRequest(b.format, b.item).substr(5) == f.body);
            break;
        }
        case dde::MessageType::Data: {
            dde::DataBody b;
            if (dde::parseData(f.body, b) && b.flags == dde::kDataFlags && b.format == dde::kFormatText)
                check(dde::encodeData(b.item, b.value).substr(5) == f.body);
            break;
        }
        case dde::MessageType::Poke: {
            dde::PokeBody b;
            if (dde::parsePoke(f.body, b)) check(dde::encodePoke(b.format, b.item, b.bytes).substr(5) == f.body);
            break;
        }
        case dde::MessageType::Ack: {
            dde::AckBody b;
            if (dde::parseAck(f.body, b)) {
                dde::InitiateBody names;
                std::string item;
                dde::parseInitiateAckRest(b.rest, names);
                dde::parseItemAckRest(b.rest, item);
                check(dde::encodeBytesAck(b.status, b.rest).substr(5) == f.body);
            }
            break;
        }
        default: break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks the slice size, as a socket may deliver any split of the stream.
    const size_t slice = 1 + data[0] % 32;
    dde::FrameReader reader;
    for (size_t pos = 1; pos < size; pos += slice) {
        const size_t n = pos + slice <= size ? slice : size - pos;
        reader.append(reinterpret_cast<const char*>(data + pos), n);
        dde::Frame f;
        dde::FrameReader::Result r;
        while ((r = reader.next(f)) == dde::FrameReader::Result::Frame) parseBody(f);
        if (r == dde::FrameReader::Result::Bad) return 0;
    }
    return 0;
}
