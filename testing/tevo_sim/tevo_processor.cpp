// The simulated TEVO processor: command words, reads, instances, the ready status, ports, program
// memory, jumps and the SPI engine.
#include "testing/tevo_sim/tevo_processor.h"

#include <algorithm>
#include <bit>
#include <cstdio>

namespace tevosim {

namespace {

constexpr std::uint16_t kStatusModule = 0x0011;  // its instance 1 holds the ready status
constexpr std::uint8_t kStatusInstance = 1;
constexpr std::uint16_t kStatusRegister = 0x18;
constexpr std::uint16_t kInfoModule = 0x0001;  // its instance 1 holds the firmware build
constexpr std::uint16_t kBuildRegister = 0x0C;
constexpr std::uint16_t kInfoNameRegister = 0x18;     // info block words 12 to 15
constexpr std::uint16_t kInfoVersionRegister = 0x24;  // words 18 (low half) and 19
constexpr std::uint16_t kChainRegister = 0x44;        // the instance chain's start, 32 bits
constexpr std::uint16_t kParameterRegister = 0x10;    // an instance's creation parameter, 32 bits
// Holds the build number in its upper half when the ROM build is set, and 0 for other builds.
constexpr std::uint32_t kBuildMemoryWord = 0x000C020C;
constexpr std::uint16_t kRomBuild = 0x00E0;
constexpr std::uint16_t kDefaultBuild = 2400;
// Below this build the 0xF1 flash read command is not known and lands in unhandled_.
constexpr std::uint16_t kDirectFlashReadBuild = 1754;

constexpr std::uint32_t kJumpGuard = 0x4A4D5021;
// Writing this port queues eight bytes for the SPI engine; reading it returns the last eight bytes
// shifted in.
constexpr std::uint8_t kSpiDataPort = 0x31;
// Writing this port exchanges one byte with the flash at once, without a control word.
constexpr std::uint8_t kSpiBytePort = 0x25;
constexpr std::uint32_t kSpiControl = 0x88;
// In the SPI control word, bit 31 holds the chip selected, bit 16 picks receiving over sending,
// and bits 17 to 30 give the byte count.
constexpr std::uint32_t kSpiSelect = 0x80000000;
constexpr std::uint32_t kSpiShiftIn = 0x10000;

constexpr std::uint16_t kReady = 0x0001;
constexpr std::uint16_t kCrcError = 0xDEAD;
constexpr std::uint8_t kDownloadPort = 0x12;
constexpr std::uint8_t kDownloadPrefix[8] = {0xFF, 0xF7, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// First word of an image block whose program words are stored plainly and can be loaded by
// parseDownload().
constexpr std::uint32_t kPlainStart = 0xFFFE0000;
constexpr std::uint8_t kPatchPort = 0x3C;
// The flash CRC engine's registers in module 0x0001 instance 1.
constexpr std::uint16_t kCrcStartLow = 0x74;
constexpr std::uint16_t kCrcStartHigh = 0x76;
constexpr std::uint16_t kCrcLengthLow = 0x78;
constexpr std::uint16_t kCrcLengthHigh = 0x7A;
constexpr std::uint16_t kCrcControl = 0x7C;
constexpr std::uint16_t kCrcResult = 0x7E;
constexpr std::uint16_t kCrcReady = 0x0004;
// The four error bits are combined with kReady, so a refused creation still reads as finished, for
// example 0x0101.
constexpr std::uint16_t kInstanceUnavailable = 0x0100;
constexpr std::uint16_t kModuleUnavailable = 0x0200;
constexpr std::uint16_t kModuleNoMemory = 0x0400;
constexpr std::uint16_t kInstanceNoMemory = 0x0800;

// Builds a log entry from a kind letter and two-digit hex bytes: 'r' with 0x80 and 0x01 gives "r
// 80 01". The buffer just fits a blank, two digits and the terminator.
std::string hexText(char kind, std::initializer_list<std::uint8_t> bytes) {
    std::string text(1, kind);
    char buffer[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(buffer, sizeof buffer, " %02x", b);
        text += buffer;
    }
    return text;
}

}  // namespace

// The two built-in instances exist from the start. Their mark keeps them out of instances(), out
// of the memory accounting and out of the command that removes everything.
TevoProcessor::TevoProcessor(std::uint8_t address) : address_(address) {
    instances_[{kStatusModule, kStatusInstance}].builtIn = true;
    instances_[{kInfoModule, 1}].builtIn = true;
    setFirmwareBuild(kDefaultBuild);
    setDeviceInfo("A440SIM2", 0x01020005);
}

// Takes one bus write, whose first byte is the port and whose rest is payload. What the payload
// means depends on state left by earlier writes, so the order of the checks matters: a running
// download comes first, then new headers, then page data, and single command words last.
bool TevoProcessor::write(std::uint8_t address, std::span<const std::uint8_t> bytes) {
    if (address != address_) return false;
    if (bytes.size() <= 1) return true;
    const std::span<const std::uint8_t> payload = bytes.subspan(1);
    if (payload.size() % 4 != 0) return false;  // everything on the ports comes in whole words
    // Once a download runs, whole-word payloads on whatever port belong to the stream, even if
    // they look like commands. Only a read ends it.
    if (downloading_) {
        stream_.insert(stream_.end(), payload.begin(), payload.end());
        return true;
    }
    const bool port = bytes[0] == kDownloadPort;
    if (port && payload.size() >= 8 && std::equal(payload.begin(), payload.begin() + 8, std::begin(kDownloadPrefix))) {
        // A page still being collected must reach the flash before the download takes over.
        endPage();
        downloading_ = true;
        stream_.assign(payload.begin() + 8, payload.end());
        return true;
    }
    if (port && payload.size() >= 12 && payload[0] == 0xFF && payload[1] == 0xFC) {
        // A new page header also closes the page before it, so pages can follow one another
        // without a command or read between them.
        endPage();
        pageOpen_ = true;
        // The flash address is 24 bits wide, most significant byte first, in payload bytes 9 to
        // 11. Data may follow in the same write, from byte 12.
        pageAddress_ = static_cast<std::uint32_t>(payload[9] << 16 | payload[10] << 8 | payload[11]);
        pageData(payload.subspan(12));
        return true;
    }
    // While a page is open, longer writes continue it. A single word is taken as a command
    // instead, so page data must not be sent in four-byte pieces.
    if (pageOpen_ && payload.size() != 4) {
        pageData(payload);
        return true;
    }
    if (payload.size() != 4) {
        // Writes of several words outside a download or page are kept whole, port byte included,
        // and are not split into commands.
        blockWrites_.emplace_back(bytes.begin(), bytes.end());
        return true;
    }
    // The command may depend on the flash contents, as a CRC start does, so the page is programmed
    // first.
    endPage();
    command(static_cast<std::uint32_t>(bytes[1]) << 24 | static_cast<std::uint32_t>(bytes[2]) << 16 |
            static_cast<std::uint32_t>(bytes[3]) << 8 | bytes[4]);
    return true;
}

// Answers one bus read with a 16-bit value. The two download status pairs and the flash status are
// handled here; other sub-addresses go on to readWord(). A read also closes whatever download or
// page was still collecting.
bool TevoProcessor::read(std::uint8_t address, std::span<const std::uint8_t> subAddress, std::span<std::uint8_t> out) {
    if (address != address_ || subAddress.size() != 3 || out.size() < 2) return false;
    // The stream carries no end mark that write() looks for, so the first read after it triggers
    // the parsing. This must come before the status checks below, which use its result.
    if (downloading_) endDownload();
    endPage();
    const std::uint8_t s0 = subAddress[0], s1 = subAddress[1], s2 = subAddress[2];
    const bool statusPort = s0 == 0x13 || s0 == 0x15;
    std::uint16_t value = 0;
    // The second status pair exists only after the first one reported ready. It is where a stream
    // that failed to parse shows up as a CRC error.
    if (s0 == 0x15 && s1 == 0x00 && s2 == 0xFF && secondPairPending_) {
        secondPairPending_ = false;
        value = downloadFailed_ || forcedCrcError_ == 2 ? kCrcError : 0;
    } else if (s0 == 0x13 && s1 == 0 && s2 == 0 && downloadStatusDue_) {
        downloadStatusDue_ = false;
        // A forced error of 1 fails the first pair and 2 fails the second, so a test can reach
        // both error paths of a loader.
        value = forcedCrcError_ == 1 ? kCrcError : kReady;
        secondPairPending_ = value == kReady;
    } else if (statusPort && s1 == 0xFF && (s2 == 0xF8 || s2 == 0xF9 || s2 == 0xFC || s2 == 0xFD || s2 == 0xFE)) {
        // The status of a flash block or page; 0xFF 0xFE also ends a program memory access.
        value = forcedCrcError_ != 0 && s2 != 0xFC ? kCrcError : 0;
    } else {
        // The first sub-address byte plays no part from here on.
        value = readWord(s1, s2);
    }
    // The value goes out most significant byte first, and bytes asked for beyond the second read
    // as zero.
    out[0] = static_cast<std::uint8_t>(value >> 8);
    out[1] = static_cast<std::uint8_t>(value);
    for (std::size_t k = 2; k < out.size(); ++k) out[k] = 0;
    return true;
}

// Turns the collected stream into a result. The stream is copied to lastDownload_ before parsing
// because parseDownload() reads from there, and the verdict waits in downloadFailed_ until the
// status pairs are read.
void TevoProcessor::endDownload() {
    downloading_ = false;
    ++downloads_;
    lastDownload_ = stream_;
    stream_.clear();
    downloadFailed_ = !parseDownload();
    downloadStatusDue_ = true;
}

// Walks the stream's records: image blocks (whose plain program words are loaded) and module
// records. False for a stream that ends inside a record or holds anything else.
bool TevoProcessor::parseDownload() {
    const std::vector<std::uint8_t>& s = lastDownload_;
    auto be32 = [&s](std::size_t at) {
        return static_cast<std::uint32_t>(s[at]) << 24 | static_cast<std::uint32_t>(s[at + 1]) << 16 |
               static_cast<std::uint32_t>(s[at + 2]) << 8 | s[at + 3];
    };
    // An empty stream is a failed download, although the loop below would find nothing wrong with
    // it.
    if (s.empty()) return false;
    std::size_t pos = 0;
    while (pos < s.size()) {
        // Each record starts with a 12-byte header whose last four bytes give the size of the data
        // behind it. Checking for the whole header first keeps the reads below inside the stream.
        if (s.size() - pos < 12) return false;
        const bool block = s[pos] == 0x54 && s[pos + 1] == 0x45;
        if (block && (s[pos + 2] != 0x56 || s[pos + 3] != 0x4F)) return false;
        if (!block && !(s[pos] == 0xFF && s[pos + 1] == 0xF4)) return false;
        const std::uint64_t size = be32(pos + 8);
        pos += 12;
        // Comparing with the bytes left, rather than adding the size to pos, means a huge size
        // cannot wrap around and pass.
        if (s.size() - pos < size) return false;
        // A plain block begins with three words: the marker, a zero and the load address. A size
        // of 20 therefore leaves 8 bytes, which are two program words at pram and pram + 4.
        if (block && size >= 12 && be32(pos) == kPlainStart) {
            if (be32(pos + 4) != 0 || (size - 12) % 4 != 0) return false;
            const std::uint32_t pram = be32(pos + 8);
            for (std::size_t k = 0; k < (size - 12) / 4; ++k)
                downloaded_[pram + static_cast<std::uint32_t>(4 * k)] = be32(pos + 12 + 4 * k);
        }
        // Blocks that are not plain count too, although their words are not loaded. Module records
        // do not count.
        if (block) ++downloadedBlocks_;
        pos += static_cast<std::size_t>(size);
    }
    return true;
}

// Bytes are only gathered here. The exchange of halves waits for endPage(), since one write may
// end in the middle of an 8-byte group.
void TevoProcessor::pageData(std::span<const std::uint8_t> data) {
    pageBytes_.insert(pageBytes_.end(), data.begin(), data.end());
}

// The page's 8-byte groups came with their halves exchanged.
void TevoProcessor::endPage() {
    // Callers use this freely before other work, so without an open page it must do nothing.
    if (!pageOpen_) return;
    pageOpen_ = false;
    // Bytes 0 1 2 3 4 5 6 7 become 4 5 6 7 0 1 2 3. A tail shorter than eight bytes keeps its
    // order.
    for (std::size_t k = 0; k + 8 <= pageBytes_.size(); k += 8)
        std::swap_ranges(pageBytes_.begin() + static_cast<long>(k), pageBytes_.begin() + static_cast<long>(k + 4),
                         pageBytes_.begin() + static_cast<long>(k + 4));
    flash_.program(pageAddress_, pageBytes_);
    // The next page appends to this buffer, so it has to start empty.
    pageBytes_.clear();
    ++pagesProgrammed_;
}

// An address no download has loaded gives 0, the same as a loaded zero word.
std::uint32_t TevoProcessor::downloadedWord(std::uint32_t address) const {
    const auto found = downloaded_.find(address);
    return found == downloaded_.end() ? 0 : found->second;
}

// Computes the whole CRC at once from the start and length registers and stores the result. Only
// the ready bit is held back, for crcReadyPolls_ reads of the control register.
void TevoProcessor::startCrc() {
    const auto cell = [this](std::uint16_t at) {
        return static_cast<std::uint32_t>(reg(kInfoModule, 1, at).value_or(0));
    };
    // Each 32-bit value is split over two registers: a high half of 0x0001 with a low half of
    // 0x0000 is 65536.
    const std::uint32_t start = cell(kCrcStartHigh) << 16 | cell(kCrcStartLow);
    const std::uint32_t length = cell(kCrcLengthHigh) << 16 | cell(kCrcLengthLow);
    // A 16-bit CRC with polynomial 0x1021, most significant bit first, starting from 0 and with no
    // final inversion. A length of 0 leaves the result 0.
    std::uint16_t crc = 0;
    for (std::uint32_t k = 0; k < length; ++k) {
        crc = static_cast<std::uint16_t>(crc ^ flash_.byte(start + k) << 8);
        for (int bit = 0; bit < 8; ++bit) crc = static_cast<std::uint16_t>(crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1);
    }
    instances_[{kInfoModule, 1}].registers[kCrcResult] = crc;
    crcBusyLeft_ = crcReadyPolls_;
    ++crcRuns_;
}

// Takes one command word. If an earlier word announced a sequence, this word is its next piece and
// is not looked at as an opcode; otherwise its top byte picks the kind of command.
void TevoProcessor::command(std::uint32_t word) {
    const auto b0 = static_cast<std::uint8_t>(word >> 24);
    const auto b1 = static_cast<std::uint8_t>(word >> 16);
    const auto b2 = static_cast<std::uint8_t>(word >> 8);
    const auto b3 = static_cast<std::uint8_t>(word);
    const auto low = static_cast<std::uint16_t>(word);
    const Pending pending = pending_;
    // Cleared before the switch, so a sequence ends by default and a step that expects another
    // word must set it again.
    pending_ = Pending::None;
    switch (pending) {
        case Pending::CreateModule:
            // The module id sits in the middle two bytes and the instance in the last; the top
            // byte is ignored.
            pendingModule_ = static_cast<std::uint16_t>(b1 << 8 | b2);
            pendingInstance_ = b3;
            pending_ = Pending::CreateParameter;
            return;
        case Pending::CreateParameter: createInstance(pendingModule_, pendingInstance_, word); return;
        case Pending::RemoveModule: removeInstance(static_cast<std::uint16_t>(b1 << 8 | b2), b3); return;
        case Pending::Write32Low:
            // A 32-bit parameter keeps its low half at its own address, the high half above it.
            storeRegister(pendingAddress_, low);
            storeRegister(static_cast<std::uint16_t>(pendingAddress_ + 2), pendingHigh_);
            return;
        case Pending::MaskedData: {
            const auto mask = static_cast<std::uint16_t>(word >> 16);
            const std::uint16_t old = reg(selectedModule_, selectedInstance_, pendingAddress_).value_or(0);
            // The data is lined up with the lowest bit of the mask. With old 0x1234, mask 0x00F0
            // and data 5 the shift is 4 and the result 0x1254. A mask of 0 writes the old value
            // back.
            const int shift = mask ? std::countr_zero(mask) : 0;
            storeRegister(pendingAddress_, static_cast<std::uint16_t>((old & ~mask) | ((low << shift) & mask)));
            return;
        }
        case Pending::MemoryWriteHigh:
            // The announcement gave the low half of the address and this word brings the high half
            // with the upper data half. The words 0xFFFF020C, 0x000C1234 and 0x00005678 store
            // 0x12345678 at 0x000C020C.
            memoryAddress_ = (memoryAddress_ & 0xFFFF) | (word & 0xFFFF0000u);
            pendingHigh_ = low;
            pending_ = Pending::MemoryWriteLow;
            // The announcement also prepared for a read. Now that a write has followed, the next
            // read must be an ordinary one.
            readMode_ = ReadMode::Register;
            return;
        case Pending::MemoryWriteLow:
            memory32_[memoryAddress_] = static_cast<std::uint32_t>(pendingHigh_) << 16 | low;
            return;
        case Pending::IhbAddress:
            // For a write this word is the complete address and replaces the half from the
            // announcement, which matters only to a read.
            ihbAddress_ = word;
            pending_ = Pending::IhbValue;
            readMode_ = ReadMode::Register;
            return;
        case Pending::IhbValue: storeIhb(ihbAddress_, word); return;
        case Pending::PortFirst:
            // Which of the two is word 0 depends on the firmware build, and portWords() settles
            // that once both are here.
            pendingWord_ = word;
            pending_ = Pending::PortSecond;
            return;
        case Pending::PortSecond: portWords(pendingPort_, pendingWord_, word); return;
        // The mode word is dropped; the address follows in the next one.
        case Pending::ProgramMode: pending_ = Pending::ProgramAddress; return;
        case Pending::ProgramAddress:
            programAddress_ = word;
            pending_ = Pending::ProgramHigh;
            return;
        case Pending::ProgramHigh:
            programHigh_ = word;
            pending_ = Pending::ProgramLow;
            return;
        case Pending::ProgramLow:
            // Program words are 64 bits wide and arrive upper half first.
            program_[programAddress_] = static_cast<std::uint64_t>(programHigh_) << 32 | word;
            return;
        case Pending::JumpAddress:
            jumpAddress_ = word;
            pending_ = Pending::JumpGuard;
            return;
        case Pending::JumpGuard:
            // A wrong guard does not stop the sequence. The third word is still taken as part of
            // it and the verdict falls there, so it cannot be mistaken for a new command.
            jumpGuarded_ = word == kJumpGuard;
            pending_ = Pending::JumpAgain;
            return;
        case Pending::JumpAgain:
            // The jump counts only if the guard matched and the address came twice the same.
            // Otherwise the last word is logged under 'j'.
            if (jumpGuarded_ && word == jumpAddress_) jumps_.push_back(word);
            else
                unhandled_.push_back(hexText('j', {b0, b1, b2, b3}));
            return;
        case Pending::None: break;
    }
    if (b0 == 0xFE) {
        // The selection stays until the next such word and applies to register writes and reads
        // alike. 0xFE001101 selects module 0x0011, instance 1. It is not checked here; writes to
        // an absent instance end in strayWrites_.
        selectedModule_ = static_cast<std::uint16_t>(b1 << 8 | b2);
        selectedInstance_ = b3;
    } else if (b0 < 0x80) {
        registerWord(b0, b1, low);
    } else if (b0 == 0xFF) {
        extendedWord(b1, b2, b3);
    } else {
        unhandled_.push_back(hexText('w', {b0, b1, b2, b3}));
    }
}

// Bits 5 and 6 of the top byte choose the access: 16-bit, 32-bit, single byte or masked. The other
// five bits and the second byte form a 13-bit register address.
void TevoProcessor::registerWord(std::uint8_t b0, std::uint8_t b1, std::uint16_t data) {
    const auto address = static_cast<std::uint16_t>((b0 & 0x1F) << 8 | b1);
    switch (b0 & 0x60) {
        case 0x00: storeRegister(address, data); return;
        case 0x20:
            pendingAddress_ = address;
            // A 32-bit write sends its upper half in this word; both halves are stored when the
            // lower one arrives.
            pendingHigh_ = data;
            pending_ = Pending::Write32Low;
            return;
        case 0x40: {
            // Registers are kept as 16-bit cells at even addresses, so a byte write merges into
            // its cell. With 0x1234 at 0x18, writing 0xAB to 0x19 gives 0xAB34.
            const auto cell = static_cast<std::uint16_t>(address & ~1u);
            const std::uint16_t old = reg(selectedModule_, selectedInstance_, cell).value_or(0);
            const std::uint16_t merged = (address & 1) ? static_cast<std::uint16_t>((old & 0x00FF) | (data & 0xFF) << 8)
                                                       : static_cast<std::uint16_t>((old & 0xFF00) | (data & 0xFF));
            storeRegister(cell, merged);
            return;
        }
        default:
            // The data half is not used. The next word carries mask and value, or a read follows
            // instead and gives the mask in its sub-address.
            pendingAddress_ = address;
            pending_ = Pending::MaskedData;
            return;
    }
}

// Handles the words that start with 0xFF. Most only remember an address and set what the next
// words or reads mean.
void TevoProcessor::extendedWord(std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
    switch (b1) {
        case 0xFF:
            memoryAddress_ = static_cast<std::uint32_t>(b2 << 8 | b3);
            // It is not yet known whether a write or a read will follow, so both are prepared. A
            // further word resets readMode_, and a read clears pending_.
            pending_ = Pending::MemoryWriteHigh;
            readMode_ = ReadMode::MemoryHigh;
            return;
        case 0xF6:
            ihbAddress_ = static_cast<std::uint32_t>(b2 << 8 | b3);
            pending_ = Pending::IhbAddress;
            readMode_ = ReadMode::IhbHigh;
            return;
        case 0xEC: pending_ = Pending::CreateModule; return;
        case 0xEB: pending_ = Pending::RemoveModule; return;
        case 0xFB:
            pendingPort_ = b3;
            pending_ = Pending::PortFirst;
            return;
        case 0xFE: pending_ = Pending::ProgramMode; return;
        case 0xF3:
            // Only the low half of the address is known yet; the first of the four reads supplies
            // the upper half.
            programAddress_ = static_cast<std::uint32_t>(b2 << 8 | b3);
            readMode_ = ReadMode::Program3;
            return;
        case 0xF5: pending_ = Pending::JumpAddress; return;
        case 0xF1:
            if (build_ < kDirectFlashReadBuild) break;
            flashReadLow_ = static_cast<std::uint16_t>(b2 << 8 | b3);
            readMode_ = ReadMode::FlashData;
            return;
        default: break;
    }
    // Unknown commands are logged with the leading 0xFF put back, so the entry shows the full
    // word.
    unhandled_.push_back(hexText('w', {0xFF, b1, b2, b3}));
}

// Command writes come through here so that the SPI control register acts when written.
// setIhbRegister() stores without that effect.
void TevoProcessor::storeIhb(std::uint32_t address, std::uint32_t value) {
    ihb_[address] = value;
    if (address == kSpiControl) spiControl(value);
}

void TevoProcessor::portWords(std::uint8_t number, std::uint32_t first, std::uint32_t second) {
    // Newer firmware takes word 1 first, older firmware word 0. From here on the words are in a
    // fixed order.
    const std::uint32_t word0 = newerOrder() ? second : first;
    const std::uint32_t word1 = newerOrder() ? first : second;
    if (number == kSpiDataPort) {
        // Word 0 goes out first, least significant byte first.
        const std::uint64_t bits = static_cast<std::uint64_t>(word1) << 32 | word0;
        for (int k = 0; k < 8; ++k) spiOut_.push_back(static_cast<std::uint8_t>(bits >> (8 * k)));
        return;
    }
    // The write is counted and then also stored like one to an ordinary port.
    if (number == kPatchPort) ++patches_;
    if (number == kSpiBytePort) {
        if (flash_.selected()) flash_.exchange(static_cast<std::uint8_t>(word0));
        return;
    }
    ports_[number] = {word0, word1};
}

// Runs one SPI transfer as soon as the control word is written. Bytes to send must therefore
// already be queued through the data port.
void TevoProcessor::spiControl(std::uint32_t value) {
    if (!(value & kSpiSelect)) {
        // Releasing the chip ends its command, and bytes still queued must not leak into the next
        // one.
        flash_.deselect();
        spiOut_.clear();
        return;
    }
    // A flash command may span several control words, so a chip already selected is left as it is.
    if (!flash_.selected()) flash_.select();
    // For 0x80110000 the count is 8 and bit 16 is set, so eight bytes are received.
    const std::uint32_t count = (value & ~kSpiSelect) >> 17;
    for (std::uint32_t k = 0; k < count; ++k) {
        if (value & kSpiShiftIn) {
            // Each byte enters at the top and pushes the others down. After eight bytes the first
            // one received is the lowest; after fewer, the new ones fill the upper end only.
            spiIn_ = spiIn_ >> 8 | static_cast<std::uint64_t>(flash_.exchange(0xFF)) << 56;
        } else {
            // When the queue runs out, the remaining bytes go out as 0xFF.
            const std::uint8_t out = spiOut_.empty() ? 0xFF : spiOut_.front();
            if (!spiOut_.empty()) spiOut_.erase(spiOut_.begin());
            flash_.exchange(out);
        }
    }
}

// Reads run in the opposite word order to writes: newer firmware gives word 0 first, older
// firmware word 1.
std::uint16_t TevoProcessor::readPortHalf(std::uint8_t number, bool second, bool high) const {
    const auto [word0, word1] = port(number);
    const bool wantWord1 = newerOrder() ? second : !second;
    const std::uint32_t word = wantWord1 ? word1 : word0;
    return static_cast<std::uint16_t>(high ? word >> 16 : word);
}

std::uint16_t TevoProcessor::readProgramHalf(int index) const {
    return static_cast<std::uint16_t>(programWord(programAddress_) >> (16 * index));
}

// Produces the value of one 16-bit read. A read that completes an announced command comes first,
// then the next step of a longer read in readMode_, and last the plain register reads with their
// special sub-addresses.
std::uint16_t TevoProcessor::readWord(std::uint8_t s1, std::uint8_t s2) {
    // A read after an address command reads that address instead of taking a further word.
    if (pending_ == Pending::MemoryWriteHigh || pending_ == Pending::IhbAddress) pending_ = Pending::None;
    if (pending_ == Pending::MaskedData) {
        // A masked window read: the announcement, then a read of the register named by the mask.
        pending_ = Pending::None;
        const auto mask = static_cast<std::uint16_t>(s1 << 8 | s2);
        const std::uint16_t cell = reg(selectedModule_, selectedInstance_, pendingAddress_).value_or(0);
        // The field is moved down to bit 0: a cell of 0x1254 with mask 0x00F0 reads as 5.
        return static_cast<std::uint16_t>((cell & mask) >> (mask ? std::countr_zero(mask) : 0));
    }
    switch (readMode_) {
        case ReadMode::MemoryHigh:
            // The first read completes the address through its sub-address and returns the upper
            // half. The second ignores its sub-address and returns the lower half.
            memoryAddress_ = (memoryAddress_ & 0xFFFF) | static_cast<std::uint32_t>(s1 << 8 | s2) << 16;
            readMode_ = ReadMode::MemoryLow;
            return static_cast<std::uint16_t>(memoryWord(memoryAddress_) >> 16);
        case ReadMode::MemoryLow:
            readMode_ = ReadMode::Register;
            return static_cast<std::uint16_t>(memoryWord(memoryAddress_));
        case ReadMode::IhbHigh:
            ihbAddress_ = (ihbAddress_ & 0xFFFF) | static_cast<std::uint32_t>(s1 << 8 | s2) << 16;
            readMode_ = ReadMode::IhbLow;
            return static_cast<std::uint16_t>(ihbRegister(ihbAddress_) >> 16);
        case ReadMode::IhbLow:
            readMode_ = ReadMode::Register;
            return static_cast<std::uint16_t>(ihbRegister(ihbAddress_));
        case ReadMode::PortFirstHigh:
            // A port is read in four steps, upper half first within each word. The port number is
            // taken from the sub-address at the start of each word.
            readPort_ = s2;
            readMode_ = ReadMode::PortFirstLow;
            return readPortHalf(readPort_, false, true);
        case ReadMode::PortFirstLow: readMode_ = ReadMode::PortSecondHigh; return readPortHalf(readPort_, false, false);
        case ReadMode::PortSecondHigh:
            readPort_ = s2;
            readMode_ = ReadMode::PortSecondLow;
            return readPortHalf(readPort_, true, true);
        case ReadMode::PortSecondLow: readMode_ = ReadMode::Register; return readPortHalf(readPort_, true, false);
        case ReadMode::Program3:
            programAddress_ = (programAddress_ & 0xFFFF) | static_cast<std::uint32_t>(s1 << 8 | s2) << 16;
            readMode_ = ReadMode::Program2;
            return readProgramHalf(3);
        case ReadMode::Program2: readMode_ = ReadMode::Program1; return readProgramHalf(2);
        case ReadMode::Program1: readMode_ = ReadMode::Program0; return readProgramHalf(1);
        case ReadMode::Program0: readMode_ = ReadMode::Register; return readProgramHalf(0);
        case ReadMode::FlashData: {
            readMode_ = ReadMode::Register;
            // The command gave the lower address half and this sub-address gives the upper one.
            // Two neighbouring flash bytes come back in one read, the first in the high byte.
            const std::uint32_t at = static_cast<std::uint32_t>(s1 << 8 | s2) << 16 | flashReadLow_;
            // Nothing answers beyond the chip: those addresses read as erased.
            auto byte = [this](std::uint32_t a) { return a < flash_.size() ? flash_.byte(a) : std::uint8_t{0xFF}; };
            return static_cast<std::uint16_t>(byte(at) << 8 | byte(at + 1));
        }
        case ReadMode::Register: break;
    }
    if (s1 == 0xFF && s2 == 0xFB) {
        // This read only opens the port access and returns 0; the data comes with the four reads
        // after it.
        readMode_ = ReadMode::PortFirstHigh;
        return 0;
    }
    if (s1 == 0xFF && s2 == 0xFE) return 0;  // ends a program memory access
    // The read before this one named a register with the masked flags, so this sub-address is the
    // mask rather than an address.
    if (maskedReadAddress_) {
        const auto mask = static_cast<std::uint16_t>(s1 << 8 | s2);
        const std::uint16_t cell = reg(selectedModule_, selectedInstance_, *maskedReadAddress_).value_or(0);
        maskedReadAddress_.reset();
        return static_cast<std::uint16_t>((cell & mask) >> (mask ? std::countr_zero(mask) : 0));
    }
    if (s1 == 0xFE && s2 == 0x00) {
        // The selection reads back in two steps: the module now, the instance with the next read
        // of sub-address 0, 0.
        nextHalf_ = selectedInstance_;
        return selectedModule_;
    }
    // While a second half is waiting, sub-address 0, 0 fetches it rather than register 0.
    if (s1 == 0 && s2 == 0 && nextHalf_) {
        const std::uint16_t half = *nextHalf_;
        nextHalf_.reset();
        return half;
    }
    if (s1 >= 0x80) {
        unhandled_.push_back(hexText('r', {s1, s2}));
        return 0;
    }
    const auto address = static_cast<std::uint16_t>((s1 & 0x1F) << 8 | s2);
    const std::uint8_t flags = s1 & 0x60;
    // The ready status is worked out at each read, not taken from the register cells, so that it
    // can count down the busy time.
    if (flags == 0 && address == kStatusRegister && selectedModule_ == kStatusModule &&
        selectedInstance_ == kStatusInstance)
        return statusWord();
    if (flags == 0 && address == kCrcControl && selectedModule_ == kInfoModule && selectedInstance_ == 1) {
        // With two polls configured, the first two reads give 0 and the third gives the ready bit.
        if (crcBusyLeft_ > 0) {
            --crcBusyLeft_;
            return 0;
        }
        return kCrcReady;
    }
    auto cell = [this](std::uint16_t at) { return reg(selectedModule_, selectedInstance_, at).value_or(0); };
    switch (flags) {
        case 0x00: return cell(address);
        // A 32-bit read returns the upper half, which lives two addresses higher, and leaves the
        // lower half for the following 0, 0 read.
        case 0x20: nextHalf_ = cell(address); return cell(static_cast<std::uint16_t>(address + 2));
        case 0x40: {
            const std::uint16_t word = cell(static_cast<std::uint16_t>(address & ~1u));
            return (address & 1) ? static_cast<std::uint16_t>(word >> 8) : static_cast<std::uint16_t>(word & 0xFF);
        }
        // The whole cell is returned now, and the address is remembered so that the next read can
        // apply a mask.
        default: maskedReadAddress_ = address; return cell(address);
    }
}

// Reads are counted even while busy, so a test can see how often the status was polled. With a
// delay of 2 the results are 0, 0 and then the status.
std::uint16_t TevoProcessor::statusWord() {
    ++statusReads_;
    if (neverReady_) return 0;
    if (busyReads_ > 0) {
        --busyReads_;
        return 0;
    }
    return status_;
}

TevoProcessor::Instance* TevoProcessor::selected() {
    const auto found = instances_.find({selectedModule_, selectedInstance_});
    return found == instances_.end() ? nullptr : &found->second;
}

// Register writes made by commands end here, so this is where they are logged and take effect.
// setReg() goes around it, leaving no log entry and starting no CRC.
void TevoProcessor::storeRegister(std::uint16_t address, std::uint16_t value) {
    const RegisterWrite write{selectedModule_, selectedInstance_, address, value};
    Instance* instance = selected();
    if (!instance) {
        strayWrites_.push_back(write);
        return;
    }
    instance->registers[address] = value;
    registerWrites_.push_back(write);
    // Bit 0 of the control register starts the CRC, which reads start and length at once. Both
    // must have been written before.
    if (selectedModule_ == kInfoModule && selectedInstance_ == 1 && address == kCrcControl && (value & 1)) startCrc();
}

// Built-in instances do not count, as they hold none of the accounted memory.
std::uint32_t TevoProcessor::instanceCount(std::uint16_t moduleId) const {
    std::uint32_t used = 0;
    for (const auto& [key, instance] : instances_)
        if (key.first == moduleId && !instance.builtIn) ++used;
    return used;
}

// Checks the request against the catalogue, the instances present and the memory left. It changes
// nothing on failure, but the outcome goes to the status register either way.
void TevoProcessor::createInstance(std::uint16_t moduleId, std::uint8_t instance, std::uint32_t parameter) {
    const CatalogueModule* module = known(moduleId);
    std::uint16_t errors = 0;
    if (!module) {
        errors = kModuleUnavailable;
    } else if (instance == 0 || instance > module->maxInstances || instances_.count({moduleId, instance})) {
        errors = kInstanceUnavailable;
    } else {
        // A module's code is shared by its instances, so only the first one pays for it.
        const std::uint32_t code = instanceCount(moduleId) == 0 ? module->codeMemory : 0;
        const std::uint32_t total = code + module->instanceMemory;
        // Two checks tell the errors apart. With 120 bytes free, 100 of code and 50 per instance,
        // the code fits but the total of 150 does not, giving kInstanceNoMemory. Without a set
        // limit neither check applies.
        if (memory_ && memoryUsed_ + code > *memory_) {
            errors = kModuleNoMemory;
        } else if (memory_ && memoryUsed_ + total > *memory_) {
            errors = kInstanceNoMemory;
        } else {
            memoryUsed_ += total;
            Instance& made = instances_[{moduleId, instance}];
            made.parameter = parameter;
            made.inputs = module->inputs;
            made.outputs = module->outputs;
            // The creation parameter reads back as the instance's 32-bit parameter 0x10.
            made.registers[kParameterRegister] = static_cast<std::uint16_t>(parameter);
            made.registers[kParameterRegister + 2] = static_cast<std::uint16_t>(parameter >> 16);
        }
    }
    finishCommand(errors);
}

void TevoProcessor::removeInstance(std::uint16_t moduleId, std::uint8_t instance) {
    // Module 0xFFFF with instance 0 stands for everything: all instances but the built-in ones go,
    // and the memory count returns to 0.
    if (moduleId == 0xFFFF && instance == 0) {
        std::erase_if(instances_, [](const auto& entry) { return !entry.second.builtIn; });
        memoryUsed_ = 0;
        finishCommand(0);
        return;
    }
    const CatalogueModule* module = known(moduleId);
    std::uint16_t errors = 0;
    if (!module) {
        errors = kModuleUnavailable;
    } else if (!instances_.count({moduleId, instance})) {
        errors = kInstanceUnavailable;
    } else {
        instances_.erase({moduleId, instance});
        // Counted after the erase, so removing a module's last instance also gives back its code.
        const std::uint32_t code = instanceCount(moduleId) == 0 ? module->codeMemory : 0;
        // Instances placed by addInstance() were not charged, so giving their memory back could
        // exceed what is in use. The limit keeps the unsigned count from wrapping.
        memoryUsed_ -= std::min(memoryUsed_, code + module->instanceMemory);
    }
    finishCommand(errors);
}

// Returns nullptr for an unknown module unless any module is allowed. In that case the pointer
// leads to one shared entry that the next such call overwrites, so it must not be kept.
const CatalogueModule* TevoProcessor::known(std::uint16_t moduleId) const {
    const auto found = catalogue_.find(moduleId);
    if (found != catalogue_.end()) return &found->second;
    if (!anyModule_) return nullptr;
    anyModuleEntry_ = CatalogueModule{};
    anyModuleEntry_.id = moduleId;
    return &anyModuleEntry_;
}

// Puts an instance in place directly, without the catalogue, the memory accounting or the status.
// If it already exists, its other registers stay as they were.
void TevoProcessor::addInstance(std::uint16_t moduleId, std::uint8_t instance, std::uint8_t inputs,
                                std::uint8_t outputs, std::uint32_t parameter) {
    Instance& made = instances_[{moduleId, instance}];
    made.parameter = parameter;
    made.inputs = inputs;
    made.outputs = outputs;
    made.registers[kParameterRegister] = static_cast<std::uint16_t>(parameter);
    made.registers[kParameterRegister + 2] = static_cast<std::uint16_t>(parameter >> 16);
}

// Names shorter than eight characters are filled with blanks, and characters after the eighth are
// ignored. For "A440SIM2" the first word is 0x3441.
void TevoProcessor::setDeviceInfo(const std::string& characters, std::uint32_t version) {
    auto character = [&characters](std::size_t k) {
        return k < characters.size() ? static_cast<std::uint8_t>(characters[k]) : std::uint8_t{' '};
    };
    // Words 12 to 15 hold two characters each, the first in the low byte.
    for (std::size_t word = 0; word < 4; ++word)
        setReg(kInfoModule, 1, static_cast<std::uint16_t>(kInfoNameRegister + 2 * word),
               static_cast<std::uint16_t>(character(2 * word) | character(2 * word + 1) << 8));
    // The version is stored low half first: 0x01020005 puts 0x0005 here and 0x0102 in the next
    // register.
    setReg(kInfoModule, 1, kInfoVersionRegister, static_cast<std::uint16_t>(version));
    setReg(kInfoModule, 1, kInfoVersionRegister + 2, static_cast<std::uint16_t>(version >> 16));
}

// The chain as the firmware keeps it: one 16-byte module block per module (descending module
// ids), then the 12-byte instance records of every module (ascending instance numbers).
std::uint32_t TevoProcessor::chainWord(std::uint32_t address) const {
    // The chain is not stored but laid out anew for each word read, so it follows the instances
    // present. Addresses below it or not on a word boundary read as 0.
    if (address < kChainBase || (address - kChainBase) % 4 != 0) return 0;
    std::vector<std::pair<std::uint16_t, std::vector<std::pair<std::uint8_t, const Instance*>>>> modules;
    // Walking the map backwards gives descending module ids with equal ids side by side. Inserting
    // at the front turns each module's instances back to ascending order.
    for (auto it = instances_.rbegin(); it != instances_.rend(); ++it) {
        if (modules.empty() || modules.back().first != it->first.first) modules.push_back({it->first.first, {}});
        modules.back().second.insert(modules.back().second.begin(), {it->first.second, &it->second});
    }
    // The records start behind the last block, so the number of modules must be known first. With
    // two modules they begin 32 bytes after kChainBase.
    const std::uint32_t recordBase = kChainBase + static_cast<std::uint32_t>(16 * modules.size());
    std::uint32_t record = recordBase;
    for (std::size_t m = 0; m < modules.size(); ++m) {
        const std::uint32_t block = kChainBase + static_cast<std::uint32_t>(16 * m);
        const auto& [moduleId, list] = modules[m];
        const std::uint32_t first = record;
        for (std::size_t k = 0; k < list.size(); ++k, record += 12) {
            if (address < record || address >= record + 12) continue;
            const Instance& instance = *list[k].second;
            switch (address - record) {
                // A link holds the address of the next record, and 0 ends the module's list.
                case 0: return k + 1 < list.size() ? record + 12 : 0;
                case 8:
                    // Instance 1 with 2 inputs and 3 outputs packs to 0x00030201.
                    return static_cast<std::uint32_t>(list[k].first | instance.inputs << 8 | instance.outputs << 16);
                default: return 0;
            }
        }
        // Tested after the record loop, because record has to move past this module's instances
        // before the next module is looked at.
        if (address < block || address >= block + 16) continue;
        switch (address - block) {
            case 0: return m + 1 < modules.size() ? block + 16 : 0;
            case 4: return first;
            case 8: return moduleId;
            default:
                // The RSMX modules run on the processor they belong to; every other one on the first.
                return moduleId >= 0x25 && moduleId <= 0x27 ? moduleId - 0x25u : 0u;
        }
    }
    return 0;
}

// Sets what the status register will show and starts the busy period again. A forced status
// replaces the whole word, ready bit and errors included.
void TevoProcessor::finishCommand(std::uint16_t errors) {
    status_ = forcedStatus_ ? *forcedStatus_ : static_cast<std::uint16_t>(kReady | errors);
    busyReads_ = readyDelay_;
}

void TevoProcessor::addModule(const CatalogueModule& known) { catalogue_[known.id] = known; }

void TevoProcessor::setMemory(std::uint32_t bytes) { memory_ = bytes; }

// The delay is picked up when the next create or remove command finishes; one already counting is
// not changed.
void TevoProcessor::setReadyDelay(unsigned statusReads) { readyDelay_ = statusReads; }

void TevoProcessor::setNeverReady(bool never) { neverReady_ = never; }

std::vector<InstanceInfo> TevoProcessor::instances() const {
    std::vector<InstanceInfo> list;
    for (const auto& [key, instance] : instances_)
        if (!instance.builtIn) list.push_back(InstanceInfo{key.first, key.second, instance.parameter});
    return list;
}

// Unlike instances(), this also finds the built-in ones.
bool TevoProcessor::hasInstance(std::uint16_t moduleId, std::uint8_t instance) const {
    return instances_.count({moduleId, instance}) != 0;
}

// Tells a missing instance, which gives no value, from a register nobody has written, which gives
// 0.
std::optional<std::uint16_t> TevoProcessor::reg(std::uint16_t moduleId, std::uint8_t instance,
                                                std::uint16_t address) const {
    const auto found = instances_.find({moduleId, instance});
    if (found == instances_.end()) return std::nullopt;
    const auto cell = found->second.registers.find(address);
    if (cell == found->second.registers.end()) {
        // Unless a test put something else there, the chain start points at the chain.
        const bool chainStart =
            moduleId == kInfoModule && instance == 1 && (address == kChainRegister || address == kChainRegister + 2);
        // The chain start is split like other 32-bit parameters: low half at the register, high
        // half two addresses above.
        if (chainStart && !instances_.empty())
            return static_cast<std::uint16_t>(address == kChainRegister ? kChainBase & 0xFFFF : kChainBase >> 16);
        return std::uint16_t{0};
    }
    return cell->second;
}

// Creates the instance if it is not there yet, which the constructor and tests can use without a
// command.
void TevoProcessor::setReg(std::uint16_t moduleId, std::uint8_t instance, std::uint16_t address, std::uint16_t value) {
    instances_[{moduleId, instance}].registers[address] = value;
}

std::uint32_t TevoProcessor::memoryWord(std::uint32_t address) const {
    const auto found = memory32_.find(address);
    // A word written explicitly hides the chain word at the same address.
    return found == memory32_.end() ? chainWord(address) : found->second;
}

void TevoProcessor::setMemoryWord(std::uint32_t address, std::uint32_t value) { memory32_[address] = value; }

// The ROM build announces itself differently: its build register reads 0 and the number stands in
// the upper half of a memory word, as 0x00E00000. Both places are set each time, so switching
// builds leaves no old value behind.
void TevoProcessor::setFirmwareBuild(std::uint16_t build) {
    build_ = build;
    const bool rom = build == kRomBuild;
    setReg(kInfoModule, 1, kBuildRegister, rom ? 0 : build);
    memory32_[kBuildMemoryWord] = rom ? static_cast<std::uint32_t>(kRomBuild) << 16 : 0;
}

std::uint32_t TevoProcessor::ihbRegister(std::uint32_t address) const {
    const auto found = ihb_.find(address);
    return found == ihb_.end() ? 0 : found->second;
}

void TevoProcessor::setIhbRegister(std::uint32_t address, std::uint32_t value) { ihb_[address] = value; }

std::uint64_t TevoProcessor::programWord(std::uint32_t address) const {
    const auto found = program_.find(address);
    return found == program_.end() ? 0 : found->second;
}

void TevoProcessor::setProgramWord(std::uint32_t address, std::uint64_t value) { program_[address] = value; }

std::pair<std::uint32_t, std::uint32_t> TevoProcessor::port(std::uint8_t number) const {
    // The SPI data port has no stored words; it shows what the engine shifted in, lower half as
    // word 0.
    if (number == kSpiDataPort) return {static_cast<std::uint32_t>(spiIn_), static_cast<std::uint32_t>(spiIn_ >> 32)};
    const auto found = ports_.find(number);
    return found == ports_.end() ? std::pair<std::uint32_t, std::uint32_t>{0, 0} : found->second;
}

// Takes the words in their fixed order, whatever the firmware build, unlike a port write by
// command.
void TevoProcessor::setPort(std::uint8_t number, std::uint32_t word0, std::uint32_t word1) {
    ports_[number] = {word0, word1};
}

}  // namespace tevosim
