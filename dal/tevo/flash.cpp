// The serial flash behind the processor: chip and sector erase, reads into flash files, the three
// programming procedures with their verification, the patch command, the processor's CRC engine,
// and the download and flash access items that run them.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dal/tevo/downloads.h"
#include "dal/tevo/engines.h"
#include "dal/tevo/spi_engine.h"
#include "dal/tevo/transfers.h"
#include "kolv/error_codes.h"
#include "kolv/host_interface.h"
#include "platform/win/paths.h"
#include "tools/image/crc16.h"

namespace tevo {

namespace {

// The polls are a second apart, so a chip erase gets about 128 seconds, the limit that
// eraseFlashChip shows in its progress box.
constexpr int kChipErasePolls = 128;
// At 100 ms a poll this gives a sector erase the 8 seconds shown in its progress box.
constexpr int kSectorErasePolls = 80;
// A page program has to stay within one 256-byte page, so the programming procedures open a new
// page command whenever the address reaches a multiple of this.
constexpr std::uint32_t kPageSize = 256;
// The .wbin sender makes one transfer per 32 image bytes, so a full page takes eight of them.
constexpr std::uint32_t kPieceSize = 32;
// Shifting an address right by this gives its 64 KiB sector: 0x12345 lies in sector 1.
constexpr std::uint32_t kSectorBits = 16;
constexpr std::uint8_t kPatchPort = 0x3C;
// With 100 ms between polls the CRC engine is waited for about 10 seconds at most.
constexpr int kCrcPolls = 100;
constexpr std::uint8_t kCrcEngineDevice = 0x40;
constexpr char kWrittenFile[] = "flashWR.tmp";
constexpr char kReadFile[] = "flashRD.tmp";
constexpr char kTempFilesText[] = "Error opening flashWR.tmp or flashrd.tmp - Check Write Permissions!";

// The first failed code of a sequence.
struct FirstFailure {
    std::int16_t code = 0;
    // The argument is evaluated before the call, so a transfer wrapped in failed(...) still goes
    // out after an earlier one failed. Sequences built this way run to their end, and the caller
    // gets the code of the first failure.
    void operator()(std::int16_t c) {
        if (code == 0) code = c;
    }
};

// The flash files of one run in the user's private temporary folder, under a lock that keeps a
// second run (of this or another process) off them until this one ends.
class FlashFiles {
public:
    FlashFiles() = default;
    // Closing the descriptor also gives up the flock, so the lock lasts exactly as long as this
    // object. Keep the object alive until the verify has finished with both files.
    ~FlashFiles() {
        if (lock_ >= 0) ::close(lock_);
    }
    // A copy would close the same descriptor a second time and drop the lock while the other
    // object still counts on it.
    FlashFiles(const FlashFiles&) = delete;
    FlashFiles& operator=(const FlashFiles&) = delete;

    // Must return true before written() or readBack() is used, because the folder is set here. On
    // false the item's text is set, and the destructor closes the descriptor if one was opened.
    bool open(ItemRecord* item) {
        dir_ = win::tempDir();
        const std::string lockPath = win::joinPath(dir_, "flash.lock");
        // The lock file is created once and left in place; the flock on it is what counts, not its
        // existence. O_CLOEXEC keeps a started child process from inheriting the descriptor and
        // holding the lock on.
        lock_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        // LOCK_NB makes a second run fail at once instead of blocking the host. A lock file that
        // cannot be opened is reported with the same text.
        if (lock_ < 0 || ::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
            setItemText(item, "Flash files in use by another run");
            return false;
        }
        return true;
    }
    std::string written() const { return win::joinPath(dir_, kWrittenFile); }
    std::string readBack() const { return win::joinPath(dir_, kReadFile); }

