// The flash record walks, the instance chain walk, the dumps and the instance log.
#include "dov/model/device_records.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <set>

namespace dov {

namespace {

using kolv::image::RecordInfo;
using kolv::image::RecordKind;

// Walks two structures on the device, the image records in flash and the linked instance chain in
// processor memory, and turns them into lists and text. The flash side goes from a record header
// to either a FlashModuleEntry or a listing line. The chain side hands each instance record to a
// visitor, and ReadInstanceRequest can then fetch the words the chain lacks. InstanceDumpLines and
// ParseInstanceDump are two halves of one text format and have to change together. Lengths and
// links come from the device, so the walks check that they move forwards or do not repeat.
constexpr uint16_t kInfoModule = 0x0001;
constexpr uint16_t kChainParameter = 0x44;
constexpr uint32_t kAccess32 = 0xFFFFFFFF;
constexpr uint32_t kAccess16 = 0xFFFF;
constexpr uint32_t kAccessLow = 0xFF;
// A flash read is cut into pieces of this many bytes, so that no batch grows long.
constexpr uint32_t kFlashReadPiece = 64;

// The attribute lets the compiler check the arguments against the format string as it does for
// printf.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    // Output is limited to 511 characters plus the terminating zero; vsnprintf cuts off what goes
    // beyond.
    char buffer[512];
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

// Builds the word byte by byte, so the result does not depend on the host's byte order: 0x34 0x12
// 0x00 0x00 gives 0x1234. The bytes are widened to unsigned first, which keeps the shift by 24 out
// of a sign bit.
uint32_t le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

const std::string kRule(63, '#');

void write(std::FILE* out, const std::string& text) { std::fwrite(text.data(), 1, text.size(), out); }

}  // namespace

// ---- flash records ---------------------------------------------------------------------------

size_t FlashRecordSource::read(void* dst, size_t n) {
    if (position_ >= kFlashEnd) return 0;
    // Cuts the request at the end of the flash: at 0xFFFFF0 a request for 64 bytes reads 16. A
    // short count therefore means that the flash ended, not that the device failed to answer,
    // since ReadFlashBytes reports no failure.
    n = static_cast<size_t>(std::min<uint64_t>(n, kFlashEnd - position_));
    auto* out = static_cast<uint8_t*>(dst);
    for (size_t done = 0; done < n;) {
        // A request for 150 bytes becomes reads of 64, 64 and 22.
        const auto piece = static_cast<uint32_t>(std::min<size_t>(n - done, kFlashReadPiece));
        device_.ReadFlashBytes(static_cast<uint32_t>(position_ + done), piece, out + done);
        done += piece;
    }
    // Moved only after the loop, because the pieces are addressed relative to the old position.
    position_ += n;
    return n;
}

bool FlashRecordSource::skip(uint64_t n) {
    // No bound is tested here: a skip beyond the flash succeeds, and the next read then gives back
    // 0 bytes.
    position_ += n;
    return true;
}

// Reads only the headers and steps from one to the next by the length in word 2, so record
// contents are not transferred. Module records are collected, image records are just stepped over.
std::vector<FlashModuleEntry> CollectFlashModules(DeviceMemory& device) {
    std::vector<FlashModuleEntry> entries;
    uint64_t address = 0;
    while (address < kFlashEnd) {
        uint8_t bytes[kolv::image::kRecordHeaderBytes] = {};
        device.ReadFlashBytes(static_cast<uint32_t>(address), sizeof bytes, bytes);
        const uint32_t word0 = kolv::image::loadBe32(bytes);
        const uint32_t word1 = kolv::image::loadBe32(bytes + 4);
        const uint32_t word2 = kolv::image::loadBe32(bytes + 8);
        // The upper half of word 0 tells the record kinds apart; its lowest byte is the processor,
        // which is why word 0 is used again for the entry.
        const uint16_t mark = static_cast<uint16_t>(word0 >> 16);
        if (mark != kolv::image::kImageMark && mark != kolv::image::kModuleMark) {
            // Without a known mark word 2 cannot be taken as a length, so the walk looks for the
            // next record at a 512 KB boundary. Beyond 0xF80000 that boundary is 0x1000000, which
            // ends the loop.
            address = NextFlashBoundary(address + kolv::image::kRecordHeaderBytes);
            continue;
        }
        if (mark == kolv::image::kModuleMark)
            entries.push_back(FlashModuleEntry{static_cast<uint16_t>(word1 >> 16), static_cast<uint8_t>(word0), 2,
                                               static_cast<uint32_t>(address)});
        // In 64 bits, and only forwards: a length that wraps or points back would walk for ever.
        const uint64_t next = address + kolv::image::kRecordHeaderBytes + word2;
        if (next <= address) break;
        address = next;
    }
    return entries;
}

std::vector<std::string> FlashModuleDumpLines(const std::vector<FlashModuleEntry>& entries) {
    std::vector<std::string> lines{"\n", kRule + "\n", "# TEVO Flash Modules\n", kRule + "\n", "\n"};
    for (const FlashModuleEntry& e : entries) {
        // The width and precision of 30 both pad and cut the label, so that the colons line up.
        lines.push_back(format(" %-30.30s: 0x%8.8x\n", "m_address", e.address));
        lines.push_back(format(" %-30.30s: 0x%4.4x\n", "m_moduleID", e.moduleId));
        lines.push_back(format(" %-30.30s: %d\n", "m_procId", e.procId));
        lines.push_back(" \n");
    }
    return lines;
}

std::string FlashListingLine(const RecordInfo& info) {
    const unsigned long long size = info.recordBytes();
    const auto position = static_cast<unsigned long long>(info.position);
    // The name is kept zero-terminated within its 128 bytes by the record reader.
    const char* name = info.name;
    // Module id 0x3FFF packs four version numbers into one word, a byte each: 0x01020304 prints as
    // 1.2.3.04.
    if (info.moduleId() == 0x3FFF) {
        const uint32_t v = info.version;
        return format("Address=0x%8.8llx Size=0x%8.8llx Module ID=0x%4.4x Version=%d.%d.%d.%02d   %s\n", position, size,
                      info.moduleId(), static_cast<int>(v >> 24), static_cast<int>(v >> 16 & 0xFF),
                      static_cast<int>(v >> 8 & 0xFF), static_cast<int>(v & 0xFF), name);
    }
    // Other modules keep two 16-bit numbers in the version word and a third in the low 29 bits of
    // the build word, whose bits 30 and 31 are the letters. Version 0x00020005 with build
    // 0x40000007 prints as 2.5.7L. A clear bit prints a blank, so the names stay aligned.
    return format("Address=0x%8.8llx Size=0x%8.8llx Module ID=0x%4.4x Version=%d.%d.%d%s%s %s\n", position, size,
                  info.moduleId(), static_cast<int>(info.version >> 16), static_cast<int>(info.version & 0xFFFF),
                  static_cast<int>(info.build & 0x1FFFFFFF), (info.build & 0x40000000) ? "L" : " ",
                  (info.build & 0x80000000) ? "M" : " ", name);
}

void ListFlashRecords(DeviceMemory& device, std::FILE* out) {
    uint64_t address = 0;
    while (address < kFlashEnd) {
        // A new source for each record, because reading a header moves the source while the walk
        // steps by record starts.
        FlashRecordSource source(device, address);
        RecordInfo info;
        kolv::image::readRecordHeader(source, info);
        if (info.kind == RecordKind::Invalid) {
            address = NextFlashBoundary(address + kolv::image::kRecordHeaderBytes);
            continue;
        }
        if (info.kind == RecordKind::Module) write(out, FlashListingLine(info));
        const uint64_t next = info.position + info.recordBytes();
        // A record has to end above its own start; otherwise the same header would be read again
        // without end.
        if (next <= address) break;
        address = next;
    }
}

// Unlike the flash walk this one does not look for a later record after an invalid one: it stops
// and returns that position. An empty result means that no further header could be read, as at the
// end of the file, or that the seek failed.
std::optional<uint64_t> ListFileRecords(std::FILE* in, std::FILE* out) {
    for (;;) {
        // Starts at the file's current position, which the seek below has set to the next record.
        kolv::image::FileRecordSource source(in);
        RecordInfo info;
        if (!kolv::image::readRecordHeader(source, info)) return std::nullopt;
        if (info.kind == RecordKind::Invalid) return info.position;
        if (info.kind == RecordKind::Module) write(out, FlashListingLine(info));
        // A record that claims to go on past the file's end ends the listing at the next read.
        if (fseeko(in, static_cast<off_t>(std::min<uint64_t>(info.position + info.recordBytes(), INT64_MAX)),
                   SEEK_SET) != 0)
            return std::nullopt;
    }
}

// ---- the instance chain ----------------------------------------------------------------------

std::string WalkInstanceChain(DeviceMemory& device, const std::function<void(const ChainInstance&)>& visit) {
    // A module block is four words: next block, first instance record, module id, processor. An
    // instance record is three, of which the first links to the next record and the last packs the
    // instance number and channel counts. Zero ends either list, so a start word of zero is an
    // empty chain and not an error.
    uint32_t block = device.ReadModuleWord(kInfoModule, 1, kChainParameter, kAccess32);
    // Blocks and records share one set, so a record link that leads back to a block is caught as
    // well.
    std::set<uint32_t> seen;
    size_t blocks = 0;
    size_t records = 0;
    while (block != 0) {
        if (!seen.insert(block).second) return format("Instance chain: module block 0x%8.8x read twice", block);
        if (++blocks > kMaxChainBlocks) return format("Instance chain: more than %zu module blocks", kMaxChainBlocks);
        // All 16 bytes have to lie below 4 GB: 0xFFFFFFF0 is the last address accepted.
        if (block > UINT32_MAX - 15) return format("Instance chain: module block 0x%8.8x leaves the memory", block);
        uint8_t words[16] = {};
        device.ReadMemoryBlock(block, sizeof words, words);
        // The block's words are taken out before its records are walked, since they are needed for
        // each of them and for the step to the next block.
        const uint32_t next = le32(words);
        const auto moduleId = static_cast<uint16_t>(le32(words + 8));
        const auto procId = static_cast<uint8_t>(le32(words + 12));
        for (uint32_t record = le32(words + 4); record != 0;) {
            if (!seen.insert(record).second)
                return format("Instance chain: instance record 0x%8.8x read twice", record);
            if (++records > kMaxChainRecords)
                return format("Instance chain: more than %zu instance records", kMaxChainRecords);
            // The same test for 12 bytes, with 0xFFFFFFF4 as the last address accepted.
            if (record > UINT32_MAX - 11)
                return format("Instance chain: instance record 0x%8.8x leaves the memory", record);
            uint8_t fields[12] = {};
            device.ReadMemoryBlock(record, sizeof fields, fields);
            const uint32_t word2 = le32(fields + 8);
            // Word 2 holds the instance in bits 0-7, the inputs in 8-15 and the outputs in 16-23:
            // 0x00020801 is instance 1 with 8 inputs and 2 outputs. The visit happens at once, so
            // a caller has already seen the earlier records when the walk ends with an error text.
            visit(ChainInstance{moduleId, static_cast<uint8_t>(word2), procId, static_cast<uint8_t>(word2 >> 8),
                                static_cast<uint8_t>(word2 >> 16)});
            record = le32(fields);
        }
        block = next;
    }
    return {};
}

// The identity and channel counts come from the chain record; the rest takes separate device
// reads, one for each input source among them. A module with 8 inputs costs at least ten reads.
InstanceRequest ReadInstanceRequest(DeviceMemory& device, const ChainInstance& c) {
    InstanceRequest r;
    r.moduleId = c.moduleId;
    r.instance = c.instance;
    r.dspIndex = c.procId;
    r.inputCount = c.inputs;
    r.outputCount = c.outputs;
    r.createParameter = device.ReadModuleWord(c.moduleId, c.instance, 0x10, kAccess32);
    // Access 2 is a mask that selects bit 1 of word 0. The result is used only as zero or
    // non-zero.
    r.bypass = static_cast<int32_t>(device.ReadModuleWord(c.moduleId, c.instance, 0, 2));
    // Source words start at 0x18, four bytes apart, so the input with index 3 is read from 0x24.
    for (unsigned i = 0; i < c.inputs; ++i)
        r.inputSources.push_back(
            device.ReadModuleWord(c.moduleId, c.instance, static_cast<uint16_t>(0x18 + 4 * i), kAccess32));
    // The RSMX modules keep their mode in the processor's own RSMX module, same instance.
    if (c.moduleId >= 0x25 && c.moduleId <= 0x27 && c.procId <= 2)
        r.rsmxMode =
            (device.ReadModuleWord(static_cast<uint16_t>(0x25 + c.procId), c.instance, 0x1C, kAccessLow) & 0xFF) + 1;
    // For other modules rsmxMode is still 0, which AddInstance takes as no mode given; that is why
    // a mode read from the device is counted from 1.
    return r;
}

// ---- the instance dump and the sample listing ------------------------------------------------

std::vector<std::string> InstanceDumpLines(const std::vector<InstanceRequest>& list) {
    // The labels below are what ParseInstanceDump waits for, in this order. Renaming or moving one
    // here without changing kWords would stop the text from being read back.
    std::vector<std::string> lines{"\n", kRule + "\n", "# TEVO Instances\n", kRule + "\n", "\n"};
    for (const InstanceRequest& r : list) {
        lines.push_back(format(" %-30.30s: 0x%4.4x\n", "m_moduleID", static_cast<unsigned>(r.moduleId)));
        lines.push_back(format(" %-30.30s: 0x%4.4x\n", "m_instanceID", static_cast<unsigned>(r.instance)));
        lines.push_back(format(" %-30.30s: %d\n", "m_procId", r.dspIndex));
        // Written without "0x"; the reader parses base 16, which accepts the value with or without
        // the prefix.
        lines.push_back(format(" %-30.30s: %8.8x\n", "m_parameter", r.createParameter));
        lines.push_back(format(" %-30.30s: %d\n", "m_knDataIn", r.inputCount));
        lines.push_back(format(" %-30.30s: %d\n", "m_knDataOut", r.outputCount));
        if (r.inputCount > 0) {
            for (size_t i = 0; i < r.inputSources.size(); ++i) {
                const uint32_t s = r.inputSources[i];
                // Source 0x02010106 prints as mid=0106 inst=01 channel=02.
                lines.push_back(format("   ssel %d: mid=%4.4x inst=%2.2x channel=%2.2x\n", static_cast<int>(i),
                                       s & 0xFFFF, s >> 16 & 0xFF, s >> 24));
            }
        }
        lines.push_back("\n");
    }
    return lines;
}

std::vector<InstanceRequest> ParseInstanceDump(std::string_view text) {
    static constexpr const char* kWords[] = {"m_moduleID",  "m_instanceID", "m_procId",
                                             "m_parameter", "m_knDataIn",   "m_knDataOut"};
    std::vector<InstanceRequest> list;
    // Filled one value at a time and added to the list only with its output count, so an entry cut
    // off before that is dropped.
    InstanceRequest entry;
    size_t awaited = 0;      // index into kWords of the next word
    bool valueNext = false;  // the token after the awaited word is its value
    size_t at = 0;
    while (at < text.size()) {
        const auto separator = [](char c) { return c == ':' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
        while (at < text.size() && separator(text[at])) ++at;
        size_t end = at;
        while (end < text.size() && !separator(text[end])) ++end;
        if (end == at) break;
        const std::string token(text.substr(at, end - at));
        at = end;
        if (!valueNext) {
            // Tokens other than the awaited word are passed over. This is how the heading, the
            // rules and the "ssel" lines are skipped without being parsed.
            valueNext = token == kWords[awaited];
            continue;
        }
        valueNext = false;
        // The two channel counts, words 4 and 5, are written in decimal; the earlier words are
        // read as hexadecimal.
        const bool decimal = awaited >= 4;
        // strtoul needs a terminating zero, hence the copied token. Text that is no number gives
        // 0.
        const auto value = static_cast<uint32_t>(std::strtoul(token.c_str(), nullptr, decimal ? 10 : 16));
        switch (awaited) {
            case 0: entry.moduleId = static_cast<int32_t>(value & 0xFFFF); break;
            case 1: entry.instance = static_cast<int32_t>(value & 0xFF); break;
            case 2: entry.dspIndex = static_cast<int32_t>(value & 0xFF); break;
            case 3: entry.createParameter = value; break;
            case 4: entry.inputCount = static_cast<int32_t>(value & 0xFF); break;
            default:
                entry.outputCount = static_cast<int32_t>(value & 0xFF);
                list.push_back(entry);
                // Starts the next entry from defaults, so that nothing carries over from the one
                // just stored.
                entry = InstanceRequest{};
                break;
        }
        // After the output count, index 5, this wraps to 0 and the next module id is awaited.
        awaited = (awaited + 1) % std::size(kWords);
    }
    return list;
}

std::string_view SampleInstanceListing() {
    // Written as the dump writes it; the reader takes the same text back.
    static const std::string listing = [] {
        struct Row {
            int module, instance, proc;
            uint32_t parameter;
            int inputs, outputs;
        };
        // The columns are module, instance, processor, create parameter, inputs and outputs.
        static constexpr Row rows[] = {
            {0x0106, 1, 0, 0x000C7FDC, 2, 0},  {0x0106, 2, 0, 0x000C7FDC, 2, 0}, {0x0106, 3, 0, 0x000C7FDC, 2, 0},
            {0x0105, 1, 0, 0x000C7FDC, 0, 2},  {0x0105, 2, 0, 0x000C7FDC, 0, 2}, {0x0104, 1, 0, 0x000C7FDC, 8, 0},
            {0x0104, 2, 0, 0x000C7FDC, 8, 0},  {0x0103, 1, 0, 0x000C7FDC, 0, 8}, {0x0103, 2, 0, 0x000C7FDC, 0, 8},
            {0x0103, 3, 0, 0x000C7FDC, 0, 8},  {0x0102, 1, 0, 0x000C7FE8, 8, 8}, {0x0101, 1, 0, 0x000C7FE8, 8, 0},
            {0x0100, 1, 0, 0x000C01D8, 0, 12}, {0x0023, 1, 2, 0, 0, 0},          {0x0022, 1, 1, 0, 0, 0},
            {0x0021, 1, 0, 0, 0, 0},           {0x0013, 1, 2, 0, 0, 0},          {0x0012, 1, 1, 0, 0, 0},
            {0x0011, 2, 0, 0, 0, 0},           {0x0011, 1, 0, 0, 0, 0},          {0x0003, 1, 2, 0x000C3FDC, 0, 2},
            {0x0002, 1, 1, 0x000C7FDC, 0, 2},  {0x0001, 1, 0, 0x000C7FC8, 0, 2},
        };
        std::vector<InstanceRequest> list;
        for (const Row& row : rows) {
            InstanceRequest r;
            r.moduleId = row.module;
            r.instance = row.instance;
            r.dspIndex = row.proc;
            r.createParameter = row.parameter;
            r.inputCount = row.inputs;
            r.outputCount = row.outputs;
            // One zero source for each input makes the dump write its "ssel" lines: two for the
            // first row, none for a row without inputs.
            r.inputSources.assign(static_cast<size_t>(row.inputs), 0);
            list.push_back(r);
        }
        std::string text;
        for (const std::string& line : InstanceDumpLines(list)) text += line;
        return text;
    }();
    // The text is built on the first call and lives until the program ends, so the returned view
    // stays valid.
    return listing;
}

// ---- the instance log ------------------------------------------------------------------------

const char* ModuleTypeName(int type) {
    static constexpr const char* kNames[] = {"UNDEFINED",      "INPUT_INTERFACE",        "OUTPUT_INTERFACE",
                                             "POSTPROCESSING", "POSTPROCESSING_CONTROL", "CONTROL"};
    return type >= 0 && type <= 5 ? kNames[type] : kNames[0];
}

std::string ProcessorName(int index) { return "WOKT" + std::to_string(index + 1); }

std::string WriteInstanceLog(DeviceMemory& device, const ModuleLookup* catalogue, bool internal, std::FILE* out) {
    return WalkInstanceChain(device, [&](const ChainInstance& c) {
        // With no catalogue nothing is found, so unless internal is set the log stays empty
        // although the chain is still walked.
        const std::optional<CatalogueModuleText> module =
            catalogue ? catalogue->FindModule(c.moduleId) : std::optional<CatalogueModuleText>{};
        if (!module && !internal) return;
        if (module) {
            write(out, format(" %-30.30s: %s\n", "module Name", module->name.c_str()));
            write(out, format(" %-30.30s: %s\n", "module Description", module->description.c_str()));
            write(out, format(" %-30.30s: %s\n", "module Type", ModuleTypeName(module->type)));
        } else {
            write(out, format(" %-30.30s: %s\n", "module Name", "Unknown - Internal"));
        }
        write(out, format(" %-30.30s: 0x%4.4x\n", "module ID", c.moduleId));
        write(out, format(" %-30.30s: 0x%4.4x\n", "instance ID", c.instance));
        write(out, format(" %-30.30s: %s\n", "processor", ProcessorName(c.procId).c_str()));
        // Channel counts are written only for modules the catalogue does not describe.
        if (!module) {
            write(out, format(" %-30.30s: %d\n", "Audio Inputs", c.inputs));
            write(out, format(" %-30.30s: %d\n", "Audio Outputs", c.outputs));
        }
        write(out, "\n");
    });
}

}  // namespace dov
