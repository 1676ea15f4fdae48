// Reader of the object dump: sections, symbols and the relocations carried into the record.
#include "tools/wokt32_add_mod_header/object_dump.h"

#include "tools/wokt32_add_mod_header/module_config.h"
#include "tools/wokt32_add_mod_header/text_scan.h"
#include "tools/wokt32_add_mod_header/tool_exit.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace addmodheader {
namespace {

using kolv::image::RelocationEntry;

// The part of the dump that the current line belongs to. It stays None until the first heading,
// and lines before that are skipped.
enum class Part { None, Sections, Symbols, Relocations };

// Relocation types carried into the record, by the dumper's name; the index is the type.
constexpr auto& kCarried = kolv::image::kRelocationTypeNames;
// Comes as a pair of records; readRelocationLine checks the pair and carries neither.
constexpr std::string_view kBaseRelative = "R_WOKT_BASE_REL";
// Types that are dropped without a message. A type found neither here, nor in kCarried, nor equal
// to kBaseRelative ends the run.
constexpr std::array<std::string_view, 6> kIgnored = {"R_WOKT_NONE",   "R_WOKT_STUB_HI16",  "R_WOKT_ABS_22",
                                                      "R_WOKT_REL_20", "R_WOKT_PCREL_LO16", "R_WOKT_PCREL_HI16"};
// Sections whose relocations are for debuggers, not for the loader.
constexpr std::array<std::string_view, 4> kDebugSections = {".comment", ".stab", ".line", ".debug"};

bool isDecimal(std::string_view word) {
    // The test for empty is needed because all_of is true for an empty range.
    return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void defineSymbol(ObjectDump& dump, std::string_view name, std::uint32_t value) {
    const auto [it, added] = dump.symbols.emplace(std::string(name), value);
    // emplace leaves an existing entry alone, so it points to the old value. The same name with
    // the same value may repeat; a different value ends the run.
    if (!added && it->second != value)
        fail(kExitError, "error: redefinition of %s with value 0x%08x (old value 0x%08x)\n", it->first.c_str(), value,
             it->second);
}

// Does not return for an unknown name. Relocations are resolved as they are read, so the dump's
// symbol table has to come before its relocation records.
std::uint32_t symbolValue(const ObjectDump& dump, std::string_view name) {
    const auto it = dump.symbols.find(std::string(name));
    if (it == dump.symbols.end())
        fail(kExitError, "error: symbol %.*s not found\n", static_cast<int>(name.size()), name.data());
    return it->second;
}

// The value of a relocation's third word: a symbol, or a symbol "+" "0x" and hex digits.
std::uint32_t resolveExpression(const ObjectDump& dump, std::string_view text) {
    const std::size_t plus = text.find('+');
    if (plus == std::string_view::npos) return symbolValue(dump, text);
    const std::uint32_t base = symbolValue(dump, text.substr(0, plus));
    const std::string_view offset = text.substr(plus + 1);
    std::uint32_t add = 0;
    // The length is tested first, so that both index accesses stay inside the text; "0x" needs at
    // least one digit after it.
    if (offset.size() < 3 || offset[0] != '0' || (offset[1] != 'x' && offset[1] != 'X') ||
        !parseHexWord(offset.substr(2), add))
        fail(kExitError, "error: offset of %.*s is not a hexadecimal number\n", static_cast<int>(text.size()),
             text.data());
    // With sym at 0x04000100, "sym+0x10" gives 0x04000110. The sum wraps at 32 bits, so an offset
    // of 0xfffffffc subtracts 4.
    return base + add;
}

// Takes a line only if it has the full shape of a section row: seven words with an index, a name
// and four hexadecimal numbers. Other lines of the part, such as column titles, are passed over.
// The load address and file offset are parsed just for this check.
void readSectionLine(ObjectDump& dump, const std::vector<std::string_view>& w) {
    std::uint32_t size = 0, vma = 0, lma = 0, fileOffset = 0;
    if (w.size() != 7 || !isDecimal(w[0]) || !parseHexWord(w[2], size) || !parseHexWord(w[3], vma) ||
        !parseHexWord(w[4], lma) || !parseHexWord(w[5], fileOffset))
        return;
    // The row gives the size before the address, while Section takes the address first.
    dump.sections.push_back(Section{std::string(w[1]), vma, size});
}

// The value is the first word and the name the last, in rows of five or six words. Symbols named
// like sections matter here too, because readRelocationLine looks up a section's address by its
// name.
void readSymbolLine(ObjectDump& dump, const std::vector<std::string_view>& w) {
    std::uint32_t value = 0;
    if ((w.size() != 5 && w.size() != 6) || !parseHexWord(w[0], value)) return;
    if (w.size() == 6) {
        defineSymbol(dump, w[5], value);
        return;
    }
    // In five-word rows these two names carry numbers rather than addresses and stay out of the
    // symbol map. Labels starting with ".LC" are left out as well, so their repetition cannot trip
    // the redefinition check.
    if (w[4] == "WOKT_MODULE_VERSION") dump.version = value;
    else if (w[4] == "WOKT_MODULE_BUILD")
        dump.build = value;
    else if (!w[4].starts_with(".LC"))
        defineSymbol(dump, w[4], value);
}

// The state of a "RELOCATION RECORDS FOR [...]:" part.
struct RelocationPart {
    std::string section;   // the section the records patch
    bool ignored = false;  // a debugging section
};

// Handles one record line; reads the partner line of a base-relative record from in.
void readRelocationLine(ObjectDump& dump, const RelocationPart& part, const std::string& line, std::istream& in) {
    const std::vector<std::string_view> w = splitWords(line);
    std::uint32_t offset = 0;
    // A record is an offset, a type and an expression; blank lines and column titles fail this
    // test.
    if (part.ignored || w.size() != 3 || !parseHexWord(w[0], offset) || !w[1].starts_with("R_")) return;
    const std::string_view type = w[1];
    if (std::find(kIgnored.begin(), kIgnored.end(), type) != kIgnored.end()) return;
    if (type == kBaseRelative) {
        std::string next;
        // Reading the partner here takes it out of the stream, so the main loop does not see it as
        // a record of its own. Both must have the same offset.
        const bool got = readLine(in, next);
        const std::vector<std::string_view> nw = splitWords(next);
        std::uint32_t nextOffset = 0;
        if (!got || nw.size() != 3 || !parseHexWord(nw[0], nextOffset) || nextOffset != offset)
            fail(kExitError, "error: BASE_REL relocation format error %s\n", next.c_str());
        return;
    }
    const auto known = std::find(kCarried.begin(), kCarried.end(), type);
    // Ending the run is better than a module record that silently lacks a patch.
    if (known == kCarried.end()) fail(kExitError, "error: unknown relocation %s\n", line.c_str());
    RelocationEntry entry;
    // The position in kCarried is the type number, so the order of that table is part of the
    // record format.
    entry.type = static_cast<std::uint16_t>(known - kCarried.begin());
    // Offsets in the dump count from the start of the section: 0x10 in a section at 0x04000000
    // gives the site 0x04000010.
    entry.site = offset + symbolValue(dump, part.section);
    entry.value = resolveExpression(dump, w[2]);
    // Bit 2 of the site must be clear: 0x04000008 passes, 0x0400000c ends the run.
    if (entry.type == kolv::image::R_WOKT_STUB_LO16 && (entry.site & 4) != 0)
        fail(kExitError, "error: misaligned long call trampoline stub at addr 0x%08x\n", entry.site);
    dump.relocations.push_back(entry);
}

}  // namespace

// Headings are tested before anything else, so each one ends the part before it, and the other
// lines go to the reader of the current part. Results are added to dump, which also holds the
// symbols that later relocation lines need.
void readObjectDump(std::istream& in, ObjectDump& dump) {
    static constexpr std::string_view kRecordsFor = "RELOCATION RECORDS FOR [";
    Part part = Part::None;
    RelocationPart records;
    std::string line;
    while (readLine(in, line)) {
        const std::string_view text = line;
        if (text.starts_with("Sections:")) {
            part = Part::Sections;
        } else if (text.starts_with("SYMBOL TABLE:")) {
            part = Part::Symbols;
        } else if (text.starts_with(kRecordsFor)) {
            part = Part::Relocations;
            const std::string_view rest = text.substr(kRecordsFor.size());
            // "RELOCATION RECORDS FOR [.text]:" gives ".text".
            records.section = std::string(rest.substr(0, rest.find("]:")));
            // Matching by prefix also covers longer names such as ".debug_info".
            records.ignored = std::any_of(kDebugSections.begin(), kDebugSections.end(),
                                          [&](std::string_view p) { return records.section.starts_with(p); });
        } else if (part == Part::Sections) {
            readSectionLine(dump, splitWords(text));
        } else if (part == Part::Symbols) {
            readSymbolLine(dump, splitWords(text));
        } else if (part == Part::Relocations) {
            readRelocationLine(dump, records, line, in);
        }
    }
}

// Gives the distance from the segment's base to the end of its highest section, rounded up to 8
// bytes, so gaps between sections count. It is 0 when no section lies there.
std::uint32_t segmentExtent(const ObjectDump& dump, std::uint32_t base) {
    std::uint64_t end = 0;
    bool any = false;
    for (const Section& s : dump.sections) {
        // Only bits 26 to 29 of the section's address are compared, so a base with other bits set
        // matches no section.
        if (segmentOf(s.vma) != base) continue;
        // The sum is made in 64 bits so that a section near the top of the address space does not
        // wrap to a small end.
        end = std::max<std::uint64_t>(end, std::uint64_t{s.vma} + s.size);
        any = true;
    }
    // The mask drops the segment bits and the low three bits: an end of 0x04000125 becomes
    // 0x0400012c after adding 7, and 0x128 after the mask.
    return any ? static_cast<std::uint32_t>((end + 7) & 0x3FFFFF8u) : 0;
}

}  // namespace addmodheader
