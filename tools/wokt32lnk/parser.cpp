// Parsing of I2C command scripts and of ".sveri64" object images, block building and the word
// scrambler.
#include "tools/wokt32lnk/parser.h"

#include "platform/ground/no_case.h"
#include "tools/wokt32lnk/link_error.h"
#include "tools/wokt32lnk/secrets.h"
#include "tools/wokt32lnk/text_util.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>

namespace wokt32lnk {
namespace {

// Turns input files into data for output along two paths. A script is read whole at construction
// and handed out line by line. An object image is pulled one block at a time: parse() draws words
// through readWord() until the addresses jump, calcCheckSums() scrambles that block in place, and
// nextWord() hands it out. The word that revealed the jump waits in pending_ and opens the
// following block. The order matters, since a block's words and checksum are only valid once it
// has been parsed and then scrambled exactly once.
constexpr std::uint32_t kDroppedWord = 0xDA000000;  // never written; splits its block

std::string_view trimView(std::string_view s, std::string_view set) {
    const std::size_t first = s.find_first_not_of(set);
    // A text made up wholly of set characters ends here, so the search for the last kept character
    // below is sure to find one.
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(set) - first + 1);
}

bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// text without white space at either end; the object-image path runs this once per line.
std::string_view trimWhiteSpace(std::string_view text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && isWhiteSpace(text[first])) ++first;
    while (last > first && isWhiteSpace(text[last - 1])) --last;
    return text.substr(first, last - first);
}

// Eight hexadecimal digits at p as a word; false when one is not a digit.
bool hex8(const char* p, std::uint32_t& value) {
    std::uint32_t v = 0;
    std::uint32_t bad = 0;
    for (int i = 0; i < 8; ++i) {
        // A table rather than comparisons: the digits of object data are random and would defeat
        // branch prediction.
        const std::uint32_t d = kHexDigitValue[static_cast<std::uint8_t>(p[i])];
        // A non-digit is recognised by a bit in the upper half of its table entry. Collecting the
        // entries lets one test after the loop cover all eight characters.
        bad |= d;
        v = v << 4 | (d & 0xF);
    }
    // Written even when the result is false, so callers must check the result before using value.
    value = v;
    return (bad & 0xF0) == 0;
}

// The digits of a hexadecimal number in lower case, without "0x" and leading zeros.
std::string hexDigitsOf(std::string_view number) {
    if (number.size() > 2 && number[0] == '0' && ground::lowerAscii(number[1]) == 'x') number.remove_prefix(2);
    // One digit always stays: for "000" the search finds nothing and the minimum drops two
    // characters, leaving "0". number must not be empty, or size() - 1 would wrap.
    number.remove_prefix(std::min(number.find_first_not_of('0'), number.size() - 1));
    std::string out(number);
    for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'F' ? c | 0x20 : c);
    return out;
}

}  // namespace

Parser::~Parser() = default;

ParserI2C::ParserI2C(const std::string& fileName, std::uint32_t maxBytes)
    : fileName_(fileName), maxBytes_(maxBytes), reader_(fileName) {
    if (!reader_.isOpen()) throw LinkError("ParserI2C: cannot open input file " + fileName);
    readAll();
    cursor_ = 0;
}

void ParserI2C::readAll() {
    while (!reader_.eof()) {
        totalBytes_ += _parseLine();
        // The line that crosses the limit is kept whole. With a limit of 4 and lines of 3 bytes,
        // reading stops at a total of 6.
        if (maxBytes_ != 0 && totalBytes_ > maxBytes_) break;
    }
    std::string message;
    // The loop also ends when the reader stops early, so a negative error code is what tells a
    // failed read from a normal end of file.
    if (reader_.getError(message) < 0)
        throw LinkError("ParserI2C: cannot read input file " + fileName_ + ": " + message);
}

