// wokt32lnk run as a child process on small inputs: the four output files byte for byte, the
// console table, the wdnl decrypted here, and the failures that must leave no output behind.
#include "testing/support/process_runner.h"
#include "tools/image/image_format.h"
#include "tools/image/tests/scratch_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/params.h>
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace wokt32lnk::testing {
namespace {

namespace fs = std::filesystem;
using kolvtest::RunResult;

// The test's own secrets: a 48-byte pass phrase (AES-256) and a scrambler seed.
std::string testPassPhrase() {
    std::string p;
    // Counting from 1 keeps 00 out of the phrase, because the secrets file refuses a pass phrase
    // that holds a 00 byte.
    for (int i = 1; i <= 48; ++i) p += static_cast<char>(i);
    return p;
}
constexpr std::uint32_t kTestSeed = 0x5EED1234;

// The first two numbers of a tag are not sent, so these lines give 2, 0, 0, 8 and 9 bytes, which
// is the 0x13 of the header in kListing. The second line has nothing left after its two numbers,
// and the "!" switches the third one off. The fourth ends in CR LF and has a comment without
// slashes, and the last has no line end at all.
const char* const kScript =
    "// setup script\n"
    "<0x80 0x12 0x01 0xab> // gain\n"
    "<0x80 0x12>\n"
    "! <0x80 0x12 0x05>\n"
    "<0x80 0x12 0x01 0x02 0x03 0x04 0x05 0x06 0x07 0x08> eight\r\n"
    "<0x80 0x12 0x01 0x02 0x03 0x04 0x05 0x06 0x07 0x08 0x09> nine";

// An address counts 8-byte units, so @10 is byte address 0x80 and @20 is 0x100, as the start
// headers in kListing show. The gap between them makes two blocks, of 16 and 8 data bytes. The
// blank line does not end a block, and text after an address is dropped.
const char* const kObject =
    "@10\n"
    "0123456789abcdef\n"
    "fedcba9876543210 // cut before the data is read\n"
    "\n"
    "@20 ignored text\n"
    "1111111122222222\n";

// Each test gets its own scratch folder, which is also the working folder of the child process.
// Inputs and outputs can therefore be given by bare names, and files() shows what a run left
// behind.
class LinkerRun : public ::testing::Test {
protected:
    void SetUp() override {
        // XDG_CONFIG_HOME points to this folder. It stays empty unless a test puts a secrets file
        // in it, and it appears in the expected sets of files().
        fs::create_directories(dir_ / "config");
        std::string hex;
        // The bytes are taken as unsigned char because a negative char would be widened by %02x to
        // eight digits and would not fit the two digits and end mark of pair.
        for (unsigned char c : testPassPhrase()) {
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02x", c);
            hex += pair;
        }
        writeFile("secrets", "# test values\npassPhrase = " + hex + "\nscramblerSeed = 0x5eed1234\n");
    }

    void writeFile(const std::string& name, const std::string& text) const { scratch_.write(name, text); }
    std::string readFile(const std::string& name) const { return scratch_.read(name); }
    // Lists the names directly in the scratch folder, folders included, but not what lies inside
    // them. Comparing the set before and after a run also uncovers temporary files that were not
    // removed.
    std::set<std::string> files() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename().string());
        return names;
    }

    // Runs the linker in the scratch folder and returns its exit code and both output streams. The
    // env entries are added after the defaults, so a test that passes WOKT32_SECRETS again relies
    // on the later entry taking effect.
    RunResult link(const std::vector<std::string>& args, std::vector<std::string> env = {},
                   long long fileSizeLimit = -1) const {
        std::vector<std::string> argv = {kolvtest::binPath("wokt32lnk", WOKT32LNK_TEST_BIN_DIR)};
        argv.insert(argv.end(), args.begin(), args.end());
        kolvtest::RunOptions options;
        options.workDir = dir_.string();
        // All the variables that can lead to a secrets file point into the scratch folder, so a
        // secrets file of the user running the tests cannot change a result.
        options.env = {"WOKT32_SECRETS=" + (dir_ / "secrets").string(), "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                       "HOME=" + dir_.string()};
        options.env.insert(options.env.end(), env.begin(), env.end());
        options.fileSizeLimit = fileSizeLimit;
        return kolvtest::runProgram(argv, options);
    }

    kolv::image::testing::ScratchDir scratch_{"wokt32lnk"};
    // A reference into scratch_, so scratch_ has to stay declared before it: members are
    // initialised in the order of their declaration.
    const fs::path& dir_ = scratch_.path();
};

const std::string kBanner =
    "\nVESK-TEVO-WOKT32_LNK-1.0.0 (release b1424 2012/07/12 10:22:52)\n"
    "(c) Tarvelin. All rights reserved.\n\n";

// The listing lines of the run over kScript and kObject; the download listing is the same
// data lines without comments and file lines.
const char* const kListing = R"(// header: file=a.i2c
@000000 54 45 56 4f             // magic number
@000004 00 00 01 02             // (speed; destination)
@000008 00 00 00 13             // (size)

// data: file=a.i2c
@00000c 01 ab                   // gain
@00000e 01 02 03 04 05 06 07 08 // eight
@000016 01 02 03 04 05 06 07 08 09// nine

// header: file=sub/b.sveri64
@00001f 54 45 56 4f
@000023 00 00 01 00
@000027 00 00 00 1c

@00002b ff f9 00 00
@00002f 59 9e 64 ed
@000033 00 00 00 80

// data: file=sub/b.sveri64
@000037 d7 46 df db
@00003b 63 62 37 1c
@00003f 7c 5c 91 ec
@000043 ca a9 54 9c

// header: file=sub/b.sveri64
@000047 54 45 56 4f
@00004b 00 00 01 00
@00004f 00 00 00 14

@000053 ff f9 00 00
@000057 d1 1e e4 73
@00005b 00 00 01 00

// data: file=sub/b.sveri64
@00005f 7c cf 30 16
@000063 e8 8f 73 3d

)";

