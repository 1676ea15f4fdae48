// The image writer of wokt32lnk: every line of data goes at once into the wlnk text image, the
// wbin image, the encrypted download listing (wdnl) and the annotated listing (".veri").
#pragma once

#include "tools/wokt32lnk/tolm_crypt.h"
#include "tools/wokt32lnk/tolm_write.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace wokt32lnk {

class ParserObject;
struct InputSpec;

class Writer {
public:
    // Creates the four files of outputName without its image extension. Throws LinkError.
    Writer(const std::string& outputName, std::span<const std::uint8_t> passPhrase);
    // Closes the files; files that close() did not finish are removed.
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // The output name without ".wdnl", ".wlnk", ".wbin" and ".veri" (tested in this order).
    static std::string baseNameOf(const std::string& outputName);

    const std::string& baseName() const { return baseName_; }
    const std::string& extensionList() const { return extensionList_; }
    std::uint32_t offset() const { return offset_; }
    void setComments(bool on) { comments_ = on; }

    // Writes one line of n bytes given as data text ("01 ab ...") into all four files.
    void writeLine(std::string_view comment, std::string_view data, std::uint16_t n);
    // Writes one 4-byte word as a line, as writeLine with its data text would.
    void writeWord(std::uint32_t word, std::string_view comment = {});
    // Writes an image block header.
    void writeHeader(const std::string& inputName, int destination, std::uint32_t size, std::uint16_t speed);
    // Writes a start header.
    void writeStartHeader(bool scramblingOff, std::uint32_t checksum, std::uint32_t pram);
    // Writes a text line into the annotated listing only.
    void listingLine(std::string_view text);
    // Moves the running offset forward to a (nothing is written into the gap).
    void setAddress(std::uint32_t a);
    // Appends one byte per pair of hexadecimal digits to the wbin image.
    void writeBinary(std::string_view compact);

    // Finishes the four files (listing, wdnl, wbin, wlnk) and gives them their names.
    // Throws LinkError when a file could not be written completely.
    void close();

private:
    // Emits one line whose data text, compact text and bytes are ready.
    void emitLine(std::string_view comment, std::string_view data, std::string_view compact, const std::uint8_t* bytes,
                  std::size_t byteCount, std::uint16_t n);
    void checkWrites();
    // The four writers in the order they are closed: listing, wdnl, wbin, wlnk.
    std::array<CTOLM_FileWrite*, 4> files() const;

    std::string baseName_;
    std::string extensionList_;
    std::uint32_t offset_ = 0;
    bool comments_ = true;
    bool listing_ = true;
    std::shared_ptr<CTOLM_CryptFileWrite> wdnl_;
    std::shared_ptr<CTOLM_FileWrite> wlnk_;
    std::shared_ptr<CTOLM_FileWrite> wbin_;
    std::shared_ptr<CTOLM_FileWrite> veri_;
    std::string line_;    // reused line text
    std::string binary_;  // reused bytes of writeBinary
};

// Writes every block of an object image; returns the byte count for the run's table.
std::uint32_t writeOutputForParserObjects(ParserObject& parser, const InputSpec& spec, Writer& writer);

}  // namespace wokt32lnk