std::uint32_t ParserI2C::_parseLine() {
    char buffer[CTOLM_ReadBuffer::lineBufferSize];
    reader_.readLine(buffer);
    const std::string_view line = trimView(std::string_view(buffer), kWhiteSpace);
    if (line.empty()) return 0;
    const std::size_t open = line.find('<');
    if (open == std::string_view::npos) return 0;
    // A comment character ahead of '<' disables the line. When there is none, the search yields
    // npos, which is never below open.
    if (line.find_first_of(kCommentChars) < open) return 0;
    // The closing tag is looked for behind the opening one.
    const std::size_t close = line.find('>', open + 1);
    if (close == std::string_view::npos) throw LinkError("ParserI2C::_parseLine(): missing I2C closing tag '>'");

    std::string_view inner = line.substr(open + 1, close - open - 1);
    std::string data;
    int index = 0;
    for (bool more = true; more;) {
        inner = trimView(inner, kWhiteSpace);
        if (inner.empty()) break;
        const std::size_t end = std::min(inner.find_first_of(kWhiteSpace), inner.size());
        std::string_view token = inner.substr(0, end);
        inner.remove_prefix(end);
        // The sign is taken off first because the digits are parsed as an unsigned magnitude; it
        // is applied again when number is formed.
        const bool negative = token[0] == '-' || token[0] == '+' ? token[0] == '-' : false;
        if (token[0] == '-' || token[0] == '+') token.remove_prefix(1);
        std::uint64_t value = 0;
        bool overflow = false;
        const std::size_t used = parseHexPrefix(token, value, overflow);
        // Text that does not start with a number ends the data of this line; the numbers before it
        // are kept.
        if (used == 0) break;
        more = used == token.size();  // a number with trailing text is the last one
        // These two are counted but not stored: "<34 00 01 ab>" leaves "01 ab". A line with no
        // third number adds nothing to lines_.
        if (index++ < 2) continue;    // device byte and first sub-address byte
        if (overflow || value > 0xFFFFFFFFu) throwByteSizeError(hexDigitsOf(token.substr(0, used)), 1);
        // Negation is done in unsigned arithmetic, where wrapping is defined: "-1" becomes
        // 0xFFFFFFFF and then the signed value -1.
        const auto number = static_cast<std::int32_t>(negative ? 0u - static_cast<std::uint32_t>(value)
                                                               : static_cast<std::uint32_t>(value));
        if (!data.empty()) data += ' ';
        data += num2byteStr(number, 1, false);
    }
    if (data.empty()) return 0;
    // Each byte takes two digits and all but the last a space, so "01 ab" has 5 characters and (5
    // + 1) / 3 = 2 bytes. This must come before data is moved into lines_.
    const std::uint32_t count = static_cast<std::uint32_t>((data.size() + 1) / 3);
    lines_.emplace_back(std::move(data), trim(line.substr(close + 1), "/*! \t\r\n"));
    return count;
}

std::string ParserI2C::nextLine(std::string& comment) {
    if (cursor_ >= lines_.size()) {
        comment.clear();
        return {};
    }
    const auto& [data, text] = lines_[cursor_++];
    comment = text;
    return data;
}

ParserObject::ParserObject(const InputSpec& spec)
    : fileName_(spec.name),
      scramblingOff_(spec.scramblingOff),
      destination_(spec.destination),
      maxDataBytes_(spec.maxBytes != 0 ? spec.maxBytes - 12 : 0) {
    // The start header takes 12 bytes of the limit; below 16 no word would fit.
    if (spec.maxBytes != 0 && spec.maxBytes < 16)
        throw LinkError("ParserObject: max. number of bytes 0x" +
                        num2byteStr(static_cast<std::int32_t>(spec.maxBytes), 1, false) +
                        " leaves no room for a data word in " + spec.name + " (at least 0x10)");
}

std::uint32_t ParserObject::nextWord(std::string* comment) {
    if (comment) comment->clear();
    // A data word may have this same value, so atEndOfData() is what tells the end of the block
    // reliably.
    if (cursor_ >= block_.size()) return 0xFFFFFFFFu;
    return block_[cursor_++];
}

void ParserObject::nextBlock() { setBlockNumber(blockIndex_ + 1); }

void ParserObject::setBlockNumber(std::size_t n) {
    // Asking for the current block again only rewinds it. The words stay as they are, because a
    // second scrambling pass would change them.
    if (n == blockIndex_ && !block_.empty()) {
        cursor_ = 0;
        return;
    }
    // Blocks can only be visited forwards, as the previous one is overwritten. blockIndex_ moves
    // last, so it keeps its old value if parsing throws.
    if (n == blockIndex_ + 1 && moreBlocks_) {
        parse();
        calcCheckSums();
        blockIndex_ = n;
        return;
    }
    throw LinkError("ParserObject::setBlockNumber: block number does not exist");
}

