// The four-file image writer and the object-image block loop.
#include "tools/wokt32lnk/writer.h"

#include "tools/image/image_format.h"
#include "tools/image/output_file.h"
#include "tools/wokt32lnk/arguments.h"
#include "tools/wokt32lnk/link_error.h"
#include "tools/wokt32lnk/parser.h"
#include "tools/wokt32lnk/text_util.h"

#include <array>
#include <cstring>

namespace wokt32lnk {
namespace {

// Each line of data is turned into four forms at once: compact digits for wlnk, raw bytes for
// wbin, "@offset bytes" text for wdnl, and the same text with an optional comment for veri.
// writeLine starts from digit text and writeWord from a number; both end in emitLine, except that
// a word without comment takes a shorter route that has to produce the same output. offset_ is the
// running address shared by all of them. writeOutputForParserObjects drives the writer block by
// block, and close names the four files together.
constexpr char kHex[] = "0123456789abcdef";

// The two lowercase digits of every byte value, for formatting a word without a loop per digit.
constexpr std::array<std::array<char, 2>, 256> kHexPairs = [] {
    std::array<std::array<char, 2>, 256> t{};
    // 0x2f gives '2' (0x2f >> 4 is 2) and 'f' (0x2f & 0xF is 15).
    for (int b = 0; b < 256; ++b) t[b] = {kHex[b >> 4], kHex[b & 0xF]};
    return t;
}();
constexpr std::size_t kCommentColumn = 24;  // data text is padded to this width before "// "

bool endsWith(const std::string& s, std::string_view end) {
    // The size test comes first because the subtraction would wrap around for a shorter s.
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The message of a writer's failure, for the file's final name.
std::string writeFailure(const char* where, const CTOLM_FileWrite& file) {
    return std::string(where) + ": cannot write output file " + file.fileName() + ": " +
           kolv::image::outputErrorText(-file.firstError());
}

}  // namespace

// Each extension is tried once, on what the earlier ones left: "a.wlnk.wdnl" becomes "a", but
// "a.wdnl.wlnk" becomes "a.wdnl". A name of five characters or fewer, such as ".wbin", stays
// whole.
std::string Writer::baseNameOf(const std::string& outputName) {
    std::string base = outputName;
    if (outputName.size() > 5) {
        for (std::string_view ext : {".wdnl", ".wlnk", ".wbin", ".veri"})
            if (endsWith(base, ext)) base.resize(base.size() - ext.size());
    }
    return base;
}

Writer::Writer(const std::string& outputName, std::span<const std::uint8_t> passPhrase)
    : baseName_(baseNameOf(outputName)), extensionList_("{") {
    const auto created = [this](const std::shared_ptr<CTOLM_FileWrite>& file, const char* ext) {
        if (!file->isOpen())
            throw LinkError("Writer: cannot create output file " + baseName_ + ext + ": " +
                            kolv::image::outputErrorText(-file->firstError()));
        extensionList_ += ext;
        extensionList_ += '|';
    };
    wdnl_ = std::make_shared<CTOLM_CryptFileWrite>(baseName_ + ".wdnl", passPhrase);
    created(wdnl_, ".wdnl");
    // lfOnly is false here, so lines end in CR LF; the short route of writeWord stores these two
    // bytes itself and must agree.
    wlnk_ = std::make_shared<CTOLM_FileWrite>(baseName_ + ".wlnk", false);
    created(wlnk_, ".wlnk");
    wbin_ = std::make_shared<CTOLM_FileWrite>(baseName_ + ".wbin");
    created(wbin_, ".wbin");
    veri_ = std::make_shared<CTOLM_FileWrite>(baseName_ + ".veri");
    created(veri_, ".veri");
    // Replaces the last '|', which gives "{.wdnl|.wlnk|.wbin|.veri}".
    extensionList_.back() = '}';
}

Writer::~Writer() = default;

std::array<CTOLM_FileWrite*, 4> Writer::files() const { return {veri_.get(), wdnl_.get(), wbin_.get(), wlnk_.get()}; }

// Writes are buffered, so a failure can surface some lines after the data it concerns.
void Writer::checkWrites() {
    for (const CTOLM_FileWrite* file : files())
        if (file->firstError() != 0) throw LinkError(writeFailure("Writer::writeLine", *file));
}

void Writer::emitLine(std::string_view comment, std::string_view data, std::string_view compact,
                      const std::uint8_t* bytes, std::size_t byteCount, std::uint16_t n) {
    wlnk_->write(compact);
    wlnk_->writeLineEnd();
    wbin_->write(bytes, byteCount);

    char offsetText[9];
    std::size_t digits = 0;
    // Fills the digits from the right, at least six of them: 0x1234 gives "001234" and 0x1234567
    // gives "1234567". A 32-bit offset needs at most eight.
    for (std::uint32_t v = offset_; v != 0 || digits < 6; v >>= 4) offsetText[8 - digits++] = kHex[v & 0xF];
    line_.assign(1, '@');
    line_.append(offsetText + 9 - digits, digits);
    line_ += ' ';
    line_ += data;
    // Written before the comment is added to line_, so comments reach only the listing.
    wdnl_->write(line_);
    wdnl_->write("\n", 1);
    // Advanced last, because the line shows the offset of its first byte. n comes from the caller
    // and has to match the bytes given, or later offsets drift.
    offset_ += n;

    if (listing_) {
        if (comments_ && !comment.empty()) {
            // The width counts the data text without the "@offset " in front: the 11 characters of
            // a word get 13 blanks.
            if (data.size() < kCommentColumn) line_.append(kCommentColumn - data.size(), ' ');
            line_ += "// ";
            line_ += comment;
        }
        writeTextLine(*veri_, line_);
    }
    checkWrites();
}

// Only fills binary_; the bytes reach wbin_ through emitLine. The digits "4f" become 4 << 4 | 15,
// which is 0x4f.
void Writer::writeBinary(std::string_view compact) {
    binary_.clear();
    for (std::size_t i = 0; i + 1 < compact.size(); i += 2) {
        const int hi = hexDigitValue(compact[i]);
        const int lo = hexDigitValue(compact[i + 1]);
        if (hi < 0 || lo < 0)
            throw LinkError("writeBinary: cannot extract char from " + std::string(compact.substr(i, 2)));
        binary_ += static_cast<char>(hi << 4 | lo);
    }
}

void Writer::writeLine(std::string_view comment, std::string_view data, std::uint16_t n) {
    const std::string compact = removeChars(data, kWhiteSpace);
    // Converted before any output, so that a bad digit throws while all four files are still
    // without this line.
    writeBinary(compact);
    emitLine(comment, data, compact, reinterpret_cast<const std::uint8_t*>(binary_.data()), binary_.size(), n);
}

void Writer::writeWord(std::uint32_t word, std::string_view comment) {
    char data[11];
    char compact[10];
    std::uint8_t bytes[4];
    kolv::image::storeBe32(bytes, word);
    // The bytes 01 02 ab cd give data "01 02 ab cd" and compact "0102abcd"; the last two places of
    // compact are left for a line end.
    for (int i = 0; i < 4; ++i) {
        std::memcpy(compact + 2 * i, kHexPairs[bytes[i]].data(), 2);
        std::memcpy(data + 3 * i, kHexPairs[bytes[i]].data(), 2);
        if (i < 3) data[3 * i + 2] = ' ';
    }
    if (!comment.empty() || !listing_) {
        emitLine(comment, std::string_view(data, sizeof data), std::string_view(compact, 8), bytes, 4, 4);
        return;
    }
    // Object words carry no comment: the download and listing lines are the same text, made
    // once into a small array.
    compact[8] = '\r';
    compact[9] = '\n';
    wlnk_->write(compact, 10);
    wbin_->write(bytes, 4);
    char line[1 + 8 + 1 + sizeof data + 1];
    // The same digit count as in emitLine: six below 0x1000000, seven from there, eight from
    // 0x10000000.
    const std::size_t digits = offset_ >> 28 ? 8 : offset_ >> 24 ? 7 : 6;
    char offsetDigits[8];
    for (int i = 0; i < 4; ++i)
        std::memcpy(offsetDigits + 2 * i, kHexPairs[(offset_ >> (24 - 8 * i)) & 0xFF].data(), 2);
    line[0] = '@';
    // Skips the surplus leading zeros: 0x1234 is "00001234" and starts at its third digit.
    std::memcpy(line + 1, offsetDigits + 8 - digits, digits);
    line[digits + 1] = ' ';
    std::memcpy(line + digits + 2, data, sizeof data);
    // With six offset digits this is 6 + 2 + 11 + 1 = 20 characters, newline included.
    const std::size_t length = digits + 2 + sizeof data + 1;
    line[length - 1] = '\n';
    wdnl_->write(line, length);
    veri_->write(line, length);
    offset_ += 4;
    checkWrites();
}

void Writer::writeHeader(const std::string& inputName, int destination, std::uint32_t size, std::uint16_t speed) {
    listingLine("// header: file=" + inputName);
    writeLine("magic number", num2byteStr(static_cast<std::int32_t>(kolv::image::kImageMagic), 4, true), 4);
    writeLine("(speed; destination)",
              num2byteStr(0, 2, true) + " " + num2byteStr(speed, 1, false) + " " + num2byteStr(destination, 1, false),
              4);
    writeLine("(size)", num2byteStr(static_cast<std::int32_t>(size), 4, true), 4);
    listingLine("");
}

void Writer::writeStartHeader(bool scramblingOff, std::uint32_t checksum, std::uint32_t pram) {
    writeWord(scramblingOff ? kolv::image::kStartPlain : kolv::image::kStartScrambled, "(start address command)");
    // An unscrambled image carries 0 in place of its checksum, whatever the caller passes.
    writeWord(scramblingOff ? 0 : checksum, "(checksum)");
    writeWord(pram, "PRAM start (byte) addr");
    listingLine("");
}

void Writer::listingLine(std::string_view text) { writeTextLine(*veri_, text); }

void Writer::setAddress(std::uint32_t a) {
    // An address equal to offset_ is accepted and changes nothing.
    if (a < offset_) throw LinkError("Writer::setAddress: new address would overwrite existing data");
    offset_ = a;
}

void Writer::close() {
    // The four files are one image: they get their names together or not at all.
    const std::array<CTOLM_FileWrite*, 4> all = files();
    std::size_t failed = 0;
    if (CTOLM_FileWrite::closeAll(all, &failed) != 0) throw LinkError(writeFailure("Writer::close", *all[failed]));
}

std::uint32_t writeOutputForParserObjects(ParserObject& parser, const InputSpec& spec, Writer& writer) {
    std::uint32_t count = 0;
    if (parser.isFinished()) return 0;
    for (;;) {
        const std::uint32_t s = parser.size();
        // The 12 are the three words of writeStartHeader; the lines of writeHeader are not
        // counted. A block of 100 gives 112, both in its header and in the sum.
        count += s + 12;
        writer.writeHeader(spec.name, spec.destination, s + 12, spec.speed);
        // The parser's start address is scaled by 4 because the start header holds a byte address.
        writer.writeStartHeader(spec.scramblingOff, parser.checksum(), parser.startAddress() * 4);
        writer.listingLine("// data: file=" + spec.name);
        while (!parser.atEndOfData()) writer.writeWord(parser.nextWord());
        // nextBlock may itself reach the end, hence the second isFinished test below. Size and
        // checksum are read anew for each block, before its words are taken.
        if (!parser.isFinished()) parser.nextBlock();
        writer.listingLine("");
        if (parser.isFinished()) return count;
    }
}

}  // namespace wokt32lnk
