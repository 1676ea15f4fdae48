// Tests of the buffered reader and writers and of the cipher primitives under the wdnl file.
#include "tools/image/tests/scratch_dir.h"
#include "tools/wokt32lnk/tolm_crypt.h"
#include "tools/wokt32lnk/tolm_read.h"
#include "tools/wokt32lnk/tolm_write.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace wokt32lnk {
namespace {

namespace fs = std::filesystem;

// Checks the buffered reader, the plain and encrypting writers, and the two cipher primitives
// against files with known bytes and published vectors. The fixture gives its tests a scratch
// directory, where they create input files or inspect what a writer left behind. The cipher tests
// need no files and use the plain TEST form. The layout test joins both sides: it writes an
// encrypted file, then derives the keys again from the salt in that file and decrypts the body
// with the primitives.
class TolmTest : public ::testing::Test {
protected:
    std::string file(const std::string& name, const std::string& bytes) const { return dir_.write(name, bytes); }
    static std::string slurp(const std::string& path) {
        return kolv::image::testing::ScratchDir::read(std::filesystem::path(path));
    }

    kolv::image::testing::ScratchDir dir_{"tolm"};
};

// Reads until eof, which is asked before each line, so a line end at the very end of the file adds
// no empty last entry. A line longer than the buffer arrives as several entries.
std::vector<std::string> readLines(CTOLM_FileRead& r) {
    std::vector<std::string> lines;
    char buffer[CTOLM_ReadBuffer::lineBufferSize];
    while (!r.eof()) {
        const std::size_t n = r.readLine(buffer);
        lines.emplace_back(buffer, n);
    }
    return lines;
}

TEST_F(TolmTest, LineEndsOfEveryKindCountOnce) {
    CTOLM_FileRead r(file("mixed", "a\r\nb\nc\rd"));
    ASSERT_TRUE(r.isOpen());
    // Eight bytes: four letters, one CR LF pair, one LF and one CR.
    EXPECT_EQ(r.fileSize(), 8u);
    EXPECT_EQ(readLines(r), (std::vector<std::string>{"a", "b", "c", "d"}));
    // The last line is 4 because CR LF counted as one line end; counted separately it would be 5.
    EXPECT_EQ(r.lastLine(), 4u);
    EXPECT_EQ(r.lastColumn(), 1u);
    EXPECT_EQ(r.position(), 8u);
}

TEST_F(TolmTest, LongLinesComeInPiecesAndTabsAdvanceFour) {
    CTOLM_FileRead r(file("long", std::string(600, 'x') + "\n\tyz\n"));
    const std::vector<std::string> lines = readLines(r);
    ASSERT_EQ(lines.size(), 3u);
    // 600 characters split into 511 and 89.
    EXPECT_EQ(lines[0].size(), 511u);
    EXPECT_EQ(lines[1].size(), 89u);
    EXPECT_EQ(lines[2], "\tyz");
    EXPECT_EQ(r.lastLine(), 2u);  // the pieces are one text line
    EXPECT_EQ(r.line(), 3u);

    CTOLM_FileRead tab(file("tab", "\tz"));
    EXPECT_EQ(tab.getChar(), '\t');
    // The tab stands in column 1 and moves the position on by four, so z is in column 5.
    EXPECT_EQ(tab.column(), 5u);
    EXPECT_EQ(tab.getChar(), 'z');
    EXPECT_EQ(tab.lastColumn(), 5u);
    EXPECT_EQ(tab.getChar(), 0);  // at the end: 0, and the end is an error code
    std::string text;
    EXPECT_EQ(tab.getError(text), CTOLM_ReadBuffer::endOfData);
    EXPECT_EQ(text, "TOLM buffer read error");
    // Fetching the error also clears it, so a second call finds none.
    EXPECT_EQ(tab.getError(text), 0);
}

TEST_F(TolmTest, LinesAcrossBufferRefillsAndSeek) {
    // Lines that straddle the 16 KiB buffer, with a CR LF split between two refills.
    std::string text(CTOLM_ReadBuffer::bufferSize - 1, 'a');
    // The CR is the last byte of the first buffer and the LF the first byte of the next. Treating
    // them as two line ends would give an extra empty line and a wrong line number.
    text += "\r\nsecond\n";
    CTOLM_FileRead r(file("big", text));
    const std::vector<std::string> lines = readLines(r);
    ASSERT_EQ(lines.size(), 34u);  // 32 pieces of 511, one of 31, then "second"
    EXPECT_EQ(lines[32].size(), (CTOLM_ReadBuffer::bufferSize - 1) % 511);
    EXPECT_EQ(lines[33], "second");
    EXPECT_EQ(r.lastLine(), 2u);

    // Offset bufferSize - 1 holds the CR and bufferSize the LF, so bufferSize + 1 is the 's' of
    // "second".
    EXPECT_EQ(r.seek(CTOLM_ReadBuffer::bufferSize + 1), 0);
    char buffer[CTOLM_ReadBuffer::lineBufferSize];
    EXPECT_EQ(std::string(buffer, r.readLine(buffer)), "second");
    EXPECT_EQ(r.seek(3), 0);
    // Seeking backwards must also take the line number back, here from 2 to 1.
    EXPECT_EQ(r.line(), 1u);
    EXPECT_EQ(r.readLine(buffer), 511u);
}

TEST_F(TolmTest, UnopenableFileReportsTheSystemError) {
    CTOLM_FileRead r((dir_ / "missing").string());
    EXPECT_FALSE(r.isOpen());
    // An unopened reader is at its end at once, so a loop such as the one in readLines stops
    // without reading.
    EXPECT_TRUE(r.eof());
    EXPECT_EQ(r.fileSize(), 0u);
    std::string text;
    // System errors come back as negative errno values.
    EXPECT_EQ(r.getError(text), -ENOENT);
    EXPECT_EQ(text, std::strerror(ENOENT));
}

TEST_F(TolmTest, WriterLineEndsAndFlushes) {
    const std::string lf = (dir_ / "lf").string();
    const std::string crlf = (dir_ / "crlf").string();
    {
        CTOLM_FileWrite a(lf);
        // The second argument selects the line end: false gives CR LF.
        CTOLM_FileWrite b(crlf, false);
        ASSERT_TRUE(a.isOpen());
        // The block is exactly one buffer long, so the line end after it has to cross into a new
        // buffer.
        const std::string block(CTOLM_WriteBuffer::bufferSize, 'q');
        a.write(block);
        a.writeLineEnd();
        EXPECT_EQ(a.size(), CTOLM_WriteBuffer::bufferSize + 1);
        b.write("x");
        b.writeLineEnd();
        EXPECT_FALSE(fs::exists(lf));  // only under its temporary name so far
        EXPECT_EQ(a.close(), 0);
        EXPECT_EQ(b.close(), 0);
    }
    EXPECT_EQ(slurp(lf), std::string(CTOLM_WriteBuffer::bufferSize, 'q') + "\n");
    EXPECT_EQ(slurp(crlf), "x\r\n");

    // The last argument turns replacing off, so the device itself is opened rather than a
    // temporary file. Opening /dev/full succeeds, but writing to it fails with ENOSPC.
    CTOLM_FileWrite full("/dev/full", true, false);
    ASSERT_TRUE(full.isOpen());
    full.write("data");
    EXPECT_EQ(full.flush(), -ENOSPC);
    std::string text;
    EXPECT_EQ(full.getError(text), -ENOSPC);
    EXPECT_EQ(text, std::strerror(ENOSPC));
    EXPECT_EQ(full.close(), -ENOSPC);  // the failure is kept for close
}

// Takes two digits per byte, so "0c60" gives 0x0c and 0x60; an odd last digit is dropped.
std::vector<std::uint8_t> unhex(const std::string& hex) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The span only borrows the string's storage, so the string must outlive its use.
std::span<const std::uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Pbkdf2, Rfc6070Vectors) {
    struct Case {
        std::string password, salt;
        int iterations;
        std::string derived;
    };
    const Case cases[] = {
        {"password", "salt", 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
        {"password", "salt", 2, "ea600e44311f192490414fa62d3027f05da0c066"},
        {"password", "salt", 4096, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
        {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, "56fa6aa75548099dcc37d7f03425e0c3"},
    };
    for (const Case& c : cases) {
        // The expected text sets the output length: 40 digits ask for 20 bytes, one SHA-1 result,
        // while 50 digits ask for 25 and need a second derived block.
        std::vector<std::uint8_t> out(c.derived.size() / 2);
        ASSERT_TRUE(pbkdf2HmacSha1(bytes(c.password), bytes(c.salt), c.iterations, out));
        EXPECT_EQ(out, unhex(c.derived)) << c.password << " " << c.iterations;
    }
}

// First encrypts one plaintext block under all three key sizes, then compares the stream with a
// keystream built block by block.
TEST(AesCounterStream, Fips197BlocksAndLittleEndianCounter) {
    const std::vector<std::uint8_t> plain = unhex("00112233445566778899aabbccddeeff");
    struct Case {
        std::string key, cipher;
    };
    const Case cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
    };
    for (const Case& c : cases) {
        AesCounterStream aes(unhex(c.key));
        ASSERT_TRUE(aes.ok());
        std::uint8_t out[16];
        ASSERT_TRUE(aes.encryptBlock(plain.data(), out));
        EXPECT_EQ(std::vector<std::uint8_t>(out, out + 16), unhex(c.cipher)) << c.key;
    }

    // Keystream block n is AES of n in bytes 0-7, little-endian; the position carries over
    // between calls of any size. Counter 256 checks the carry into byte 1.
    const std::vector<std::uint8_t> key = unhex(cases[2].key);
    AesCounterStream reference(key);
    std::vector<std::uint8_t> expected;
    for (unsigned n = 1; n <= 300; ++n) {
        // Counter 256 becomes the bytes 00 01, and 300 becomes 2c 01.
        std::uint8_t counter[16] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8)};
        std::uint8_t block[16];
        reference.encryptBlock(counter, block);
        expected.insert(expected.end(), block, block + 16);
    }
    AesCounterStream stream(key);
    // XOR into zeros leaves the bare keystream.
    std::vector<std::uint8_t> got(expected.size(), 0);
    std::size_t at = 0;
    // The pieces add up to 4800 bytes, which is 300 blocks. 5 and 11 share block 1, 16 is one
    // whole block, and 1 leaves 15 bytes over. 4000 uses those 15, then 249 whole blocks and one
    // byte of another; 767 takes its remaining 15 and 47 whole blocks, crossing counter 256 inside
    // a batch.
    for (std::size_t piece : {5u, 11u, 16u, 1u, 4000u, 767u}) {
        stream.apply(got.data() + at, piece);
        at += piece;
    }
    ASSERT_EQ(at, got.size());
    EXPECT_EQ(got, expected);
}

