// The image downloads: kind detection, the wbin and wlnk streams behind the download prefix, the
// annotated listing sent block by block, and the file helpers the flash programming shares.
#include "dal/tevo/downloads.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <vector>

#include "dal/tevo/engines.h"
#include "dal/tevo/spi_engine.h"
#include "kolv/error_codes.h"
#include "platform/ground/regular_file.h"
#include "platform/win/paths.h"

namespace tevo {

namespace {

// Checks an image file and sends it to the device in one of three forms. A wbin or wlnk image is
// read word by word into a ChunkStream, which groups the words into writes, and finishStream then
// reads the status and settles the result. A block listing goes through ListingRun twice, first
// dry and then with transfers, so a bad line is found before anything is sent. A failed transfer
// ends the sending, and ChunkStream and ListingRun both keep the first failure code over later
// ones.
constexpr std::size_t kPathLimit = 255;
constexpr int kDetectLines = 32767;
constexpr std::uint8_t kDownloadPrefix[8] = {0xFF, 0xF7, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// A relative name is taken from the folder of the item's document, where its user keeps the image
// beside the document, not from wherever Kolvane was started.
std::string resolvePath(const ItemRecord* item, const std::string& name) {
    // Without a document to go by, a relative name stays as it is and is opened from the working
    // directory.
    if (name.empty() || name[0] == '/' || !item->documentFileRef || !*item->documentFileRef) return name;
    const std::string folder = win::nativePath((*item->documentFileRef)->dir);
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Independent of the locale, and defined for negative char values, which std::isspace is not.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The whitespace-delimited tokens of a line, at most max.
std::vector<std::string> tokens(const std::string& line, std::size_t max) {
    std::vector<std::string> out;
    std::size_t k = 0;
    while (k < line.size() && out.size() < max) {
        while (k < line.size() && isSpace(line[k])) ++k;
        const std::size_t start = k;
        while (k < line.size() && !isSpace(line[k])) ++k;
        if (k > start) out.emplace_back(line, start, k - start);
    }
    return out;
}

// The byte of two hexadecimal digits; -1 for anything else.
int hexByte(const std::string& token) {
    if (token.size() != 2) return -1;
    const int high = hexDigitValue(token[0]);
    const int low = hexDigitValue(token[1]);
    return high < 0 || low < 0 ? -1 : high << 4 | low;
}

// The length of a file in bytes; -1 when it cannot be read.
long fileLength(const std::string& path) {
    FilePtr f(std::fopen(path.c_str(), "rb"));
    if (!f || std::fseek(f.get(), 0, SEEK_END) != 0) return -1;
    return std::ftell(f.get());
}

// The wbin and wlnk stream: the prefix and the image's words in writes of the chunk size.
class ChunkStream {
public:
    ChunkStream(I2CTransferFn write, std::uint8_t device, std::size_t chunk)
        : write_(write), device_(device), chunk_(chunk) {
        buffer_.assign(std::begin(kDownloadPrefix), std::end(kDownloadPrefix));
    }

    // Sends as soon as the buffer is a whole number of chunks, with the eight prefix bytes counted
    // in: for a chunk of 16, the prefix and two words make the first write and four words each
    // later one. A test for equality would miss a chunk smaller than the prefix; with 4, the first
    // write is 12 bytes. collected_ leaves the prefix out.
    void addWord(const std::uint8_t word[4]) {
        buffer_.insert(buffer_.end(), word, word + 4);
        collected_ += 4;
        if (buffer_.size() % chunk_ == 0) flush();
    }
    // Keeps the first failure and empties the buffer all the same, so the same bytes cannot go out
    // twice. The length is passed as a 16-bit number, which limits a write to 32767 bytes.
    void flush() {
        if (buffer_.empty()) return;
        std::uint8_t port = kDownloadPort;
        const std::int16_t code =
            write_ ? write_(device_, 1, &port, static_cast<std::int16_t>(buffer_.size()), buffer_.data())
                   : static_cast<std::int16_t>(kolv::ERR_INVALID_PARAMETER);
        if (failure_ == 0) failure_ = code;
        buffer_.clear();
    }
    std::int16_t failure() const { return failure_; }
    long collected() const { return collected_; }

private:
    I2CTransferFn write_;
    std::uint8_t device_;
    std::size_t chunk_;
    std::vector<std::uint8_t> buffer_;
    std::int16_t failure_ = 0;
    long collected_ = 0;
};

// The download status after a wbin or wlnk stream: the first pair, and the second when the first
// says 0x00 0x01. A failed write of the stream stays the result.
std::int16_t finishStream(I2CTransferFn read, ItemRecord* item, ChunkStream& stream, bool readToEnd,
                          const char* cancelText, bool cancelled) {
    // Sends the last, partly filled chunk, after a cancellation too; for an image without words
    // this is the bare prefix. After a failed write the buffer is already empty.
    stream.flush();
    waitMilliseconds(1000);
    const std::uint8_t device = itemDevice(item);
    std::uint8_t sub[3] = {kDownloadStatusPort, 0x00, 0x00};
    std::uint8_t status[2] = {0, 0};
    std::int16_t code = read ? read(device, 3, sub, 2, status) : static_cast<std::int16_t>(kolv::ERR_INVALID_PARAMETER);
    // The second read needs no test for a null callback: the code is 0 here just when the first
    // read took place.
    if (code == 0 && status[0] == 0x00 && status[1] == 0x01) {
        std::uint8_t second[3] = {kDownloadStatusPort2, 0x00, 0xFF};
        code = read(device, 3, second, 2, status);
    }
    std::int16_t result = stream.failure() ? stream.failure() : code;
    // Judges the status pair when the writes and the read succeeded; otherwise it may still be the
    // zeros it started with.
    if (result == 0 && status[0] == 0xDE && status[1] == 0xAD) {
        setItemText(item, "Download CRC Error!");
        result = kolv::ERR_DAL;
    }
    if (!readToEnd && !cancelled) {
        setItemText(item, "Error while reading file !!");
        result = kolv::ERR_DAL;
    }
    // Tested last so that a cancellation has the final say over code and text, whatever the status
    // read gave.
    if (cancelled) {
        setItemText(item, "%s", cancelText);
        result = kolv::ERR_DAL_CANCELLED;
    }
    return result;
}

std::int16_t openFailed(ItemRecord* item, const std::string& path) {
    setItemText(item, "Could not open %s", path.c_str());
    return kolv::ERR_DAL;
}

// Splits the block types by how they are sent: these go out in chunks while the listing is read
// and end with a status read, the others are held whole and sent word by word.
constexpr bool isFlashBlockType(std::uint16_t type) {
    return type == 0xFFF8 || type == 0xFFF9 || type == 0xFFFE || type == 0xFFFD || type == 0xFFFC;
}

// The text-block download's state; a dry run checks the file and counts its lines without a
// transfer.
class ListingRun {
public:
    ListingRun(I2CTransferFn read, I2CTransferFn write, ItemRecord* item, bool dry)
        : read_(read),
          write_(write),
          item_(item),
          dry_(dry),
          device_(itemDevice(item)),
          chunk_((item->extra2Field & OPT_FOUR_BYTE_CHUNKS) ? kSmallChunk : kDownloadChunk) {}

    // Works as a state machine over the lines that start with '@', four bytes a line. A line with
    // the magic opens a block, byteCount_ counts from there through the header, and then collect_
    // lets the data into pending_. A block is finished when the next magic or the end of the file
    // comes.
    std::int16_t run(std::FILE* f, const std::string& path, long lineCount) {
        LineReader lines(f);
        std::string line;
        long index = 0;
        const std::string name = fileLabel(path);
        while (lines.next(line)) {
            const long lineNumber = ++index;
            // A failure noted while the previous line was handled ends the run here; the test
            // after the loop does the same for the last line.
            if (result_ != 0) return result_;
            if (line.empty() || line[0] != '@') continue;
            std::uint8_t data[4];
            int count = 0;
            if (!parseListingLine(line, data, count) || count < 4) {
                setItemText(item_, "Bad listing line %ld in %s", lineNumber, name.c_str());
                return kolv::ERR_DAL;
            }
            if (!dry_ && progress(item_, format("Downloading Block %ld ...", blocks_).c_str(),
                                  "Bytes transferred: ", format("%ld", transferred_),
                                  static_cast<int>((lineNumber - 1) * 100 / std::max(lineCount, 1L)))) {
                setItemText(item_, "Download Cancelled by User");
                return kolv::ERR_DAL_CANCELLED;
            }
            if (line.find("54 45 56 4f") != std::string::npos) {
                ++blocks_;
                byteCount_ = 0;
                magic_ = true;
                collect_ = false;
                if (!dry_) item_->text[0] = '\0';
                if (!pending_.empty()) {
                    // The finished block is sent before the new header is read, while type_, port_
                    // and check_ still describe it. The item's text is cleared before this call
                    // because blockEnd may set an error text that has to last.
                    blockEnd();
                    ++blocks_;
                }
            } else if (pending_.size() >= chunk_ && isFlashBlockType(type_)) {
                // Sent before the current line is added, so the latest bytes stay in pending_
                // until the block ends. That matters because a non-empty pending_ is what tells
                // the code at the next magic, and after the loop, that a block is still open.
                note(send(pending_.data(), pending_.size()));
                pending_.clear();
            }
            for (int k = 0; k < count; ++k) {
                ++byteCount_;
                // Header fields are found by position, counted from 1 with the magic included: the
                // 5th byte is the header length, where 0 leaves the former value in force, and the
                // 8th chooses the port.
                if (byteCount_ == 5 && data[k] != 0) headerLength_ = data[k];
                if (byteCount_ == 8) port_ = data[k] == 2 ? 0x14 : 0x12;
            }
            // Four lines into the block, data holds bytes 13 to 16: FF F8 12 34 gives type 0xFFF8
            // and check 0x1234. With a header of 12 bytes this line already belongs to the data
            // and is collected below as well.
            if (byteCount_ == 16) {
                type_ = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
                check_ = static_cast<std::uint16_t>(data[2] << 8 | data[3]);
            } else if (byteCount_ == 20) {
                // Wraps at 16 bits; what counts later is just whether the sum is 0.
                check_ = static_cast<std::uint16_t>(check_ + data[0]);
            }
            if (collect_) {
                pending_.insert(pending_.end(), data, data + 4);
                transferred_ += 4;
                // Applies to blocks that are held whole; flash blocks are emptied chunk by chunk
                // above. Because the dry run collects as well, an oversized block is refused
                // before anything is sent.
                if (!isFlashBlockType(type_) && pending_.size() > kBlockBufferSize) {
                    setItemText(item_, "Block over %zu bytes at line %ld in %s", kBlockBufferSize, lineNumber,
                                name.c_str());
                    return kolv::ERR_DAL;
                }
            }
            // Placed after the collecting, so the line that completes the header stays out of the
            // data. The equality needs a header length that is a multiple of 4, the step
            // byteCount_ takes per line.
            if (byteCount_ == headerLength_ && magic_) {
                pending_.clear();
                collect_ = true;
            }
        }
        if (result_ != 0) return result_;
        if (!magic_) {
            setItemText(item_, "Not an TEVO File!!");
            return kolv::ERR_DAL;
        }
        if (dry_) return 0;
        item_->text[0] = '\0';
        if (pending_.empty()) return 0;
        if (isFlashBlockType(type_)) {
            note(send(pending_.data(), pending_.size()));
            const std::uint8_t* status = readBlockStatus();
            if (result_ == 0 && check_ != 0 && status[0] == 0xDE && status[1] == 0xAD) {
                setItemText(item_, "Download CRC Error!");
                result_ = kolv::ERR_DAL;
            }
        } else {
            waitMilliseconds(100);
            sendWords();
        }
        return result_;
    }

private:
    void note(std::int16_t code) {
        if (result_ == 0) result_ = code;
    }
    std::int16_t send(const std::uint8_t* data, std::size_t length) {
        if (dry_) return 0;
        std::uint8_t port = port_;
        std::vector<std::uint8_t> copy(data, data + length);
        return write_ ? write_(device_, 1, &port, static_cast<std::int16_t>(copy.size()), copy.data())
                      : static_cast<std::int16_t>(kolv::ERR_INVALID_PARAMETER);
    }
    const std::uint8_t* readBlockStatus() {
        // Zeroed so that a failed or dry read cannot leave the pair of an earlier block to be
        // judged. The read goes to the port after the block's own, followed by the type: port 0x12
        // and type 0xFFF8 give 13 FF F8.
        status_[0] = status_[1] = 0;
        if (dry_) return status_;
        std::uint8_t sub[3] = {static_cast<std::uint8_t>(port_ + 1), static_cast<std::uint8_t>(type_ >> 8),
                               static_cast<std::uint8_t>(type_)};
        note(read_ ? read_(device_, 3, sub, 2, status_) : static_cast<std::int16_t>(kolv::ERR_INVALID_PARAMETER));
        return status_;
    }
    void sendWords() {
        for (std::size_t k = 0; k + 4 <= pending_.size() && result_ == 0; k += 4) note(send(&pending_[k], 4));
    }
    void blockEnd() {
        if (isFlashBlockType(type_)) {
            note(send(pending_.data(), pending_.size()));
            const std::uint8_t* status = readBlockStatus();
            // 0xFFF8 is judged in every case, 0xFFF9 when its check is not 0; for the other flash
            // types the status is read but does not count here.
            const bool tested = type_ == 0xFFF8 || (type_ == 0xFFF9 && check_ != 0);
            if (result_ == 0 && tested && status[0] == 0xDE && status[1] == 0xAD) {
                setItemText(item_, "Download CRC Error!");
                result_ = kolv::ERR_DAL;
            }
        } else {
            sendWords();
        }
        pending_.clear();
    }

    I2CTransferFn read_;
    I2CTransferFn write_;
    ItemRecord* item_;
    bool dry_;
    std::uint8_t device_;
    std::size_t chunk_;
    std::int16_t result_ = 0;
    long blocks_ = 0;
    long transferred_ = 0;
    long byteCount_ = 0;
    long headerLength_ = 12;
    std::uint8_t port_ = 0x12;
    std::uint16_t type_ = 0;
    std::uint16_t check_ = 0;
    std::vector<std::uint8_t> pending_;
    // Stays true once a magic has been seen; a run that ends without one was given some other kind
    // of file.
    bool magic_ = false;
    bool collect_ = false;
    std::uint8_t status_[2] = {0, 0};
};

}  // namespace

// Uses a fixed buffer, so a longer result is cut at 511 bytes.
std::string format(const char* fmt, ...) {
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

bool itemPath(ItemRecord* item, std::string& path, std::int16_t& code) {
    const char* name = item->name ? item->name : "";
    // Looks at no more than 256 bytes, enough to tell that a name is too long. Such a name is
    // refused and not cut, as a cut path could name another file.
    const std::size_t length = ::strnlen(name, kPathLimit + 1);
    if (length > kPathLimit) {
        setItemText(item, "File name over %zu characters", kPathLimit);
        code = kolv::ERR_DAL;
        return false;
    }
    path = resolvePath(item, std::string(name, length));
    code = 0;
    return true;
}

std::int16_t checkImageTarget(ItemRecord* item, bool needsFile) {
    // Address 0 is the interfaces' control address: the transfers would fail without a trace.
    if (itemDevice(item) == 0) {
        setItemText(item, "No device: set Device to the processor's write address");
        return kolv::ERR_DAL;
    }
    if (!needsFile) return 0;
    std::string path;
    std::int16_t code = 0;
    if (!itemPath(item, path, code)) return code;
    // Only a regular file: a folder fails every read, a device never ends and a pipe's open waits.
    const int fd = ground::openRegularFile(path.c_str());
    if (fd >= 0) {
        ::close(fd);
        return 0;
    }
    // Reads errno straight after the failed open; a library call in between could change it.
    const char* problem = errno == ENOENT                    ? "File not found: "
                          : errno == EISDIR                  ? "Folder, not a file: "
                          : errno == ground::kNotRegularFile ? "Not a regular file: "
                                                             : nullptr;
    if (problem == nullptr) return openFailed(item, path);
    // The whole path when it fits the item's text, else the file's own name.
    const bool fits = std::strlen(problem) + path.size() < sizeof item->text;
    setItemText(item, "%s%s", problem, (fits ? path : fileLabel(path)).c_str());
    return kolv::ERR_DAL;
}

std::int16_t checkImage(ItemRecord* item, bool needsFile) {
    // Comes first because detectDownloadKind answers KIND_NONE for a missing file as well, and the
    // text would then blame the contents.
    if (const std::int16_t refused = checkImageTarget(item, needsFile)) return refused;
    if (needsFile && detectDownloadKind(item) == KIND_NONE) {
        setItemText(item, "Not a valid TEVO Download File!");
        return kolv::ERR_DAL;
    }
    return 0;
}

std::string fileLabel(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Works on the text of the path and not on the disk: /doc/../img/a.wbin becomes /img/a.wbin,
// whether or not it exists.
std::string shownPath(const std::string& path) { return std::filesystem::path(path).lexically_normal().string(); }

// Turns the write address into the 7-bit one handed to the callbacks: 0x34 and 0x35 both give
// 0x1a, and both 0 and 1 give 0, which checkImageTarget refuses.
std::uint8_t itemDevice(const ItemRecord* item) {
    return static_cast<std::uint8_t>(static_cast<std::int32_t>(item->toField) >> 1);
}

// True means that the host asked to stop, by returning anything but 0. Without a callback a
// download runs on unseen.
bool progress(const ItemRecord* item, const char* title, const char* caption, const std::string& value, int percent) {
    if (!item || !item->hostCallback) return false;
    return item->hostCallback(title, caption, value.c_str(), static_cast<std::int16_t>(percent)) != 0;
}

bool LineReader::next(std::string& line) {
    // Hands out at most 254 characters at a time, so a longer line arrives in pieces that count as
    // lines of their own. countLines reads through the same code, which keeps its total in step
    // with the line numbers of a download.
    char piece[255];
    if (!std::fgets(piece, sizeof piece, f_)) return false;
    line = piece;
    return true;
}

long countLines(const std::string& path) {
    FilePtr f(std::fopen(path.c_str(), "r"));
    if (!f) return 0;
    LineReader lines(f.get());
    std::string line;
    long count = 0;
    while (lines.next(line)) ++count;
    return count;
}

// Takes the first token and ignores what follows: 5445564f gives 54 45 56 4F. Both a line without
// tokens and a malformed one return false, and blank tells them apart. After a failure word may be
// partly filled.
bool parseWlnkWord(const std::string& line, std::uint8_t word[4], bool* blank) {
    const std::vector<std::string> first = tokens(line, 1);
    if (blank) *blank = first.empty();
    if (first.empty() || first[0].size() != 8) return false;
    for (int k = 0; k < 4; ++k) {
        const int value = hexByte(first[0].substr(static_cast<std::size_t>(2 * k), 2));
        if (value < 0) return false;
        word[k] = static_cast<std::uint8_t>(value);
    }
    return true;
}

bool parseListingLine(const std::string& line, std::uint8_t bytes[4], int& count) {
    // Five tokens are the leading one and four bytes, so the array cannot overflow. A comment ends
    // the list early: "@0 54 45 // x" gives 2 bytes and still returns true, so the caller has to
    // test count.
    const std::vector<std::string> parts = tokens(line, 5);
    count = 0;
    for (std::size_t k = 1; k < parts.size(); ++k) {
        if (parts[k].compare(0, 2, "//") == 0) break;
        const int value = hexByte(parts[k]);
        if (value < 0) return false;
        bytes[count++] = static_cast<std::uint8_t>(value);
    }
    return true;
}

int detectDownloadKind(const ItemRecord* item) {
    if (!item || !item->name || ::strnlen(item->name, kPathLimit + 1) > kPathLimit) return KIND_NONE;
    const std::string path = resolvePath(item, item->name);
    FilePtr f(std::fopen(path.c_str(), "rb"));
    if (!f) return KIND_NONE;
    char word[4];
    // Reads in steps of four, so the magic is found at offsets that are multiples of 4. A file
    // without it is read to its end and then opened again as text.
    while (std::fread(word, 1, 4, f.get()) == 4)
        if (std::memcmp(word, "TEVO", 4) == 0) return KIND_WBIN;
    f.reset(std::fopen(path.c_str(), "r"));
    if (!f) return KIND_NONE;
    LineReader lines(f.get());
    std::string line;
    // Gives up after 32767 lines. The same four bytes stand with blanks between them in a listing
    // and without in a wlnk file, which tells the two apart; the hexadecimal f has to be lower
    // case.
    for (int n = 0; n < kDetectLines && lines.next(line); ++n) {
        if (line.empty() || line[0] == '!' || line[0] == '#' || line[0] == '/') continue;
        if (line.find("54 45 56 4f") != std::string::npos) return KIND_LISTING;
        if (line.find("5445564f") != std::string::npos) return KIND_WLNK;
    }
    return KIND_NONE;
}

std::int16_t downloadWbin(I2CTransferFn read, I2CTransferFn write, ItemRecord* item) {
    std::string path;
    std::int16_t code = 0;
    if (!itemPath(item, path, code)) return code;
    const long length = fileLength(path);
    // The loop below reads whole words and would drop a tail of 1 to 3 bytes, so such a file is
    // refused before anything is sent. One that cannot be read passes here and is reported by the
    // open.
    if (length > 0 && length % 4 != 0) {
        setItemText(item, "%s: %ld bytes, not whole words", fileLabel(path).c_str(), length);
        return kolv::ERR_DAL;
    }
    const long words = length > 0 ? length / 4 : 0;
    FilePtr f(std::fopen(path.c_str(), "rb"));
    if (!f) return openFailed(item, path);
    const std::size_t chunk = (item->extra2Field & OPT_FOUR_BYTE_CHUNKS) ? kSmallChunk : kDownloadChunk;
    ChunkStream stream(write, itemDevice(item), chunk);
    // The image by the path it was read from (the document's folder in front of a relative name):
    // a cut-off tail behind ".." would read as a path of its own.
    const std::string title = format("Downloading %s", shownPath(path).c_str());
    bool cancelled = false;
    bool atEnd = false;
    for (long index = 0;; ++index) {
        if (stream.failure() != 0) break;
        std::uint8_t word[4];
        if (std::fread(word, 1, 4, f.get()) != 4) {
            atEnd = true;
            break;
        }
        const long offset = index * 4;
        // Calls the host once per chunk, not per word: with a chunk of 128 bytes, at words 0, 32,
        // 64 and so on.
        if (item->hostCallback && offset % static_cast<long>(chunk) == 0 &&
            progress(item, title.c_str(),
                     "Bytes written:", format("%ld of ~%ld", offset - static_cast<long>(item->fromField), words * 4),
                     static_cast<int>(index * 100 / std::max(words, 1L)))) {
            cancelled = true;
            break;
        }
        stream.addWord(word);
    }
    // The whole image is out: the window shows its end, not the start of the last chunk.
    if (atEnd && stream.failure() == 0)
        progress(item, title.c_str(),
                 "Bytes written:", format("%ld of ~%ld", words * 4 - static_cast<long>(item->fromField), words * 4),
                 100);
    return finishStream(read, item, stream, atEnd, "Download wbin file cancelled by User", cancelled);
}

std::int16_t downloadWlnk(I2CTransferFn read, I2CTransferFn write, ItemRecord* item) {
    std::string path;
    std::int16_t code = 0;
    if (!itemPath(item, path, code)) return code;
    const std::string name = fileLabel(path);
    FilePtr f(std::fopen(path.c_str(), "r"));
    if (!f) return openFailed(item, path);
    // Every data line is checked before anything is sent.
    long lineCount = 0;
    {
        LineReader lines(f.get());
        std::string line;
        while (lines.next(line)) {
            ++lineCount;
            if (line.empty() || line[0] == '!' || line[0] == '#') continue;
            std::uint8_t word[4];
            bool blank = false;
            // Blank lines are let through; anything else that does not start with a token of eight
            // hexadecimal digits stops the download while the device is still untouched.
            if (!parseWlnkWord(line, word, &blank) && !blank) {
                setItemText(item, "Bad wlnk line %ld in %s", lineCount, name.c_str());
                return kolv::ERR_DAL;
            }
        }
    }
    // Goes back for the second pass and clears the end-of-file mark the first one left.
    std::rewind(f.get());
    const std::size_t chunk = (item->extra2Field & OPT_FOUR_BYTE_CHUNKS) ? kSmallChunk : kDownloadChunk;
    ChunkStream stream(write, itemDevice(item), chunk);
    LineReader lines(f.get());
    std::string line;
    const std::string title = format("Downloading %s...", shownPath(path).c_str());
    bool cancelled = false;
    bool atEnd = false;
    for (long index = 0;; ++index) {
        if (stream.failure() != 0) break;
        if (!lines.next(line)) {
            atEnd = true;
            break;
        }
        // Asked before comment lines are skipped, so index keeps pace with the lineCount of the
        // first pass.
        if (progress(item, title.c_str(), "Bytes written:", format("%ld", stream.collected()),
                     static_cast<int>(index * 100 / std::max(lineCount, 1L)))) {
            cancelled = true;
            break;
        }
        if (line.empty() || line[0] == '!' || line[0] == '#') continue;
        std::uint8_t word[4];
        if (parseWlnkWord(line, word, nullptr)) stream.addWord(word);
    }
    // As for a wbin image: the window ends showing the whole image.
    if (atEnd && stream.failure() == 0)
        progress(item, title.c_str(), "Bytes written:", format("%ld", stream.collected()), 100);
    return finishStream(read, item, stream, atEnd, "Download wlnk file cancelled by User", cancelled);
}

std::int16_t downloadBlockText(I2CTransferFn read, I2CTransferFn write, ItemRecord* item) {
    std::string path;
    std::int16_t code = 0;
    if (!itemPath(item, path, code)) return code;
    FilePtr f(std::fopen(path.c_str(), "r"));
    if (!f) return openFailed(item, path);
    const long lineCount = countLines(path);
    // The check and the real run are separate objects, so the second starts with fresh counters
    // and flags. A file that fails the check returns its code before the first transfer.
    if (const std::int16_t checked = ListingRun(read, write, item, true).run(f.get(), path, lineCount)) return checked;
    std::rewind(f.get());
    return ListingRun(read, write, item, false).run(f.get(), path, lineCount);
}

}  // namespace tevo