void ParserObject::parse() {
    // Must run before the block is cleared, since the byte limit applies to the words of all
    // blocks together.
    wordsBefore_ += block_.size();
    block_.clear();
    cursor_ = 0;
    checksummed_ = false;
    moreBlocks_ = false;
    // The word that ended the previous block comes first here; lastAddress_ already holds its
    // address, so the contiguity test carries on from it.
    if (pending_) {
        startAddress_ = pending_->second;
        block_.push_back(pending_->first);
        pending_.reset();
    }
    while (!limitReached_ && !isInputDone()) {
        std::uint32_t word = 0;
        std::uint32_t address = 0;
        // A line without data gives no word; the loop then asks again whether input is left.
        if (!readWord(word, address)) continue;
        // Skipped without touching lastAddress_, so the next word looks like a gap. If the word at
        // address 11 is dropped between 10 and 12, the block ends at 10 and a new one starts at
        // 12.
        if (word == kDroppedWord) continue;
        if (lastAddress_ && address != *lastAddress_ + 1) {
            // A gap: this word opens the next block, if the limit leaves room for it.
            lastAddress_ = address;
            // Checked before the word is set aside, so that moreBlocks_ never announces a block
            // that the limit would leave empty.
            if (maxDataBytes_ != 0 && 4 * (wordsBefore_ + block_.size() + 1) > maxDataBytes_) {
                limitReached_ = true;
                break;
            }
            pending_.emplace(word, address);
            moreBlocks_ = true;
            break;
        }
        if (block_.empty()) startAddress_ = address;
        block_.push_back(word);
        lastAddress_ = address;
        // The word is added first and taken back if it goes over. With maxBytes 20 there are 8
        // data bytes, so the third word makes 12 and is removed. limitReached_ stays set and ends
        // all further reading.
        if (maxDataBytes_ != 0 && 4 * (wordsBefore_ + block_.size()) > maxDataBytes_) {
            block_.pop_back();
            limitReached_ = true;
        }
    }
}

void ParserObject::calcCheckSums() {
    // Scrambling works in place, so a second pass over the same block would corrupt it; parse()
    // clears the flag for each new block.
    if (checksummed_) throw LinkError("ParserObject::calcCheckSums: checksums not empty");
    checksummed_ = true;
    if (scramblingOff_) {
        checksum_ = 0;
        return;
    }
    if (!seed_) throw LinkError("ParserObject::calcCheckSums: no scrambler seed");
    // Every block starts again from the seed, so its scrambling does not depend on the blocks
    // before it.
    std::uint32_t key = *seed_;
    std::uint32_t address = startAddress_ * 4;
    for (std::uint32_t& w : block_) {
        // Kept because the next key is derived from the unscrambled word, which the following line
        // overwrites.
        const std::uint32_t plain = w;
        w = plain ^ key;
        // With key 1, byte address 4 and plain word 0x01000000, the stored word is 0x01000001. The
        // swapped word is 1, and 4 ^ 1 ^ 1 = 4 rotated by one bit gives 8 as the next key.
        key = std::rotl(address ^ __builtin_bswap32(plain) ^ key, 1);
        address += 4;
    }
    // The key left after the last word depends on the seed and on all words and addresses of the
    // block, and serves as its checksum.
    checksum_ = key;
}

ParserSveri64::ParserSveri64(const InputSpec& spec, const Secrets& secrets) : ParserObject(spec), reader_(spec.name) {
    if (!reader_.isOpen()) throw LinkError("ParserSveri64: cannot open input file " + spec.name);
    // Has to precede calcCheckSums(), which throws without a seed. With scrambling off the seed is
    // not asked for, so the secrets file may lack it.
    if (!spec.scramblingOff) setScramblerSeed(secrets.scramblerSeed());
    // Called here and not in the base constructor, because parse() needs the readWord() and
    // isInputDone() overrides of this class.
    parse();
    calcCheckSums();
    // Block 0 is already current, so this only rewinds it; for an input without any data words the
    // block is empty and the call throws.
    setBlockNumber(0);
}