    // Creates the file anew: an old file or a link in its place is removed, never followed.
    static FilePtr createFresh(const std::string& path) {
        ::unlink(path.c_str());
        // O_EXCL makes the open fail if something takes the name again between the unlink and this
        // call.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return nullptr;
        FilePtr f(::fdopen(fd, "w"));
        // fdopen takes over the descriptor only when it succeeds; after a failure it still has to
        // be closed here.
        if (!f) ::close(fd);
        return f;
    }

private:
    std::string dir_;
    int lock_ = -1;
};

// "@%6.6x 0x%2.2x 0x%2.2x 0x%2.2x 0x%2.2x\n", built by hand: programming writes one per word.
void writeFlashLine(std::FILE* f, std::uint32_t address, const std::uint8_t b[4]) {
    // A null file is accepted, so callers can program without a written file and need no check of
    // their own.
    if (!f) return;
    static const char digits[] = "0123456789abcdef";
    char line[32];
    std::size_t n = 0;
    line[n++] = '@';
    // Writes six hex digits from the highest down: 0x01A2F0 gives 0, 1, a, 2, f, 0. A complete
    // line is 1 + 6 + 4 * 5 + 1 = 28 characters, which fits the buffer.
    for (int shift = 20; shift >= 0; shift -= 4) line[n++] = digits[(address >> shift) & 0xF];
    // Six digits hold 24 bits. A larger address needs more, so fprintf writes the line and the
    // part built so far is dropped.
    if (address > 0xFFFFFF) {
        std::fprintf(f, "@%6.6x 0x%2.2x 0x%2.2x 0x%2.2x 0x%2.2x\n", address, b[0], b[1], b[2], b[3]);
        return;
    }
    for (int k = 0; k < 4; ++k) {
        line[n++] = ' ';
        line[n++] = '0';
        line[n++] = 'x';
        line[n++] = digits[b[k] >> 4];
        line[n++] = digits[b[k] & 0xF];
    }
    line[n++] = '\n';
    std::fwrite(line, 1, n, f);
}

// The first byte lands in the lowest bits: 11 22 33 44 (hex) becomes 0x44332211. Page bytes packed
// this way keep the opcode in the low byte of the first command word.
std::uint32_t littleEndian(const std::uint8_t* b) {
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// The address of a flash file line ("@%6.6x ..."); -1 when the line has none.
long lineAddress(const std::string& line) {
    // The shortest address part is the @ and six digits, hence seven characters.
    if (line.size() < 7 || line[0] != '@') return -1;
    char* end = nullptr;
    const long address = std::strtol(line.c_str() + 1, &end, 16);
    // When strtol stops where it started there was no hex digit, and its 0 must not pass for
    // address 0.
    return end == line.c_str() + 1 ? -1 : address;
}

// Compares the written file with the read-back line by line. Read-back lines from the limit on
// cover the rest of the last 8-byte group and are not compared; a line on either side without its
// counterpart is a difference.
std::int16_t compareFlashFiles(ItemRecord* item, const std::string& written, const std::string& readBack,
                               std::uint32_t limit) {
    // Both files are opened by name, so the writers must have closed theirs first or buffered
    // lines would be absent here.
    FilePtr wr(std::fopen(written.c_str(), "r"));
    FilePtr rd(std::fopen(readBack.c_str(), "r"));
    if (!wr || !rd) {
        setItemText(item, "%s", kTempFilesText);
        return kolv::ERR_DAL;
    }
    LineReader a(wr.get()), b(rd.get());
    std::string left, right;
    bool differ = false;
    while (true) {
        const bool hasLeft = a.next(left);
        bool hasRight = b.next(right);
        // The flash is read in groups of 8 bytes. With 12 bytes written, the read-back has lines
        // at 0, 4, 8 and 12; the line at 12 reaches the limit and counts as the end of the file,
        // so both sides end together.
        if (hasRight && lineAddress(right) >= static_cast<long>(limit)) hasRight = false;
        if (!hasLeft && !hasRight) break;
        // A difference is only noted here. The loop goes on while both sides have lines, so the
        // verdict comes after the last pair and a cancel can still come before it.
        if (hasLeft != hasRight || left != right) differ = true;
        if (progress(item, "Verifying Flash ...", "Please wait", "", 0)) {
            setItemText(item, "Flash Verification Cancelled by User");
            return kolv::ERR_DAL_CANCELLED;
        }
        if (!hasLeft || !hasRight) break;
    }
    if (differ) {
        setItemText(item, "FLASH Verification failed!");
        return kolv::ERR_DAL;
    }
    return 0;
}

// The write enable and erase command common to both erases; the first failed code.
std::int16_t sendErase(I2CTransferFn write, std::uint8_t device, std::uint32_t command, std::uint32_t shiftOut) {
    // Serial flash takes an erase only after a write enable sent as a command of its own, so the
    // port goes back to idle between the two. The chip erase passes SPI_OUT_1 as shiftOut for its
    // bare opcode, the sector erase SPI_OUT_4 for an opcode with three address bytes.
    FirstFailure failed;
    failed(writeSpiControl(write, SPI_IDLE, kSpiPort, device));
    failed(sendSpiCommand(write, 0, FLASH_WRITE_ENABLE, kSpiPort, device));
    failed(writeSpiControl(write, SPI_OUT_1, kSpiPort, device));
    failed(writeSpiControl(write, SPI_IDLE, kSpiPort, device));
    failed(sendSpiCommand(write, 0, command, kSpiPort, device));
    failed(writeSpiControl(write, shiftOut, kSpiPort, device));
    failed(writeSpiControl(write, SPI_IDLE, kSpiPort, device));
    failed(writeSpiRegister(write, SPI_ERASE_POLL_REGISTER, 0xFFFFFFFF, kSpiPort, device));
    return failed.code;
}

// One page program of the wlnk programming: the opcode, the address and up to seven words, in
// 8-byte groups (the last completed with 0xFF), then the shift of the real bytes.
std::int16_t sendPageProgram(I2CTransferFn write, std::uint8_t device, std::vector<std::uint8_t> bytes) {
    // The count is taken before the padding. An opcode, its address and two words are 12 bytes:
    // they are loaded as 16, but the control word below asks for 12, so the 0xFF filler is not
    // programmed.
    const std::size_t count = bytes.size();
    while (bytes.size() % 8 != 0) bytes.push_back(0xFF);
    FirstFailure failed;
    // Each 8-byte group is handed over as two words, the later four bytes as the first argument
    // and the earlier four as the second, the same places that a lone command and its zero take in
    // sendErase.
    for (std::size_t k = 0; k < bytes.size(); k += 8)
        failed(sendSpiCommand(write, littleEndian(&bytes[k + 4]), littleEndian(&bytes[k]), kSpiPort, device));
    failed(
        writeSpiControl(write, SPI_SELECT + static_cast<std::uint32_t>(count) * SPI_BYTE_COUNT_UNIT, kSpiPort, device));
    failed(writeSpiControl(write, SPI_IDLE, kSpiPort, device));
    return failed.code;
}

// The write enable and page-program opcode for the byte-command programming at the address.
std::int16_t beginBytePage(I2CTransferFn write, std::uint8_t device, std::uint32_t address) {
    // Leaves the flash selected after the address, so that data bytes can follow directly. The
    // idle at the start of the next call ends the page before it; the last page is ended by the
    // caller's setSpiSelect.
    FirstFailure failed;
    failed(writeSpiControl(write, SPI_IDLE, kSpiPort, device));
    failed(writeSpiControl(write, SPI_SELECT, kSpiPort, device));
    failed(sendSpiByte(write, FLASH_WRITE_ENABLE, kSpiPort, device));
    failed(writeSpiControl(write, SPI_IDLE, kSpiPort, device));
    failed(writeSpiControl(write, SPI_SELECT, kSpiPort, device));
    // The address goes out highest byte first: 0x012300 is sent as 01, 23, 00 after the opcode.
    for (std::uint8_t b : {static_cast<std::uint8_t>(FLASH_PAGE_PROGRAM), static_cast<std::uint8_t>(address >> 16),
                           static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)})
        failed(sendSpiByte(write, b, kSpiPort, device));
    return failed.code;
}

// Reads the flash back into the read-back file and compares it with the written one.
std::int16_t verifyByReadBack(I2CTransferFn read, I2CTransferFn write, ItemRecord* item, const FlashFiles& files,
                              std::uint32_t length) {
    if (progress(item, "Reading back FLASH ...", "Please wait", "", 0))
        setItemText(item, "Flash Reading Cancelled by User");
    // With useItem false the path, start and length come from the arguments and the read shows no
    // progress boxes. The read may go past length to fill its last group, which is why length is
    // also the limit of the comparison.
    if (readFlashToFile(read, write, item, files.readBack(), false, 0, static_cast<std::int32_t>(length)) != 0) {
        setItemText(item, "Error Reading back Flash!");
        return kolv::ERR_DAL;
    }
    return compareFlashFiles(item, files.written(), files.readBack(), length);
}

// Returns -1 when the file cannot be opened or measured. The .wbin run lets that value pass its
// length check, and the later open of the image reports the problem.
long fileLength(const std::string& path) {
    FilePtr f(std::fopen(path.c_str(), "rb"));
    if (!f || std::fseek(f.get(), 0, SEEK_END) != 0) return -1;
    return std::ftell(f.get());
}

}  // namespace

// A nonzero flag marks an erase that is one step of a programming run and keeps the bar at 1
// percent. With 0 the bar follows the time: after 64 polls it stands at 50.
std::int16_t eraseFlashChip(I2CTransferFn read, I2CTransferFn write, ItemRecord* item, int flag) {
    std::int16_t result = 0;
    const char* title = "Erasing Flash ...";
    if (progress(item, title, "Please wait", format("%ld sec of max. %ld sec", 0L, 128L), 0)) {
        setItemText(item, "Flash Erase Cancelled by User");
        result = kolv::ERR_DAL_CANCELLED;
    }
    const std::uint8_t device = itemDevice(item);
    if (const std::int16_t code = sendErase(write, device, FLASH_CHIP_ERASE, SPI_OUT_1)) return code;
    for (long s = 0; s < kChipErasePolls; ++s) {
        std::int16_t code = 0;
        // The transfer's code is checked before the status, because a failed read could otherwise
        // leave a 0 that looks like a finished erase.
        const std::uint8_t status = readFlashStatus(write, read, device, &code);
        if (code != 0) return code;
        // Any bit still set in the status means that the flash is not ready yet.
        const bool done = status == 0;
        const std::string value =
            done ? format("Flash erased in %ld sec!", s) : format("%ld sec of max. %ld sec", s, 128L);
        const int percent = flag ? 1 : done ? 100 : static_cast<int>(s * 100 / kChipErasePolls);
        // A cancel here ends the waiting, not the erase, whose command has already gone out.
        if (progress(item, title, "Please wait", value, percent)) {
            setItemText(item, "Flash Programming Cancelled by User");
            return kolv::ERR_DAL_CANCELLED;
        }
        if (done) return result;
        // The one-second pause is what lets the poll counter stand for seconds in the texts above;
        // changing it also means changing the poll limit and the texts.
        waitMilliseconds(1000);
    }
    setItemText(item, "Flash erase timed out");
    return kolv::ERR_DAL;
}

std::int16_t eraseFlashSector(I2CTransferFn read, I2CTransferFn write, ItemRecord* item, int sector) {
    std::int16_t result = 0;
    const std::string title = format("Erasing Sector %ld of Flash ...", static_cast<long>(sector));
    std::string value = format("%1.1f sec of max. %1.1f sec", 0.0, 8.0);
    if (progress(item, title.c_str(), "Please wait", value, 0)) {
        setItemText(item, "Flash Erase Cancelled by User");
        result = kolv::ERR_DAL_CANCELLED;
    }
    const std::uint8_t device = itemDevice(item);
    // The opcode sits in the low byte and the sector number in the next one, which is sent as the
    // top byte of the 24-bit address. Sector 3 gives 0x300 plus the opcode and so address
    // 0x030000. The number has to fit in 8 bits.
    const std::uint32_t command = static_cast<std::uint32_t>(sector) * 256 + FLASH_SECTOR_ERASE;
    if (const std::int16_t code = sendErase(write, device, command, SPI_OUT_4)) return code;
    for (long t = 0; t < kSectorErasePolls; ++t) {
        std::int16_t code = 0;
        const std::uint8_t status = readFlashStatus(write, read, device, &code);
        if (code != 0) return code;
        const bool done = status == 0;
        // Ten polls make a second, so poll 25 shows 2.5 sec. Once the sector is ready the last
        // value stays in the box.
        if (!done) value = format("%1.1f sec of max. %1.1f sec", static_cast<double>(t) / 10.0, 8.0);
        if (progress(item, title.c_str(), "Please wait", value, 0)) {
            setItemText(item, "Flash Programming Cancelled by User");
            return kolv::ERR_DAL_CANCELLED;
        }
        if (done) return result;
        waitMilliseconds(100);
    }
    setItemText(item, "Flash erase timed out");
    return kolv::ERR_DAL;
}

// With useItem the item supplies the path and, in fromField, the length, and the read starts at
// address 0; otherwise the arguments count. Data is read in whole groups of 8 bytes, so a length
// of 12 yields 16 bytes in four lines. A length of 0 or less yields an empty file.
std::int16_t readFlashToFile(I2CTransferFn read, I2CTransferFn write, ItemRecord* item, const std::string& fileName,
                             bool useItem, std::uint32_t address, std::int32_t length) {
    std::string path = fileName;
    if (useItem) {
        std::int16_t code = 0;
        if (!itemPath(item, path, code)) return code;
        length = static_cast<std::int32_t>(item->fromField);
        address = 0;
    }
    // The file is written beside its place and put there only when the read succeeded.
    std::string partial = path + ".XXXXXX";
    // mkstemp puts the chosen name into partial itself, so the later rename and unlink use the
    // real one. Being in the target's folder, the file can be renamed into place without crossing
    // file systems.
    const int fd = path.empty() ? -1 : ::mkstemp(partial.data());
    FilePtr out(fd >= 0 ? ::fdopen(fd, "w") : nullptr);
    if (!out) {
        if (fd >= 0) {
            ::close(fd);
            ::unlink(partial.c_str());
        }
        setItemText(item, "Error: Could not open file for Writing!");
        return kolv::ERR_DAL;
    }
    // Every error exit after the file is open goes through here: the stream is closed, the partial
    // file removed, and an existing target stays as it was.
    auto fail = [&](std::int16_t code) {
        out.reset();
        ::unlink(partial.c_str());
        return code;
    };
    bool cancelled = false;
    if (useItem && progress(item, "Reading Flash", "Please wait", format("%d Bytes read", 0), 0)) {
        setItemText(item, "Flash Reading Cancelled by User");
        cancelled = true;
    }
    const std::uint8_t device = itemDevice(item);
    DeviceLink link(read, write, nullptr, device);
    // The 64-bit offset can step past the largest 32-bit length without overflowing, and so can
    // the offset * 100 of the progress value.
    for (std::int64_t offset = 0; offset < length; offset += 8) {
        std::uint32_t at = address + static_cast<std::uint32_t>(offset);
        std::uint8_t group[8];
        // Firmware before this build is read through the SPI engine's registers, 8 bytes per
        // command; later builds take the address and return two bytes per read.
        if (!buildAtLeast(BUILD_DIRECT_FLASH_READ)) {
            FirstFailure failed;
            failed(writeSpiControl(write, SPI_IDLE, kSpiPort, device));
            failed(sendSpiCommand(write, 0, flashReadCommand(at), kSpiPort, device));
            // Four bytes are shifted out for the read command and its address, then eight are
            // clocked in; the idle after that ends the command.
            failed(writeSpiControl(write, SPI_OUT_4, kSpiPort, device));
            failed(writeSpiControl(write, SPI_IN_8, kSpiPort, device));
            failed(writeSpiControl(write, SPI_IDLE, kSpiPort, device));
            ReadPair r[5] = {ReadPair::zeroed(), ReadPair::zeroed(), ReadPair::zeroed(), ReadPair::zeroed(),
                             ReadPair::zeroed()};
            // The data of this first read is not used, only its code. The four reads after it
            // return two words, each as a high and then a low half.
            failed(link.read(kSpiDataPort, READ_EXTENDED, CMD_SPI, r[0]));
            failed(link.read(kSpiDataPort, 0x00, SPI_READ_HIGH, r[1]));
            failed(link.read(kSpiDataPort, 0x00, SPI_READ_LOW, r[2]));
            failed(link.read(kSpiDataPort, 0x00, SPI_READ_HIGH, r[3]));
            failed(link.read(kSpiDataPort, 0x00, SPI_READ_LOW, r[4]));
            if (failed.code) return fail(failed.code);
            // The halves are joined high part first: 0x1234 and 0x5678 give 0x12345678.
            const std::uint32_t w1 = static_cast<std::uint32_t>(r[1].value()) << 16 | r[2].value();
            const std::uint32_t w2 = static_cast<std::uint32_t>(r[3].value()) << 16 | r[4].value();
            // The pair comes back in the firmware's order: the flash's first word is W1 from 855.
            const std::uint32_t first = buildAtLeast(BUILD_WORD_ORDER) ? w1 : w2;
            const std::uint32_t second = buildAtLeast(BUILD_WORD_ORDER) ? w2 : w1;
            for (int k = 0; k < 4; ++k) {
                // The lowest byte of a word is the one at the lowest flash address, so 0x44332211
                // is stored as 11 22 33 44. This matches the byte order in which the programming
                // procedures write their lines.
                group[k] = static_cast<std::uint8_t>(first >> (8 * k));
                group[4 + k] = static_cast<std::uint8_t>(second >> (8 * k));
            }
        } else {
            for (int k = 0; k < 4; ++k) {
                // The address is set anew for each pair of bytes: a group at 0x10 reads at 0x10,
                // 0x12, 0x14 and 0x16. The read itself carries address bits 16 to 23 again.
                if (const std::int16_t code = writeFlashReadAddress(write, at, kSpiPort, device)) return fail(code);
                ReadPair bytes = ReadPair::zeroed();
                if (const std::int16_t code =
                        link.read(kSpiDataPort, 0x00, static_cast<std::uint8_t>((at >> 16) & 0xFF), bytes))
                    return fail(code);
                group[2 * k] = bytes.bytes[0];
                group[2 * k + 1] = bytes.bytes[1];
                at += 2;
            }
        }
        // Computed again from the offset because the direct read has moved at on by 8.
        const std::uint32_t lineAt = address + static_cast<std::uint32_t>(offset);
        writeFlashLine(out.get(), lineAt, group);
        writeFlashLine(out.get(), lineAt + 4, group + 4);
        // The division by length holds because the loop body runs only when length is above 0.
        if (useItem && progress(item, "Reading Flash", "Bytes read",
                                format("%d of %d", static_cast<int>(offset), static_cast<int>(length)),
                                static_cast<int>(offset * 100 / length))) {
            setItemText(item, "Flash Reading Cancelled by User");
            return fail(kolv::ERR_DAL_CANCELLED);
        }
    }
    // Flushing brings out write errors such as a full disk while the old file is still in place;
    // without this check the rename could replace it with a truncated one.
    if (std::fflush(out.get()) != 0 || std::ferror(out.get())) {
        setItemText(item, "Error: Could not open file for Writing!");
        return fail(kolv::ERR_DAL);
    }
    out.reset();
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        ::unlink(partial.c_str());
        setItemText(item, "Error: Could not open file for Writing!");
        return kolv::ERR_DAL;
    }
    return cancelled ? kolv::ERR_DAL_CANCELLED : 0;
}

