// wokt32lnk's input parsers: I2C command scripts (".i2c") and object images in hexadecimal text
// (".sveri64"), which are split into address-contiguous blocks and scrambled word by word.
#pragma once

#include "tools/wokt32lnk/arguments.h"
#include "tools/wokt32lnk/tolm_read.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace wokt32lnk {

class Secrets;

class Parser {
public:
    virtual ~Parser();
    // Scripts: data bytes of all lines; object images: bytes of the current block.
    virtual std::uint32_t size() const = 0;
    // Every line (script) or every word of the current block (object image) has been handed out.
    virtual bool atEndOfData() const = 0;
    // Nothing more to hand out at all.
    virtual bool isFinished() const = 0;
};

// An I2C command script, read whole at construction.
class ParserI2C : public Parser {
public:
    // Reads fileName; stops after the line that takes the total above maxBytes (0 = no limit).
    // Throws LinkError.
    ParserI2C(const std::string& fileName, std::uint32_t maxBytes);

    std::uint32_t size() const override { return totalBytes_; }
    bool atEndOfData() const override { return cursor_ >= lines_.size(); }
    bool isFinished() const override { return atEndOfData(); }

    std::uint32_t totalBytes() const { return totalBytes_; }
    // The next line's data text ("01 ab"); its comment goes to comment. Both are empty when
    // every line has been handed out.
    std::string nextLine(std::string& comment);

private:
    void readAll();
    // Handles one line; returns its byte count.
    std::uint32_t _parseLine();

    std::string fileName_;
    std::uint32_t maxBytes_;
    std::uint32_t totalBytes_ = 0;
    CTOLM_FileRead reader_;
    std::vector<std::pair<std::string, std::string>> lines_;  // data text, comment
    std::size_t cursor_ = 0;
};

// An object image as a sequence of blocks of 32-bit words. Blocks are read one at a time, so
// that memory holds only the block being written.
class ParserObject : public Parser {
public:
    std::uint32_t size() const override { return static_cast<std::uint32_t>(4 * block_.size()); }
    bool atEndOfData() const override { return cursor_ >= block_.size(); }
    bool isFinished() const override { return !moreBlocks_ && atEndOfData(); }

    // Start word address and checksum of the current block.
    virtual std::uint32_t startAddress() const { return startAddress_; }
    virtual std::uint32_t checksum() const { return checksum_; }
    // The next word of the current block (scrambled unless scrambling is off), 0xFFFFFFFF when
    // the block is consumed. Clears comment when given one.
    virtual std::uint32_t nextWord(std::string* comment = nullptr);
    // Moves to the following block.
    virtual void nextBlock();
    // Blocks read so far, the current one included.
    virtual std::size_t blockCount() const { return blockIndex_ + (block_.empty() ? 0 : 1); }
    // Makes block n current: the current one again or the one after it. Throws LinkError.
    virtual void setBlockNumber(std::size_t n);

    // The words of the current block, as they are written.
    const std::vector<std::uint32_t>& blockWords() const { return block_; }

protected:
    // Throws LinkError for a limit that leaves no room for a data word.
    explicit ParserObject(const InputSpec& spec);

    // The seed of the scrambler, needed before the first block unless scrambling is off.
    void setScramblerSeed(std::uint32_t seed) { seed_ = seed; }

    // Reads the next word and its word address; false when the line just read gave none.
    virtual bool readWord(std::uint32_t& word, std::uint32_t& address) = 0;
    // Nothing more can be read.
    virtual bool isInputDone() = 0;
    // Reads the next block into the current one; it stays empty when the input has no more.
    virtual void parse();
    // Scrambles the current block and sets its checksum.
    virtual void calcCheckSums();

    std::string fileName_;
    bool scramblingOff_;
    int destination_;
    std::uint32_t maxDataBytes_;  // 0 = no limit

private:
    std::optional<std::uint32_t> seed_;
    std::vector<std::uint32_t> block_;
    std::uint32_t startAddress_ = 0;
    std::uint32_t checksum_ = 0;
    bool checksummed_ = false;
    std::size_t blockIndex_ = 0;
    std::size_t cursor_ = 0;
    std::uint64_t wordsBefore_ = 0;                                   // words of the blocks before the current one
    std::optional<std::int64_t> lastAddress_;                         // address of the last word taken
    std::optional<std::pair<std::uint32_t, std::uint32_t>> pending_;  // first word of next block
    bool moreBlocks_ = false;
    bool limitReached_ = false;
};

// An object image given as 64-bit words in hexadecimal text with "@" address lines.
class ParserSveri64 : public ParserObject {
public:
    // Opens the input, reads its first block and scrambles it. The scrambler seed is taken
    // from secrets unless the input has scrambling off. Throws LinkError.
    ParserSveri64(const InputSpec& spec, const Secrets& secrets);

protected:
    bool readWord(std::uint32_t& word, std::uint32_t& address) override;
    bool isInputDone() override;

private:
    // Reads one line; returns whether it queued words.
    bool _parseLine();
    // Throws when the reader failed for another reason than the end of the file.
    void checkReadError();

    CTOLM_FileRead reader_;
    std::uint32_t queue_[2] = {};  // words read but not handed out
    unsigned queued_ = 0;
    unsigned taken_ = 0;
    std::uint32_t wordAddress_ = 0;  // address of the next queued word
    bool addressSet_ = false;        // an "@" line has been read
};

}  // namespace wokt32lnk