void ParserSveri64::checkReadError() {
    if (reader_.errorCode() < 0) {
        std::string message;
        reader_.getError(message);
        throw LinkError("ParserSveri64: cannot read input file " + fileName_ + ": " + message);
    }
}

bool ParserSveri64::isInputDone() {
    // One line yields two words, so the second can still be queued when the reader is at its end.
    // Queued words are used up first.
    if (taken_ < queued_ || !reader_.eof()) return false;
    checkReadError();
    return true;
}

bool ParserSveri64::readWord(std::uint32_t& word, std::uint32_t& address) {
    if (taken_ == queued_) {
        taken_ = queued_ = 0;
        if (!_parseLine()) return false;
    }
    // Keeps the byte address, four times the word address, within 32 bits: 0x3FFFFFFF * 4 =
    // 0xFFFFFFFC. Data lines that run on past the last address end up here.
    if (wordAddress_ > 0x3FFFFFFFu)
        throw LinkError("ParserSveri64: word address beyond the 32-bit byte address range in " + fileName_);
    word = queue_[taken_++];
    address = wordAddress_++;
    return true;
}

namespace {

// A line without its comment (from the first "/", "*" or "!") and surrounding white space.
std::string_view cleanLine(const char* buffer) {
    const char* cut = std::strpbrk(buffer, "/*!");
    const std::string_view text(buffer, cut ? static_cast<std::size_t>(cut - buffer) : std::strlen(buffer));
    return trimWhiteSpace(text);
}

}  // namespace

bool ParserSveri64::_parseLine() {
    char buffer[CTOLM_ReadBuffer::lineBufferSize];
    reader_.readLine(buffer);
    std::string_view text = cleanLine(buffer);
    if (text.empty()) return false;

    // Declared outside the branch because text points into it after an address line and is still
    // read below.
    char dataBuffer[CTOLM_ReadBuffer::lineBufferSize];
    if (text[0] == '@') {
        const std::string_view digits = trimView(text.substr(1), kWhiteSpace);
        std::uint64_t address = 0;
        bool overflow = false;
        if (parseHexPrefix(digits, address, overflow) == 0)
            throw LinkError("ParserSveri64::_parseLine: cannot extract address from line '" + std::string(text) + "'");
        if (overflow || address > 0x1FFFFFFFu)
            throw LinkError("ParserSveri64::_parseLine: address out of range in line '" + std::string(text) + "'");
        // The "@" address counts 64-bit words, each holding two 32-bit words: "@10" gives word
        // address 0x20. The range check above keeps the product within 0x3FFFFFFE.
        wordAddress_ = static_cast<std::uint32_t>(address * 2);
        addressSet_ = true;
        // text is about to be replaced by the following lines, so the address line is copied for
        // the error message.
        const std::string addressLine(text);
        // Blank and comment lines may stand between an address and its data. A second "@" line
        // here is taken as data and rejected.
        do {
            if (reader_.eof()) {
                checkReadError();
                throw LinkError("ParserSveri64::_parseLine: no data line after address line '" + addressLine + "'");
            }
            reader_.readLine(dataBuffer);
            text = cleanLine(dataBuffer);
        } while (text.empty());
    } else if (!addressSet_) {
        throw LinkError("ParserSveri64::_parseLine: data line '" + std::string(text) +
                        "' before the first address line");
    }

    std::uint32_t lower = 0;
    std::uint32_t upper = 0;
    // The length is tested first so that hex8() never reads past the text. Characters after the
    // sixteenth are ignored.
    if (text.size() < 16 || !hex8(text.data() + 8, lower))
        throw LinkError("ParserSveri64::_parseLine: cannot extract data from line '" + std::string(text) + "' [1]");
    if (!hex8(text.data(), upper))
        throw LinkError("ParserSveri64::_parseLine: cannot extract data from line '" + std::string(text) + "' [2]");
    // The right half of the line goes to the lower address: "0000000100000002" queues 0x00000002,
    // then 0x00000001.
    queue_[0] = lower;
    queue_[1] = upper;
    queued_ = 2;
    taken_ = 0;
    return true;
}

}  // namespace wokt32lnk