std::int16_t downloadPatch(I2CTransferFn write, ItemRecord* item) {
    if (progress(item, "Download Patch", "Please wait...", "in progress", 0))
        setItemText(item, "Patch Download Cancelled by User");
    waitMilliseconds(1000);
    return sendPortWords(write, kPatchPort, 0x000005FC, 0x000005FD, kDownloadPort, itemDevice(item));
}

// Loads start and length into the engine, starts it, polls for its done bit and fetches the
// result. The returned code is that of the final read, and crc may be null when the value is not
// wanted.
std::int16_t calcFlashCrcOnDsp(I2CTransferFn read, I2CTransferFn write, std::uint32_t start, std::uint32_t length,
                               std::uint16_t* crc) {
    if (!read || !write) return kolv::ERR_INVALID_PARAMETER;
    // The subaddress is the port followed by a 16-bit register address, and the data goes high
    // byte first.
    auto setRegister = [&](std::uint8_t s1, std::uint8_t s2, std::uint8_t high, std::uint8_t low) {
        std::uint8_t sub[3] = {kDownloadPort, s1, s2};
        std::uint8_t data[2] = {high, low};
        write(kCrcEngineDevice, 3, sub, 2, data);
    };
    auto b = [](std::uint32_t v, int shift) { return static_cast<std::uint8_t>(v >> shift); };
    setRegister(0xFE, 0x00, 0x01, 0x01);
    // Start and length are each split into two registers, low half first: a start of 0x00012000
    // puts 0x2000 into 0x74 and 0x0001 into 0x76.
    setRegister(0x00, 0x74, b(start, 8), b(start, 0));
    setRegister(0x00, 0x76, b(start, 24), b(start, 16));
    setRegister(0x00, 0x78, b(length, 8), b(length, 0));
    setRegister(0x00, 0x7A, b(length, 24), b(length, 16));
    // This starts the calculation and must follow the start and length writes. The loop below
    // polls the same register.
    setRegister(0x00, 0x7C, 0x00, 0x01);
    for (int k = 0; k < kCrcPolls; ++k) {
        std::uint8_t sub[3] = {kDownloadStatusPort, 0x00, 0x7C};
        std::uint8_t value[2] = {0, 0};
        read(kCrcEngineDevice, 3, sub, 2, value);
        if (value[1] & 0x04) break;
        waitMilliseconds(100);
    }
    std::uint8_t sub[3] = {kDownloadStatusPort, 0x00, 0x7E};
    std::uint8_t value[2] = {0, 0};
    const std::int16_t code = read(kCrcEngineDevice, 3, sub, 2, value);
    if (crc) *crc = static_cast<std::uint16_t>(value[0] << 8 | value[1]);
    return code;
}

