// Frames of local DDE: the bytes on the wire, frames split anywhere, and what ends a connection.
#include "platform/dde/wire.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using dde::FrameReader;
using dde::MessageType;

// Takes ints so that byte values above 127, such as 0x80 or 255, can stand in a brace list without
// a narrowing error; the cast turns each into one char.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

TEST(DdeWire, FramesHaveTheDocumentedBytes) {
    // The explicit length 13 keeps both zeros of the literal: 8 + 1 + 3 + 1. The message byte
    // makes the length word 14.
    EXPECT_EQ(dde::encodeInitiate("Kolvane3", "tcl"), bytes({14, 0, 0, 0, 0}) + std::string("Kolvane3\0tcl\0", 13));
    EXPECT_EQ(dde::encodeTerminate(), bytes({1, 0, 0, 0, 1}));
    EXPECT_EQ(dde::encodeRequest(1, "set a 1"), bytes({11, 0, 0, 0, 6, 1, 0}) + std::string("set a 1\0", 8));
    // The length 11 is message byte 1, flags 2, format 2, "x" with its zero 2 and "Ok." with its
    // zero 4.
    EXPECT_EQ(dde::encodeData("x", "Ok."), bytes({11, 0, 0, 0, 5, 0x00, 0x30, 1, 0}) + std::string("x\0Ok.\0", 6));
    EXPECT_EQ(dde::encodeItemAck(dde::kAckNegative, "i"), bytes({5, 0, 0, 0, 4, 0, 0}) + std::string("i\0", 2));
    EXPECT_EQ(dde::encodeInitiateAck(dde::kAckPositive, "S", "t"),
              bytes({7, 0, 0, 0, 4, 0x00, 0x80}) + std::string("S\0t\0", 4));
    // Execute bytes carry no closing zero, so five characters give a length of 6.
    EXPECT_EQ(dde::encodeExecute("[run]"), bytes({6, 0, 0, 0, 8}) + "[run]");
}

TEST(DdeWire, ReaderTakesFramesSplitAnywhere) {
    // The poke's bytes start with a zero, which shows that they are taken by length and not cut
    // like a text.
    const std::string stream = dde::encodeInitiate("Kolvane3", "tcl") + dde::encodeRequest(1, "set a 4~") +
                               dde::encodeData("set a 4~", "OK.") + dde::encodePoke(1, "v", std::string("\0\1", 2));
    FrameReader reader;
    std::vector<dde::Frame> frames;
    // Feeding single bytes makes next() meet every incomplete state of each frame; it must answer
    // NeedMore there and consume nothing.
    for (char ch : stream) {
        reader.append(&ch, 1);
        dde::Frame f;
        while (reader.next(f) == FrameReader::Result::Frame) frames.push_back(f);
    }
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(reader.pending(), 0u);

    dde::InitiateBody init;
    ASSERT_TRUE(dde::parseInitiate(frames[0].body, init));
    EXPECT_EQ(init.service, "Kolvane3");
    EXPECT_EQ(init.topic, "tcl");
    dde::RequestBody request;
    ASSERT_TRUE(dde::parseRequest(frames[1].body, request));
    EXPECT_EQ(request.format, 1);
    EXPECT_EQ(request.item, "set a 4~");
    dde::DataBody data;
    ASSERT_TRUE(dde::parseData(frames[2].body, data));
    EXPECT_EQ(data.flags, 0x3000);
    EXPECT_EQ(data.value, "OK.");
    dde::PokeBody poke;
    ASSERT_TRUE(dde::parsePoke(frames[3].body, poke));
    EXPECT_EQ(poke.item, "v");
    EXPECT_EQ(poke.bytes, std::string("\0\1", 2));
}

TEST(DdeWire, BadFramesMakeTheReaderBadForGood) {
    // The second length reads 0x00010001, or 65537, one over the limit, and is refused though its
    // body never arrives. The message byte cases are whole frames, because that byte is judged
    // only once the frame is complete.
    struct Case {
        const char* what;
        std::string stream;
    } cases[] = {
        {"zero length", bytes({0, 0, 0, 0})},
        {"length over 64 KiB", bytes({1, 0, 1, 0, 6})},
        {"unknown message byte", bytes({1, 0, 0, 0, 9})},
        {"message byte 255", bytes({3, 0, 0, 0, 255, 0, 0})},
    };
    for (const Case& c : cases) {
        FrameReader reader;
        reader.append(c.stream.data(), c.stream.size());
        dde::Frame f;
        EXPECT_EQ(reader.next(f), FrameReader::Result::Bad) << c.what;
        const std::string good = dde::encodeTerminate();
        // A valid frame after the bad one must not revive the reader, as the place where the next
        // frame starts can no longer be known.
        reader.append(good.data(), good.size());
        EXPECT_EQ(reader.next(f), FrameReader::Result::Bad) << c.what;
    }
    // The largest frame passes.
    FrameReader reader;
    // The message byte counts too, so this body of 65535 bytes makes a rest of exactly 65536.
    const std::string big = dde::encodeExecute(std::string(dde::kMaxFrameRest - 1, 'x'));
    reader.append(big.data(), big.size());
    dde::Frame f;
    EXPECT_EQ(reader.next(f), FrameReader::Result::Frame);
    EXPECT_EQ(f.body.size(), dde::kMaxFrameRest - 1);
}

TEST(DdeWire, BodiesWithoutTheirZeroOrWithExtraBytesAreRefused) {
    dde::InitiateBody init;
    // The length 12 leaves off the zero after "tcl".
    EXPECT_FALSE(dde::parseInitiate(std::string("Kolvane3\0tcl", 12), init));
    EXPECT_FALSE(dde::parseInitiate(std::string("a\0b\0c", 5), init));
    // Two empty texts are a complete body, the form of an initiate that matches any service and
    // topic.
    EXPECT_TRUE(dde::parseInitiate(std::string("\0\0", 2), init));
    dde::RequestBody request;
    EXPECT_FALSE(dde::parseRequest(std::string("\1", 1), request));
    EXPECT_FALSE(dde::parseRequest(std::string("\1\0abc", 5), request));
    dde::DataBody data;
    // The length 14 stops right after "value", so only the last zero is lacking.
    EXPECT_FALSE(dde::parseData(std::string("\0\x30\1\0item\0value", 14), data));
    dde::AckBody ack;
    EXPECT_FALSE(dde::parseAck(std::string("\x80", 1), ack));
    std::string item;
    EXPECT_FALSE(dde::parseItemAckRest(std::string("a\0b", 3), item));
}

TEST(DdeWire, NamesCompareWithoutCaseAndEmptyMatchesAny) {
    EXPECT_TRUE(dde::nameMatches("tcl", "TCL"));
    EXPECT_TRUE(dde::nameMatches("tcl", "Tcl"));
    EXPECT_TRUE(dde::nameMatches("Kolvane3", ""));
    // A leading part of the name is not a match; only the empty name is a wildcard.
    EXPECT_FALSE(dde::nameMatches("Kolvane3", "Kolvane"));
}

}  // namespace