TEST_F(TolmTest, EncryptingWriterFileLayout) {
    const std::string pass = "short pass";  // below 32 bytes: AES-128 and an 8-byte salt
    EXPECT_EQ(CTOLM_CryptFileWrite::keyModeFor(pass.size()), 1);
    EXPECT_EQ(CTOLM_CryptFileWrite::keyModeFor(32), 2);
    EXPECT_EQ(CTOLM_CryptFileWrite::keyModeFor(48), 3);
    EXPECT_EQ(CTOLM_CryptFileWrite::keyModeFor(129), 0);

    const std::string path = (dir_ / "x.wdnl").string();
    const std::string text = "@000000 54 45 56 4f\n";
    {
        CTOLM_CryptFileWrite w(path, bytes(pass));
        ASSERT_TRUE(w.isOpen());
        w.write(text);
        ASSERT_EQ(w.close(), 0);
    }
    const std::string file = slurp(path);
    // Salt, verifier, encrypted text and authentication code: 8 + 2 + 20 + 10 = 40 bytes.
    ASSERT_EQ(file.size(), 8 + 2 + text.size() + 10);
    // Bytes 0-15 are the AES key, 16-31 the HMAC key, 32 and 33 the verifier.
    std::vector<std::uint8_t> keys(2 * 16 + 2);
    ASSERT_TRUE(pbkdf2HmacSha1(bytes(pass), bytes(file.substr(0, 8)), 1000, keys));
    EXPECT_EQ(static_cast<std::uint8_t>(file[8]), keys[32]);
    EXPECT_EQ(static_cast<std::uint8_t>(file[9]), keys[33]);
    AesCounterStream aes(std::span<const std::uint8_t>(keys).first(16));
    std::string body = file.substr(10, text.size());
    // The same XOR that encrypted the text decrypts it, provided the stream starts again at block
    // 1.
    aes.apply(reinterpret_cast<std::uint8_t*>(body.data()), body.size());
    EXPECT_EQ(body, text);

    // Invalid pass phrases never create a file.
    const std::string zero("a\0b", 3);
    CTOLM_CryptFileWrite bad((dir_ / "bad.wdnl").string(), bytes(zero));
    EXPECT_FALSE(bad.isOpen());
    CTOLM_CryptFileWrite empty((dir_ / "empty.wdnl").string(), {});
    EXPECT_FALSE(empty.isOpen());
}

TEST_F(TolmTest, EncryptingWriterWithoutCloseOrAfterAFailureLeavesNoTag) {
    const std::string pass(48, 'k');
    {
        CTOLM_CryptFileWrite w((dir_ / "abandoned.wdnl").string(), bytes(pass));
        w.write("unfinished");
    }
    // An empty directory shows that the temporary file is gone too.
    EXPECT_TRUE(fs::is_empty(dir_.path()));

    // On a full device the salt already fails; close reports it and writes no code.
    CTOLM_CryptFileWrite full("/dev/full", bytes(pass), false);
    // This later write must not hide the first error, which close still returns.
    full.write("x");
    EXPECT_EQ(full.close(), -ENOSPC);
}

}  // namespace
}  // namespace wokt32lnk