namespace {

// One run of a .wbin image: the item, the file and what the firmware allows.
struct WbinRun {
    I2CTransferFn read;
    I2CTransferFn write;
    ItemRecord* item;
    std::string name;    // the image's path for the progress boxes
    // 0 for an empty file and -1 when the length could not be found; words() turns both into 0.
    long length;         // file length in bytes
    std::uint32_t from;  // first flash address, a page start
    // Never 0 here: programFlashWbin gives up before building the run when the version could not
    // be read.
    std::int16_t build;
    int mode;  // 0 program, 1 program and verify, 2 and 3 verify only

    bool programs() const { return mode < 2; }
    bool dspCrc() const { return build > BUILD_FLASH_CRC; }
    long words() const { return length > 0 ? length / 4 : 0; }
};

// What the page loop leaves for the verify.
struct WbinSent {
    std::uint32_t end = 0;  // the address after the last byte sent, padding included
    // Counts image bytes without padding, the same bytes that crc covers, so the processor can be
    // asked about exactly that range. A 12-byte image leaves 12 here and an end of from + 16.
    std::uint32_t imageBytes = 0;
    std::uint16_t crc = 0;
};

// Sends an image's words through the download port: a page opens with its address header, each
// piece goes out in one transfer with its word pairs swapped, and a page ends with a status read.
// A verify-only run sends nothing. The first failure lands in the caller's result.
class WbinSender {
public:
    // result is the page loop's own variable, held by reference: a failed transfer makes it
    // nonzero and so ends the loop. The run is held by reference too and must outlive the sender.
    WbinSender(const WbinRun& run, std::int16_t& result) : run_(run), device_(itemDevice(run.item)), result_(result) {}