// The data lines of a listing, as the wdnl file carries them.
std::string downloadListing(const std::string& listing) {
    std::istringstream in(listing);
    std::string line;
    std::string out;
    while (std::getline(in, line)) {
        // Blank lines and the "// header" and "// data" lines do not begin with "@" and drop out
        // here.
        if (line.empty() || line[0] != '@') continue;
        const std::size_t comment = line.find("//");
        // The padding before a comment has to go too: "@00000c 01 ab                   // gain"
        // becomes "@00000c 01 ab". A full line such as the one at @000016 has no space before its
        // comment, so the cut cannot look for one.
        if (comment != std::string::npos) line = line.substr(0, comment);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

// The hexadecimal digits of the listing's data lines, one wlnk line each.
std::string wlnkOf(const std::string& download) {
    std::istringstream in(download);
    std::string line;
    std::string out;
    while (std::getline(in, line)) {
        // The address ends at the first space, so "@00000c 01 ab" leaves "01 ab" and then the line
        // "01ab" with CR LF.
        std::string digits = line.substr(line.find(' ') + 1);
        digits.erase(std::remove(digits.begin(), digits.end(), ' '), digits.end());
        out += digits + "\r\n";
    }
    return out;
}

// Turns wlnk text back into bytes, two digits at a time, so "01ab" and its line end give the bytes
// 01 and ab. Line end characters are skipped singly, while a pair advances i twice, once in the
// body and once in the loop header. The bound i + 1 keeps the last pair inside the string.
std::string bytesOf(const std::string& wlnk) {
    std::string out;
    for (std::size_t i = 0; i + 1 < wlnk.size(); ++i) {
        if (wlnk[i] == '\r' || wlnk[i] == '\n') continue;
        out += static_cast<char>(std::stoi(wlnk.substr(i, 2), nullptr, 16));
        ++i;
    }
    return out;
}

TEST_F(LinkerRun, WritesTheFourFilesOfAnImage) {
    writeFile("a.i2c", kScript);
    fs::create_directories(dir_ / "sub");
    writeFile("sub/b.sveri64", kObject);
    // The ending of img.wbin is dropped, so the outputs are named img. Speed 1 holds for both
    // inputs, but -d2 only for a.i2c, so b.sveri64 goes to DSP1. The -nc stands after a.i2c and
    // takes the explanatory comments from the second file's part of the listing only.
    const RunResult r = link({"img.wbin", "-s1", "-d2", "a.i2c", "-nc", "sub/b.sveri64"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The name column is 47 wide, so 5 + 42 and 9 + 38 characters, and a full row is 64 wide like
    // the rules. The table drops the folder of sub/b.sveri64. Its size adds up the blocks without
    // their 12-byte headers: 0x1c + 0x14 = 0x30.
    EXPECT_EQ(r.out, kBanner + "Creating files img{.wdnl|.wlnk|.wbin|.veri}\n\n" + std::string(50, ' ') +
                         "dest  # data w\n" + std::string(64, '-') + "\n" + "a.i2c" + std::string(42, ' ') +
                         "   DSP3  0x000013\n" + "b.sveri64" + std::string(38, ' ') + "   DSP1  0x000030\n" +
                         std::string(64, '-') + "\n\n");
    EXPECT_EQ(files(), (std::set<std::string>{"a.i2c", "sub", "secrets", "config", "img.wdnl", "img.wlnk", "img.wbin",
                                              "img.veri"}));
    EXPECT_EQ(readFile("img.veri"), kListing);
    // The expected wlnk and wbin are both derived from the fixed kListing and not from another
    // output, so an error shared by all the outputs would still show.
    const std::string wlnk = wlnkOf(downloadListing(kListing));
    EXPECT_EQ(readFile("img.wlnk"), wlnk);
    EXPECT_EQ(readFile("img.wbin"), bytesOf(wlnk));
    // Three headers of 12 bytes plus blocks of 0x13, 0x1c and 0x14 bytes: 36 + 19 + 28 + 20 = 103
    // = 0x67.
    EXPECT_EQ(readFile("img.wbin").size(), 0x67u);

    // The record reader of the other tools walks the image block by block, speed 1 included.
    const std::string wbin = readFile("img.wbin");
    kolv::image::MemoryRecordSource source({reinterpret_cast<const std::uint8_t*>(wbin.data()), wbin.size()});
    kolv::image::RecordInfo info;
    std::vector<std::uint64_t> positions;
    while (kolv::image::readRecordHeader(source, info)) {
        EXPECT_EQ(info.kind, kolv::image::RecordKind::ImageBlock);
        positions.push_back(info.position);
    }
    // Each position is the last one plus 12 header bytes and the block size: 0 + 12 + 0x13 = 0x1f,
    // and 0x1f + 12 + 0x1c = 0x47.
    EXPECT_EQ(positions, (std::vector<std::uint64_t>{0, 0x1f, 0x47}));
}

// Derives the keys as the reader of wdnl files does and decrypts the file.
struct Decrypted {
    // Both flags start as false, so a file too short to be taken apart counts as a failed check.
    bool verifierOk = false;
    bool tagOk = false;
    std::string text;
};

Decrypted decryptWdnl(const std::string& file, const std::string& passPhrase) {
    constexpr std::size_t kSalt = 16, kKey = 32;
    Decrypted d;
    // The file is 16 bytes of salt, 2 of verifier, the encrypted text and a 10-byte tag. Anything
    // below 28 bytes has to return here, since the unsigned length computed for body would
    // otherwise wrap around.
    if (file.size() < kSalt + 2 + 10) return d;
    // One derivation yields 66 bytes: 0 to 31 are the cipher key, 32 to 63 the HMAC key, and 64
    // and 65 the verifier stored in the file.
    std::array<unsigned char, 2 * kKey + 2> keys{};
    PKCS5_PBKDF2_HMAC_SHA1(passPhrase.data(), static_cast<int>(passPhrase.size()),
                           reinterpret_cast<const unsigned char*>(file.data()), kSalt, 1000,
                           static_cast<int>(keys.size()), keys.data());
    d.verifierOk = file.compare(kSalt, 2, reinterpret_cast<const char*>(keys.data() + 2 * kKey), 2) == 0;
    const std::string body = file.substr(kSalt + 2, file.size() - kSalt - 2 - 10);

    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLen = 0;
    // The tag covers the encrypted bytes, so it is computed from body before decryption. The salt
    // and the verifier are not part of it, and only the first 10 of the 20 SHA-1 bytes are stored.
    HMAC(EVP_sha1(), keys.data() + kKey, kKey, reinterpret_cast<const unsigned char*>(body.data()), body.size(), mac,
         &macLen);
    d.tagOk = file.compare(file.size() - 10, 10, reinterpret_cast<const char*>(mac), 10) == 0;

    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // ECB serves only to encrypt the counter blocks; the result is XORed with the text. The
    // counter mode is built by hand because this counter grows from its first byte, while the CTR
    // mode of OpenSSL counts from the last one.
    EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, keys.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    unsigned char counter[16] = {};
    unsigned char stream[16];
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (i % 16 == 0) {
            // The counter is raised before use, so the first block is encrypted with 1. The loop
            // goes on to the next byte only when one wraps to 0: block 255 uses ff 00, block 256
            // uses 00 01. Only the first eight bytes take part.
            for (int b = 0; b < 8 && ++counter[b] == 0; ++b) {}
            int n = 0;
            EVP_EncryptUpdate(ctx, stream, &n, counter, 16);
        }
        d.text += static_cast<char>(body[i] ^ stream[i % 16]);
    }
    EVP_CIPHER_CTX_free(ctx);
    return d;
}

TEST_F(LinkerRun, DownloadFileDecryptsToTheListing) {
    writeFile("a.i2c", kScript);
    fs::create_directories(dir_ / "sub");
    writeFile("sub/b.sveri64", kObject);
    const std::vector<std::string> args = {"img", "-s1", "-d2", "a.i2c", "-nc", "sub/b.sveri64"};
    ASSERT_EQ(link(args).exitCode, 0);
    const std::string first = readFile("img.wdnl");
    // Read before the second run, which writes to the same names.
    const std::string others = readFile("img.wbin") + readFile("img.wlnk") + readFile("img.veri");
    const Decrypted d = decryptWdnl(first, testPassPhrase());
    EXPECT_TRUE(d.verifierOk);
    EXPECT_TRUE(d.tagOk);
    EXPECT_EQ(d.text, downloadListing(kListing));
    // The cipher adds no padding, so the file is exactly 28 bytes longer than its text.
    EXPECT_EQ(first.size(), 16 + 2 + d.text.size() + 10);
    // Dropping the first byte leaves a different phrase of 47 bytes, which the verifier has to
    // reject.
    EXPECT_FALSE(decryptWdnl(first, testPassPhrase().substr(1)).verifierOk);

    // A second run draws a new salt: the wdnl changes throughout, the other files do not.
    ASSERT_EQ(link(args).exitCode, 0);
    const std::string second = readFile("img.wdnl");
    EXPECT_NE(first.substr(0, 16), second.substr(0, 16));
    // The comparison starts after the verifier at bytes 16 and 17, because two salts may give the
    // same two bytes by chance.
    EXPECT_NE(first.substr(18), second.substr(18));
    EXPECT_EQ(readFile("img.wbin") + readFile("img.wlnk") + readFile("img.veri"), others);
    EXPECT_EQ(decryptWdnl(second, testPassPhrase()).text, d.text);
}

TEST_F(LinkerRun, LongListingIsEncryptedAcrossFlushes) {
    // 1200 script lines of 8 bytes: a listing of about 40 KiB, three flushes of the writer.
    std::string script;
    // The last number stays a single digit, so each line gives 8 bytes. A download line is then 32
    // characters with its line end, and 1200 of them make 38400, enough to carry the cipher
    // counter past its first byte.
    for (int i = 0; i < 1200; ++i) script += "<0x80 0x12 1 2 3 4 5 6 7 " + std::to_string(i % 10) + ">\n";
    writeFile("long.i2c", script);
    ASSERT_EQ(link({"img", "-nc", "long.i2c"}).exitCode, 0);
    const Decrypted d = decryptWdnl(readFile("img.wdnl"), testPassPhrase());
    EXPECT_TRUE(d.tagOk);
    // Makes sure that the text really exceeds two chunks of 16 KiB; a smaller input would pass the
    // other checks without testing what this test is for.
    EXPECT_GT(d.text.size(), 2u * 16384);
    EXPECT_EQ(d.text, downloadListing(readFile("img.veri")));
}

TEST_F(LinkerRun, EmptyScriptAndPlainObjectWords) {
    writeFile("empty.i2c", "// nothing to send\n");
    // The low half of a line comes first, so the words are 1, 2, the dropped DA000000, 3, 4 and 5.
    // Address @8 is byte 0x40, and the word 3 stands five words behind the start, at... 0x4c.
    writeFile("c.sveri64", "@8\n0000000200000001\n00000003DA000000\n0000000500000004\n");
    const RunResult r = link({"img", "empty.i2c", "-ne", "-c0x18", "c.sveri64"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Empty script: a block of size 0. Object: the dropped word splits the run, and the limit
    // of 0x18 bytes (12 for the start header) keeps three data words.
    const std::string expected = std::string("TEVO\0\0\0\0\0\0\0\0", 12) + std::string("TEVO\0\0\0\0\0\0\0\x14", 12) +
                                 std::string("\xff\xfe\0\0\0\0\0\0\0\0\0\x40", 12) +
                                 std::string("\0\0\0\x01\0\0\0\x02", 8) + std::string("TEVO\0\0\0\0\0\0\0\x10", 12) +
                                 std::string("\xff\xfe\0\0\0\0\0\0\0\0\0\x4c", 12) + std::string("\0\0\0\x03", 4);
    // The pieces of expected have explicit lengths because a plain literal would end at its first
    // zero byte. With -ne the start header begins with ff fe and its checksum is 0.
    EXPECT_EQ(readFile("img.wbin"), expected);
    EXPECT_NE(r.out.find("empty.i2c" + std::string(38, ' ') + "   DSP1  0x000000\n"), std::string::npos);
    // 0x24 is 0x14 + 0x10, more than the limit of 0x18: the limit counts one start header, though
    // each of the two blocks carries its own.
    EXPECT_NE(r.out.find("c.sveri64" + std::string(38, ' ') + "   DSP1  0x000024\n"), std::string::npos);
    EXPECT_EQ(decryptWdnl(readFile("img.wdnl"), testPassPhrase()).text, downloadListing(readFile("img.veri")));
}

TEST_F(LinkerRun, OutputNamesAndFolder) {
    writeFile("a.i2c", "<0x80 0x12 0x01>\n");
    // The folder has to exist beforehand, since the linker does not create the one named by -o.
    fs::create_directories(dir_ / "out");
    struct Case {
        std::vector<std::string> args;
        std::string expectedBase;
    };
    // The order of two endings matters: img.wbin.wdnl loses both, img.wdnl.wbin only the last. An
    // ending in the middle of a name stays, and so does .wbin alone, which would otherwise leave
    // no name.
    const Case cases[] = {
        {{"img.wbin.wdnl", "a.i2c"}, "img"}, {{"img.wdnl.wbin", "a.i2c"}, "img.wdnl"},
        {{"b.wbin.x", "a.i2c"}, "b.wbin.x"}, {{".wbin", "a.i2c"}, ".wbin"},
        {{"v.wbin", "a.i2c"}, "v"},          {{"img", "-oout", "a.i2c"}, "out/img"},
    };
    for (const Case& c : cases) {
        const RunResult r = link(c.args);
        ASSERT_EQ(r.exitCode, 0) << c.args[0] << r.err;
        for (const char* ext : {".wdnl", ".wlnk", ".wbin", ".veri"}) {
            EXPECT_TRUE(fs::exists(dir_ / (c.expectedBase + ext))) << c.expectedBase << ext;
            // Removed so that no later case can be satisfied by a file from this one.
            fs::remove(dir_ / (c.expectedBase + ext));
        }
        // The brace is part of the search so that a base name with something left behind it does
        // not match.
        EXPECT_NE(r.out.find("Creating files " + c.expectedBase + "{"), std::string::npos);
    }
}

TEST_F(LinkerRun, UsageAndUnknownOption) {
    // An output name without inputs prints the usage on standard output, after the banner, but
    // still ends with 255.
    const RunResult usage = link({"img"});
    EXPECT_EQ(usage.exitCode, 255);
    EXPECT_EQ(usage.out.substr(0, kBanner.size()), kBanner);
    const std::string head =
        "\nusage:\n\nwokt32lnk out_file [-cn|-nc] [-en|-ne] [-o<dir>] [-sX] "
        "[-dX] [-cX] in_file ...\n\n-cn\toutput comments (default)";
    EXPECT_EQ(usage.out.substr(kBanner.size(), head.size()), head);
    EXPECT_NE(usage.out.find("\t0 = DSP1 (default)\n\t1 = DSP2\n\t2 = DSP3\n\n-cX"), std::string::npos);
    // The last line of the usage is 23 characters long, counting the tab and both line ends.
    EXPECT_EQ(usage.out.substr(usage.out.size() - 23), "\t0 = write everything\n\n");

    writeFile("a.i2c", "<0x80 0x12 0x01>\n");
    const RunResult warned = link({"img", "-x", "a.i2c"});
    EXPECT_EQ(warned.exitCode, 0);
    EXPECT_EQ(warned.err, "unknown option: -x (skipped)\n");
}

// Every failure: exit code 255, the message on standard error, and no output file left.
TEST_F(LinkerRun, FailuresLeaveNoOutput) {
    writeFile("ok.i2c", "<0x80 0x12 0x01>\n");
    // The address line @20 is followed by nothing but a blank line, which does not count as data.
    writeFile("at_end.sveri64", "@10\n0123456789abcdef\n@20\n\n");
    writeFile("early.sveri64", "0123456789abcdef\n@10\n0123456789abcdef\n");
    // The 15 digits here are reported with [1] at the end of the message; the line with a bad
    // character among its first eight of sixteen is reported with [2].
    writeFile("short.sveri64", "@10\n0123456789abcde\n");
    writeFile("upper.sveri64", "@10\n01234x6789abcdef\n");
    writeFile("badaddr.sveri64", "@zz\n0123456789abcdef\n");
    writeFile("empty.sveri64", "// no words\n");
    // The first line is valid, so the failure comes after some data has been accepted.
    writeFile("big.i2c", "<0x80 0x12 0x01>\n<0x80 0x12 0x100>\n");
    writeFile("open.i2c", "<0x80 0x12 0x01\n");
    // A folder with the name of a script has to fail like a missing file and not be read as an
    // empty one.
    fs::create_directories(dir_ / "adir.i2c");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Some cases put a valid file before the bad argument, so a run that wrote as it went would
    // leave something behind. The last one has the smallest possible limit in its message: 12
    // bytes of start header and one 4-byte word are 0x10.
    const Case cases[] = {
        {{"-nc", "img", "ok.i2c"}, "no output file given"},
        {{"img", "-nc"}, "no output file and/or input files given"},
        {{"img", "-s1", "ok.i2c", "-s2", "ok.i2c"}, "option -sX specified more than once"},
        {{"img", "-s4", "ok.i2c"}, "option -sX: X must be in the range 0..3"},
        {{"img", "-d3", "ok.i2c"}, "invalid destination: -d3"},
        {{"img", "-d10", "ok.i2c"}, "option -dX requires destination X"},
        {{"img", "-cz", "ok.i2c"}, "cannot extract max. number of bytes X from -cz"},
        {{"img", "-onowhere", "ok.i2c"},
         "Writer: cannot create output file nowhere/img.wdnl: No such file or directory"},
        {{"img", "ok.i2c", "a.bin"}, "woktlink: unknown extension in file a.bin"},
        {{"img", "missing.i2c"}, "ParserI2C: cannot open input file missing.i2c"},
        {{"img", "adir.i2c"}, "ParserI2C: cannot open input file adir.i2c"},
        {{"img", "missing.sveri64"}, "ParserSveri64: cannot open input file missing.sveri64"},
        {{"img", "big.i2c"}, "num2byteStr: '100' exceeds maximum size for representation w/ 1 byte(s)"},
        {{"img", "open.i2c"}, "ParserI2C::_parseLine(): missing I2C closing tag '>'"},
        {{"img", "at_end.sveri64"}, "ParserSveri64::_parseLine: no data line after address line '@20'"},
        {{"img", "early.sveri64"},
         "ParserSveri64::_parseLine: data line '0123456789abcdef' before the first address line"},
        {{"img", "short.sveri64"}, "ParserSveri64::_parseLine: cannot extract data from line '0123456789abcde' [1]"},
        {{"img", "upper.sveri64"}, "ParserSveri64::_parseLine: cannot extract data from line '01234x6789abcdef' [2]"},
        {{"img", "badaddr.sveri64"}, "ParserSveri64::_parseLine: cannot extract address from line '@zz'"},
        {{"img", "empty.sveri64"}, "ParserObject::setBlockNumber: block number does not exist"},
        {{"img", "-c8", "at_end.sveri64"},
         "ParserObject: max. number of bytes 0x08 leaves no room for a data word in "
         "at_end.sveri64 (at least 0x10)"},
    };
    // Taken once, after all inputs exist, so a file left by one case also fails those after it.
    const std::set<std::string> before = files();
    for (const Case& c : cases) {
        const RunResult r = link(c.args);
        EXPECT_EQ(r.exitCode, 255) << c.message;
        EXPECT_EQ(r.err, "\n\n" + c.message + "\n");
        EXPECT_EQ(files(), before) << c.message;
    }
}

TEST_F(LinkerRun, SecretsAreRequiredAndNeverShown) {
    writeFile("ok.i2c", "<0x80 0x12 0x01>\n");
    writeFile("b.sveri64", kObject);

    // An empty WOKT32_SECRETS counts as unset, so the search moves on to XDG_CONFIG_HOME, where no
    // file exists yet.
    const RunResult missing = link({"img", "ok.i2c"}, {"WOKT32_SECRETS="});
    EXPECT_EQ(missing.exitCode, 255);
    EXPECT_NE(missing.err.find("Secrets::load: cannot read secrets file " +
                               (dir_ / "config" / "wokt32" / "secrets").string()),
              std::string::npos)
        << missing.err;

    // The configuration folder's file serves when the variable is unset.
    fs::create_directories(dir_ / "config" / "wokt32");
    fs::copy_file(dir_ / "secrets", dir_ / "config" / "wokt32" / "secrets");
    EXPECT_EQ(link({"img", "ok.i2c"}, {"WOKT32_SECRETS="}).exitCode, 0);

    // Without a seed, plain object words still link; scrambled ones stop with a message.
    writeFile("noseed", "passPhrase=414243\n");
    const std::string noSeed = "WOKT32_SECRETS=" + (dir_ / "noseed").string();
    EXPECT_EQ(link({"img", "-ne", "b.sveri64"}, {noSeed}).exitCode, 0);
    // Uses a new output name, because img.wbin already exists from the runs above and would hide
    // whether this one wrote anything.
    const RunResult unseeded = link({"img2", "b.sveri64"}, {noSeed});
    EXPECT_EQ(unseeded.exitCode, 255);
    EXPECT_NE(unseeded.err.find("no scramblerSeed"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_ / "img2.wbin"));

    writeFile("zero", "passPhrase=41004243\n");
    const RunResult zero = link({"img", "ok.i2c"}, {"WOKT32_SECRETS=" + (dir_ / "zero").string()});
    EXPECT_EQ(zero.exitCode, 255);
    // The byte is counted from 1: in 41 00 42 43 the second one is 00. The next check makes sure
    // the message does not repeat the digits of the phrase.
    EXPECT_NE(zero.err.find("passPhrase byte 2 is 00: a pass phrase may hold no 00 byte"), std::string::npos)
        << zero.err;
    EXPECT_EQ(zero.err.find("41004243"), std::string::npos);

    // A name that leads to no regular file is refused with the reason, and nothing is written.
    fs::create_directories(dir_ / "folder");
    // Nothing writes to this pipe, so a linker that simply opened it for reading would wait
    // forever instead of reporting an error.
    ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    const std::set<std::string> before = files();
    for (const auto& [named, reason] :
         {std::pair{dir_ / "folder", "Is a directory"}, std::pair{dir_ / "pipe", "not a regular file"}}) {
        const RunResult refused = link({"img3", "ok.i2c"}, {"WOKT32_SECRETS=" + named.string()});
        EXPECT_EQ(refused.exitCode, 255) << named;
        EXPECT_NE(refused.err.find("Secrets::load: cannot read secrets file " + named.string() + ": " + reason),
                  std::string::npos)
            << refused.err;
        EXPECT_EQ(files(), before);
    }
}

// Output names that are links, pipes or devices keep being what they are; a replaced file keeps
// its mode.
TEST_F(LinkerRun, OutputsThroughLinksPipesAndDevices) {
    writeFile("a.i2c", kScript);
    fs::create_directories(dir_ / "real");
    writeFile("real/img.wbin", "old bytes");
    // The target is relative to the folder of the link, so it leads to real/img.wbin below the
    // scratch folder.
    fs::create_symlink("real/img.wbin", dir_ / "img.wbin");
    fs::create_symlink("/dev/null", dir_ / "img.wdnl");
    writeFile("img.veri", "old listing");
    fs::permissions(dir_ / "img.veri", fs::perms(0640));
    // The reader has to be in place before the run, because opening a pipe for writing waits until
    // something reads from it.
    kolv::image::testing::FifoReader wlnk(dir_ / "img.wlnk");

    const RunResult r = link({"img", "a.i2c"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string text = wlnk.finish();
    // The first wlnk line is the four magic bytes of the header, eight digits and CR LF.
    EXPECT_EQ(text.substr(0, 10), "5445564f\r\n");
    EXPECT_EQ(fs::symlink_status(dir_ / "img.wlnk").type(), fs::file_type::fifo);
    EXPECT_TRUE(fs::is_symlink(dir_ / "img.wbin"));
    // The text that came through the pipe gives the expected bytes, which must have reached the
    // target of the link and replaced the old ones.
    EXPECT_EQ(readFile("real/img.wbin"), bytesOf(text));
    EXPECT_TRUE(fs::is_symlink(dir_ / "img.wdnl"));
    EXPECT_EQ(fs::status("/dev/null").type(), fs::file_type::character);
    EXPECT_EQ(fs::status(dir_ / "img.veri").permissions(), fs::perms(0640));
    EXPECT_NE(readFile("img.veri").find("// header: file=a.i2c"), std::string::npos);
    EXPECT_EQ(files(), (std::set<std::string>{"a.i2c", "secrets", "config", "real", "img.wdnl", "img.wlnk", "img.wbin",
                                              "img.veri"}));
}

// An output name that cannot take its file stops the run before any output is replaced.
TEST_F(LinkerRun, AnOutputThatIsAFolderReplacesNothing) {
    writeFile("a.i2c", kScript);
    ASSERT_EQ(link({"img", "a.i2c"}).exitCode, 0);
    std::map<std::string, std::string> before;
    // The .wlnk is left out because its place is taken by a folder below.
    for (const char* ext : {".wdnl", ".wbin", ".veri"}) before[ext] = readFile(std::string("img") + ext);
    fs::remove(dir_ / "img.wlnk");
    fs::create_directories(dir_ / "img.wlnk");
    // The input changes so that an output replaced by the second run would differ from the saved
    // bytes.
    writeFile("a.i2c", "<0x80 0x12 0x42>\n");

    const RunResult r = link({"img", "a.i2c"});
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.err, "\n\nWriter: cannot create output file img.wlnk: Is a directory\n");
    for (const auto& [ext, bytes] : before) EXPECT_EQ(readFile("img" + ext), bytes) << ext;
    EXPECT_EQ(files(),
              (std::set<std::string>{"a.i2c", "secrets", "config", "img.wdnl", "img.wlnk", "img.wbin", "img.veri"}));
}

TEST_F(LinkerRun, FullDiskLeavesNoOutput) {
    // About 600 KiB of listing: writes fail at the 64 KiB file-size limit.
    std::string object = "@0\n";
    // 16384 lines of 8 bytes are 128 KiB of data, so even img.wbin, the most compact output, goes
    // over the limit.
    for (int i = 0; i < 16384; ++i) object += "0123456789abcdef\n";
    writeFile("big.sveri64", object);
    const std::set<std::string> before = files();
    const RunResult r = link({"img", "big.sveri64"}, {}, 64 * 1024);
    // Passing the limit also raises SIGXFSZ, which ends a process by default, so a code of 255
    // with a message shows that the failed write was reported by the linker itself.
    EXPECT_EQ(r.exitCode, 255);
    // The name stops at "img." because the test does not fix which of the outputs fails first.
    EXPECT_NE(r.err.find(": cannot write output file img."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
    EXPECT_EQ(files(), before);
}

}  // namespace
}  // namespace wokt32lnk::testing