    // The last three header bytes are the 24-bit address, highest first. assign() discards
    // whatever is buffered, so the previous piece must have been sent before a page is opened.
    void startPage(std::uint32_t address) {
        const std::uint8_t header[12] = {0xFF,
                                         0xFC,
                                         0x00,
                                         0x00,
                                         0x00,
                                         0x00,
                                         0x00,
                                         0x00,
                                         0x00,
                                         static_cast<std::uint8_t>(address >> 16),
                                         static_cast<std::uint8_t>(address >> 8),
                                         static_cast<std::uint8_t>(address)};
        buffer_.assign(header, header + 12);
        // Image data starts after the header, so pending() does not count the header and the swap
        // in sendPiece leaves it alone. It is 0 for the later pieces of a page, which have no
        // header.
        pieceStart_ = buffer_.size();
    }
    void add(const std::uint8_t word[4]) { buffer_.insert(buffer_.end(), word, word + 4); }
    void padByte() { buffer_.push_back(0xFF); }
    std::size_t pending() const { return buffer_.size() - pieceStart_; }
    // Needs at least four buffered bytes and must be called before sendPiece, which swaps the
    // words and then empties the buffer.
    const std::uint8_t* lastWord() const { return &buffer_[buffer_.size() - 4]; }

    void sendPiece() {
        // Exchanges the two words of each pair: bytes 0 to 7 go out as 4 5 6 7 0 1 2 3. A rest
        // shorter than 8 bytes would stay unswapped, which is why the page loop pads the last
        // piece first.
        for (std::size_t k = pieceStart_; k + 8 <= buffer_.size(); k += 8)
            std::swap_ranges(buffer_.begin() + static_cast<long>(k), buffer_.begin() + static_cast<long>(k + 4),
                             buffer_.begin() + static_cast<long>(k + 4));
        if (run_.programs()) {
            std::uint8_t port = kDownloadPort;
            // The first piece of a page is 12 header and 32 data bytes, 44 in all; a later full
            // piece is 32.
            const std::int16_t sent =
                run_.write(device_, 1, &port, static_cast<std::int16_t>(buffer_.size()), buffer_.data());
            if (result_ == 0) result_ = sent;
        }
        // Emptied in verify-only runs too; otherwise the image would pile up in the buffer.
        buffer_.clear();
        pieceStart_ = 0;
    }
    void pageStatus() {
        if (!run_.programs()) return;
        std::uint8_t sub[3] = {kDownloadStatusPort, 0xFF, 0xFC};
        std::uint8_t status[2] = {0, 0};
        // Only the transfer's code is used; the two status bytes are not evaluated.
        const std::int16_t got = run_.read(device_, 3, sub, 2, status);
        if (result_ == 0) result_ = got;
    }

private:
    const WbinRun& run_;
    const std::uint8_t device_;
    std::int16_t& result_;
    std::vector<std::uint8_t> buffer_;
    std::size_t pieceStart_ = 0;
};

// Before the first word: erase the sectors the image covers, and patch older firmware.
std::int16_t prepareWbinFlash(const WbinRun& run) {
    std::int16_t result = 0;
    if (run.programs() && run.length > 0) {
        // The last sector comes from the last byte, not from the address after it: 0x10000 bytes
        // from address 0 erase sector 0 alone, while 0x200 bytes from 0x1FF00 erase sectors 1 and
        // 2. Sectors are erased whole, so other data in them is lost as well.
        const std::uint32_t last = (run.from + static_cast<std::uint32_t>(run.length) - 1) >> kSectorBits;
        for (std::uint32_t sector = run.from >> kSectorBits; sector <= last && result == 0; ++sector)
            result = eraseFlashSector(run.read, run.write, run.item, static_cast<int>(sector));
    }
    if (result == 0 && run.build < BUILD_NO_PATCH && run.item->hostCallback)
        result = downloadPatch(run.write, run.item);
    return result;
}

// The page loop's progress box, at each page (each 8 KiB when only verifying); true when cancelled.
bool wbinCancelled(const WbinRun& run, std::uint32_t address, long index) {
    ItemRecord* item = run.item;
    // Without a host callback there is no box and so no way to cancel. The address moves in words
    // from a page start, so this test hits once per page, or once per 8 KiB when only verifying.
    if (!item->hostCallback || address % (run.programs() ? kPageSize : 8192) != 0) return false;
    // index counts words, as words() does. The lower bound of 1 avoids a division by zero when the
    // length is unknown.
    const long percent = index * 100 / std::max(run.words(), 1L);
    const std::string value =
        format("%ld of ~%ld", static_cast<long>(address - run.from), static_cast<long>(run.words() * 4));
    if (run.programs()) {
        // Leaves room on the bar for the verify in mode 1: the CRC engine needs little, so the
        // loop may fill about 95 percent, while the page comparison takes the second half, from 50
        // on.
        const double factor = run.dspCrc() ? 0.05 : 0.5;
        const int shown =
            run.mode == 1 ? static_cast<int>(static_cast<double>(percent) * (1.0 - factor)) : static_cast<int>(percent);
        if (!progress(item, format("Downloading %s", run.name.c_str()).c_str(), "Bytes written:", value, shown))
            return false;
        setItemText(item, "Flash Programming Cancelled by User");
        return true;
    }
    const std::string title = format(run.dspCrc() ? "CRC16 of %s" : "Getting %s", run.name.c_str());
    if (!progress(item, title.c_str(), "Progress:", value,
                  static_cast<int>(static_cast<double>(percent) * (run.dspCrc() ? 0.95 : 0.5))))
        return false;
    setItemText(item, "Verify Flash Contents Cancelled by User");
    return true;
}

// Reads the image word by word, sends it page by page and writes each word to the written file;
// the last piece is padded with 0xFF to whole word pairs.
std::int16_t sendWbinPages(const WbinRun& run, std::FILE* image, std::FILE* written, WbinSent& sent) {
    std::int16_t result = 0;
    WbinSender sender(run, result);
    std::uint32_t address = run.from;
    bool atEnd = false;
    for (long index = 0; result == 0; ++index) {
        std::uint8_t word[4];
        if (std::fread(word, 1, 4, image) != 4) {
            atEnd = true;
            break;
        }
        // Preparation waits until a first word has been read, so an empty image erases nothing.
        if (index == 0) {
            result = prepareWbinFlash(run);
            if (result != 0) break;
        }
        if (wbinCancelled(run, address, index)) {
            result = kolv::ERR_DAL_CANCELLED;
            break;
        }
        // Relies on from being a page start: the first word then opens a page and no data goes out
        // without an address header.
        if (address % kPageSize == 0) sender.startPage(address);
        sender.add(word);
        // Covers the words as they stand in the file, before any swapping and without padding. In
        // verify-only runs it is still built up, as the value to compare the flash with.
        sent.crc = kolv::image::crc16Update(sent.crc, std::span<const std::uint8_t>(word, 4));
        sent.imageBytes += 4;
        writeFlashLine(written, address, word);
        address += 4;
        // The piece has to go before the page status. At a page end both conditions hold, and the
        // order of these two lines ensures it.
        if (address % kPieceSize == 0) sender.sendPiece();
        if (address % kPageSize == 0) sender.pageStatus();
    }
    if (result == 0 && sender.pending() > 0) {
        while (sender.pending() % 8 != 0) {
            sender.padByte();
            ++address;
            // Logs each completed padding word, so the written file matches what the flash holds.
            // An image of 36 bytes leaves 4 pending; four 0xFF bytes follow and one line is added
            // for from + 36.
            if (address % 4 == 0) writeFlashLine(written, address - 4, sender.lastWord());
        }
        sender.sendPiece();
        if (address % kPageSize != 0) sender.pageStatus();
    }
    if (!atEnd && result != kolv::ERR_DAL_CANCELLED && result == 0) {
        setItemText(run.item, "Error while reading file !!");
        result = kolv::ERR_DAL;
    }
    sent.end = address;
    return result;
}

// Newer firmware checks the image with the processor's CRC engine.
std::int16_t verifyWbinCrc(const WbinRun& run, const WbinSent& sent) {
    ItemRecord* item = run.item;
    if (progress(item, "TEVO calculate CRC16 in Flash ...", "crc from ",
                 format("addr: 0x%X   to   0x%X", run.from, run.from + sent.imageBytes), 0))
        setItemText(item, "CRC-Check Cancelled by User");
    std::uint16_t flashCrc = 0;
    // Asks for the image bytes alone. Including the padding would give a different CRC from the
    // one built from the file.
    if (calcFlashCrcOnDsp(run.read, run.write, run.from, sent.imageBytes, &flashCrc) != 0) {
        setItemText(item, "Error checking CRC of SPI Flash!");
        return kolv::ERR_DAL;
    }
    if (flashCrc != sent.crc) {
        setItemText(item, "CRC Check Error: File=0x%04x  SPIFlash=0x%04x", sent.crc, flashCrc);
        return kolv::ERR_DAL;
    }
    return 0;
}

// Older firmware: read the flash back page by page and compare it with the written file.
std::int16_t verifyWbinPages(const WbinRun& run, const WbinSent& sent, const FlashFiles& files, bool haveWritten) {
    ItemRecord* item = run.item;
    // Without a newly created written file nothing is opened, so a leftover of that name from an
    // earlier run is not compared.
    FilePtr written(haveWritten ? std::fopen(files.written().c_str(), "r") : nullptr);
    if (!written) {
        setItemText(item, "%s", kTempFilesText);
        return kolv::ERR_DAL;
    }
    // One reader serves all pages and keeps its place, while the read-back file is made anew for
    // each page and read from its start.
    LineReader expected(written.get());
    const std::uint32_t programmed = sent.end - run.from;
    // The loop runs once more than this quotient. For 600 bytes it is 2, and the third pass reads
    // the remaining 88; for 512 it is also 2, and the third pass shows the full bar and then stops
    // at the end address.
    const long pages = programmed / kPageSize;
    const std::string title = format("Reading %d Byte Pages from FLASH ...", static_cast<int>(kPageSize));
    for (long page = 0; page <= pages; ++page) {
        // Continues the bar where the page loop left it: page 2 of 4 shows 75.
        if (progress(item, title.c_str(), "Pages compared:", format("%ld of ~%ld", page, pages),
                     pages ? static_cast<int>(50 + page * 50 / pages) : 50)) {
            setItemText(item, "Flash Reading Cancelled by User");
            return kolv::ERR_DAL_CANCELLED;
        }
        const std::uint32_t start = run.from + static_cast<std::uint32_t>(page) * kPageSize;
        if (start >= sent.end) break;
        // The end includes the padding to whole pairs, so the count is a multiple of 8 and the
        // read-back has no lines past the programmed data.
        const auto count = static_cast<std::int32_t>(std::min<std::uint32_t>(kPageSize, sent.end - start));
        if (const std::int16_t got = readFlashToFile(run.read, run.write, item, files.readBack(), false, start, count))
            return got;
        FilePtr back(std::fopen(files.readBack().c_str(), "r"));
        if (!back) {
            setItemText(item, "%s", kTempFilesText);
            return kolv::ERR_DAL;
        }
        LineReader lines(back.get());
        std::string got, want;
        while (lines.next(got)) {
            // Lines are taken from the written file only as read-back lines arrive, so the crc
            // line at its end is never compared.
            if (!expected.next(want) || got != want) {
                setItemText(item, "FLASH Verification failed on page %d of %d", static_cast<int>(page + 1),
                            static_cast<int>(pages));
                return kolv::ERR_DAL;
            }
        }
    }
    return 0;
}

}  // namespace

// Checks length, start address, lock, firmware version and image before the page loop erases
// anything. What follows depends on the mode: programming alone, or a verify by CRC engine or page
// comparison according to the build.
std::int16_t programFlashWbin(I2CTransferFn read, I2CTransferFn write, ItemRecord* item) {
    std::string path;
    std::int16_t code = 0;
    if (!itemPath(item, path, code)) return code;
    const long length = fileLength(path);
    // The image is read in words of 4 bytes, so up to three bytes at the end would otherwise be
    // dropped without notice.
    if (length > 0 && length % 4 != 0) {
        setItemText(item, "%s: %ld bytes, not whole words", fileLabel(path).c_str(), length);
        return kolv::ERR_DAL;
    }
    const std::uint32_t from = item->fromField;
    // The sender writes an address header only at multiples of the page size; from any other start
    // the first words would have no address.
    if (from % kPageSize != 0) {
        setItemText(item, "Flash address 0x%X is not a page start", from);
        return kolv::ERR_DAL;
    }
    const std::int16_t build = firmwareBuild();
    FlashFiles files;
    if (!files.open(item)) return kolv::ERR_DAL;
    FilePtr wr = FlashFiles::createFresh(files.written());
    // The written file may be missing when only programming or when the CRC engine checks. The
    // outcome is kept here because wr is closed before the verify.
    const bool haveWritten = wr != nullptr;
    FilePtr image(std::fopen(path.c_str(), "rb"));
    if (!image || build == 0) {
        // A build of 0 means that the version could not be read, and it is reported ahead of an
        // image that failed to open.
        if (build == 0) setItemText(item, "Error Reading FW Version, check supply!");
        else
            setItemText(item, "Could not open %s", path.c_str());
        return kolv::ERR_DAL;
    }
    const WbinRun run{read, write, item, shownPath(path), length, from, build, static_cast<int>(item->extra1Field & 3)};
    WbinSent sent;
    const std::int16_t result = sendWbinPages(run, image.get(), wr.get(), sent);
    if (wr) {
        std::fprintf(wr.get(), "crc: 0x%04x\n", sent.crc);
        // Closing writes out the buffered lines; verifyWbinPages opens the file by name and must
        // find them all.
        wr.reset();
    }
    image.reset();
    if (result != 0 || run.mode == 0) return result;
    return run.dspCrc() ? verifyWbinCrc(run, sent) : verifyWbinPages(run, sent, files, haveWritten);
}

// Reads the file twice: first to check the lines, so that a bad one is reported while the flash is
// still intact, then to erase and program. Data goes from flash address 0 upwards.
std::int16_t programFlashWlnk(I2CTransferFn read, I2CTransferFn write, ItemRecord* item) {
    std::string path;
    std::int16_t code = 0;
    if (!itemPath(item, path, code)) return code;
    FilePtr image(std::fopen(path.c_str(), "r"));
    long lineCount = 0;
    if (image) {
        LineReader lines(image.get());
        std::string line;
        while (lines.next(line)) {
            // Comments and blank lines count too, as they do for index in the second pass, so the
            // percentage is consistent and the reported line number is the one in the file.
            ++lineCount;
            if (line.empty() || line[0] == '!' || line[0] == '#') continue;
            std::uint8_t word[4];
            bool blank = false;
            // blank tells a line without a word from a malformed one; only the latter stops the
            // run.
            if (!parseWlnkWord(line, word, &blank) && !blank) {
                setItemText(item, "Bad wlnk line %ld in %s", lineCount, fileLabel(path).c_str());
                return kolv::ERR_DAL;
            }
        }
        // The second pass uses a new LineReader on the same stream, so the position has to go back
        // to the start.
        std::rewind(image.get());
    }
    FlashFiles files;
    if (!files.open(item)) return kolv::ERR_DAL;
    FilePtr wr = image ? FlashFiles::createFresh(files.written()) : nullptr;
    if (!image || !wr) {
        setItemText(item, "Could not open %s", path.c_str());
        return kolv::ERR_DAL;
    }
    const std::uint8_t device = itemDevice(item);
    std::uint32_t address = 0;
    std::vector<std::uint8_t> page;
    std::int16_t result = 0;
    bool atEnd = false;
    LineReader lines(image.get());
    std::string line;
    for (long index = 0; result == 0; ++index) {
        if (!lines.next(line)) {
            atEnd = true;
            break;
        }
        // The chip is erased when the first line has been read, so an empty file leaves the flash
        // as it was.
        if (index == 0 && (result = eraseFlashChip(read, write, item, 1)) != 0) break;
        if (progress(item, format("Downloading %s...", path.c_str()).c_str(),
                     "Bytes written:", format("%ld", static_cast<long>(address)),
                     static_cast<int>(index * 100 / std::max(lineCount, 1L)))) {
            setItemText(item, "Flash Programming Cancelled by User");
            result = kolv::ERR_DAL_CANCELLED;
            break;
        }
        if (line.empty() || line[0] == '!' || line[0] == '#') continue;
        std::uint8_t word[4];
        // Malformed lines were refused in the first pass, so what is skipped here is blank.
        if (!parseWlnkWord(line, word, nullptr)) continue;
        // An empty buffer means that a new page program begins. The flash drops its write enable
        // after each program, so it is sent again every time.
        if (page.empty()) {
            FirstFailure failed;
            failed(writeSpiControl(write, SPI_IDLE, kSpiPort, device));
            failed(sendSpiCommand(write, 0, FLASH_WRITE_ENABLE, kSpiPort, device));
            failed(writeSpiControl(write, SPI_OUT_1, kSpiPort, device));
            failed(writeSpiControl(write, SPI_IDLE, kSpiPort, device));
            if ((result = failed.code) != 0) break;
            page = {static_cast<std::uint8_t>(FLASH_PAGE_PROGRAM), static_cast<std::uint8_t>(address >> 16),
                    static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)};
        }
        page.insert(page.end(), word, word + 4);
        writeFlashLine(wr.get(), address, word);
        address += 4;
        // A page program never runs past the end of a flash page: the chip would wrap within it.
        if (page.size() == 32 || address % kPageSize == 0) {
            // A full buffer is 4 command bytes and 7 words, 28 data bytes. Nine of these reach
            // address 252; the tenth program carries one word, and the next begins at 256.
            result = sendPageProgram(write, device, page);
            page.clear();
        }
    }
    // Sends the words left over when the file ends between two of the limits above.
    if (result == 0 && !page.empty()) result = sendPageProgram(write, device, page);
    if (!atEnd && result != kolv::ERR_DAL_CANCELLED && result == 0) {
        setItemText(item, "Error while reading file !!");
        result = kolv::ERR_DAL;
    }
    image.reset();
    wr.reset();
    if (result != 0 || !(item->extra1Field & 1)) return result;
    // Programming started at 0, so the address is now also the number of bytes to verify.
    return verifyByReadBack(read, write, item, files, address);
}

// Sends the listing byte by byte through an open page program instead of in groups. The bytes are
// placed one after the other from flash address 0; the addresses printed in the listing are not
// used.
std::int16_t programFlashTextViaI2C(I2CTransferFn read, I2CTransferFn write, ItemRecord* item) {
    std::string path;
    std::int16_t code = 0;
    if (!itemPath(item, path, code)) return code;
    FilePtr image(std::fopen(path.c_str(), "r"));
    if (!image) {
        setItemText(item, "Could not open %s", path.c_str());
        return kolv::ERR_DAL;
    }
    long lineCount = 0;
    {
        LineReader lines(image.get());
        std::string line;
        while (lines.next(line)) {
            ++lineCount;
            std::uint8_t bytes[4];
            int count = 0;
            // Only lines beginning with @ carry data, and each must give four bytes; other lines
            // are passed over in both passes.
            if (!line.empty() && line[0] == '@' && (!parseListingLine(line, bytes, count) || count < 4)) {
                setItemText(item, "Bad listing line %ld in %s", lineCount, fileLabel(path).c_str());
                return kolv::ERR_DAL;
            }
        }
        std::rewind(image.get());
    }
    FlashFiles files;
    if (!files.open(item)) return kolv::ERR_DAL;
    FilePtr wr = FlashFiles::createFresh(files.written());
    const bool haveWritten = wr != nullptr;
    const std::uint8_t device = itemDevice(item);
    std::uint32_t byteCount = 0;
    std::int16_t result = 0;
    bool atEnd = false;
    LineReader lines(image.get());
    std::string line;
    for (long index = 0; result == 0; ++index) {
        if (!lines.next(line)) {
            atEnd = true;
            break;
        }
        if (index == 0) {
            if (progress(item, "Erasing Flash via I2C...", "Please wait", format("%ld Seconds", 6L), 0))
                setItemText(item, "Flash Programming Cancelled by User");
            if ((result = eraseFlashChip(read, write, item, 1)) != 0) break;
        } else if (progress(item, "Writing Flash via I2C...",
                            "Bytes written:", format("%ld", static_cast<long>(byteCount)),
                            static_cast<int>(index * 100 / std::max(lineCount, 1L)))) {
            setItemText(item, "Flash Programming Cancelled by User");
            result = kolv::ERR_DAL_CANCELLED;
            break;
        }
        if (line.empty() || line[0] != '@') continue;
        std::uint8_t bytes[4];
        int count = 0;
        parseListingLine(line, bytes, count);
        FirstFailure failed;
        for (int k = 0; k < count; ++k) {
            // Every 256 bytes the running page is ended and the next one opened, before the byte
            // that belongs to it is sent. Between these points the bytes stream without further
            // commands.
            if (byteCount % kPageSize == 0) failed(beginBytePage(write, device, byteCount));
            failed(sendSpiByte(write, bytes[k], kSpiPort, device));
            if (wr) {
                // Builds the same line as writeFlashLine, address first and a newline after the
                // fourth byte. The comparison is by text, so the two formats must stay identical.
                if (byteCount % 4 == 0) std::fprintf(wr.get(), "@%6.6x ", byteCount);
                std::fprintf(wr.get(), "0x%2.2x%s", bytes[k], byteCount % 4 == 3 ? "\n" : " ");
            }
            ++byteCount;
        }
        // Looked at once per line: after a failure the rest of the line is still sent, then the
        // loop stops.
        result = failed.code;
    }
    // Runs after a failure or cancel too, because the last page program is still open at this
    // point. Its own code is returned only when nothing failed earlier.
    const std::int16_t ended = setSpiSelect(write, 0, kSpiPort, item);
    if (result == 0) result = ended;
    if (!atEnd && result != kolv::ERR_DAL_CANCELLED && result == 0) {
        setItemText(item, "Error while reading file !!");
        result = kolv::ERR_DAL;
    }
    image.reset();
    wr.reset();
    if (result != 0 || !(item->extra1Field & 1)) return result;
    // Programming goes through without the written file, but the verify has nothing to compare
    // with and reports that.
    if (!haveWritten) {
        setItemText(item, "%s", kTempFilesText);
        return kolv::ERR_DAL;
    }
    return verifyByReadBack(read, write, item, files, byteCount);
}

std::int16_t downloadImage(I2CTransferFn read, I2CTransferFn write, ItemRecord* item) {
    // A nonzero code refuses the target before anything is sent and is handed on as it is.
    if (const std::int16_t refused = checkImageTarget(item, true)) return refused;
    switch (detectDownloadKind(item)) {
        case KIND_LISTING: return downloadBlockText(read, write, item);
        case KIND_WLNK: return downloadWlnk(read, write, item);
        case KIND_WBIN: return downloadWbin(read, write, item);
        default: setItemText(item, "Not a valid TEVO Download File!"); return kolv::ERR_DAL;
    }
}

// The item's sideField picks the action: 0 programs the flash by the detected file kind, 1 erases
// the chip, 2 reads the flash into a file, and other values do nothing and return 0.
std::int16_t flashAccess(I2CTransferFn read, I2CTransferFn write, ItemRecord* item) {
    if (const std::int16_t refused = checkImageTarget(item, item->sideField == 0)) return refused;
    switch (item->sideField) {
        case 0:
            switch (detectDownloadKind(item)) {
                case KIND_LISTING: return programFlashTextViaI2C(read, write, item);
                case KIND_WLNK: return programFlashWlnk(read, write, item);
                case KIND_WBIN: return programFlashWbin(read, write, item);
                default: setItemText(item, "Not a valid TEVO Download File!"); return kolv::ERR_DAL;
            }
        case 1: return eraseFlashChip(read, write, item, 0);
        // The empty name and the zeros are placeholders: with useItem true the path and length are
        // taken from the item.
        case 2: return readFlashToFile(read, write, item, std::string(), true, 0, 0);
        default: return 0;
    }
}

}  // namespace tevo
