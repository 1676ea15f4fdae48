// Readers of the module configuration: keywords and segment lines of format 2.0, number lines of
// format 0, and the module name taken from a file name.
#include "tools/wokt32_add_mod_header/module_config.h"

#include "platform/ground/no_case.h"
#include "tools/wokt32_add_mod_header/text_scan.h"
#include "tools/wokt32_add_mod_header/tool_exit.h"

#include <algorithm>
#include <cstdlib>

namespace addmodheader {
namespace {

using kolv::image::SegmentWord;

constexpr std::uint32_t kSizeField = 0x00FFFFFF;

// Values that a format-2.0 file gives for version and build; they yield to the command line
// and the object dump.
struct FileVersion {
    std::uint32_t version = 0;
    std::uint32_t build = 0;
};

// Index 0 to 7 of the static segment at base; ends the run when base lies outside them.
unsigned segmentIndex(std::uint32_t base) {
    const std::uint32_t index = (base >> 26) - 1;
    if (index >= kSegments)
        fail(kExitSegmentAddress, "wokt32_add_mod_header Error: Segment address: <0x%8.8x> out of range\n", base);
    return index;
}

// The size field of a segment at base. The flash-text segment's size is set later, from its
// relocations, so only the others must fit the 24-bit field.
std::uint32_t segmentSize(const ObjectDump& dump, std::uint32_t base, std::uint8_t type) {
    const std::uint32_t size = segmentExtent(dump, base);
    if (size > kSizeField && type != kolv::image::SEG_FLASH_TEXT)
        fail(kExitError, "wokt32_add_mod_header Error: Segment size 0x%x at address <0x%8.8x> exceeds 24 bits\n", size,
             base);
    return size & kSizeField;
}

void noteFlashText(ModuleConfig& config, unsigned index, std::uint32_t base) {
    // The same segment named once per memory configuration is one segment.
    if (config.flashTextIndex && config.flashTextBase != base)
        fail(kExitError, "wokt32_add_mod_header Error: more than one FText segment (<0x%8.8x> and <0x%8.8x>)\n",
             config.flashTextBase, base);
    config.flashTextIndex = index;
    config.flashTextBase = base;
}

// "Text", "FText" and "SData" lines: a decimal location and "0x" and the linker base.
void staticSegment(ModuleConfig& config, const ObjectDump& dump, std::string_view value, std::uint8_t type) {
    NumberScanner scan(value);
    std::int64_t location = 0;
    std::uint32_t base = 0;
    if (!scan.decimal(location) || !scan.hex(base)) return;
    const unsigned index = segmentIndex(base);
    SegmentWord word;
    word.size = segmentSize(dump, base, type);
    word.flagA = true;
    word.flagB = true;
    word.location = static_cast<std::uint8_t>(location & 0xF);
    word.segmentType = type;
    config.segmentWords[config.current][index] = word.encode();
    config.segmentCount = std::max(config.segmentCount, index + 1);
    if (type == kolv::image::SEG_FLASH_TEXT) noteFlashText(config, index, base);
}

// "DFix", "DCom" and "DData" lines: exactly one location, into a field of the current
// configuration's dynamic word. Bits 2 and 3 of an earlier location in the field stay.
void dynamicSegment(ModuleConfig& config, std::string_view value, std::optional<unsigned> field) {
    NumberScanner scan(value);
    std::int64_t location = 0, extra = 0;
    if (!scan.decimal(location) || scan.decimal(extra)) return;
    unsigned f = 0;
    if (field) {
        f = *field;
    } else {
        f = config.nextDynamic[config.current]++;
        if (f >= kSegments) return;
    }
    if (f == 1 && location != 1 && location != 2 && location != 5 && location != 6)
        std::printf(
            "wokt32_add_mod_header Warning: Common memory data structure must be located in "
            "common memory or uncached external memory\n");
    std::uint32_t& word = config.dynamicWords[config.current];
    word = (word & ~(0x3u << (4 * f))) | (static_cast<std::uint32_t>(location & 0xF) << (4 * f));
}

std::int64_t numberOrZero(std::string_view value) { return parseNumber(value).value_or(0); }

// One line of a format-2.0 file, once its keyword is honoured.
void applyKeyword(ModuleConfig& config, FileVersion& file, const ObjectDump& dump, std::string_view keyword,
                  std::string_view value) {
    if (ground::equalsNoCase(keyword, "ModuleName:")) config.moduleName = std::string(firstWord(value));
    else if (ground::equalsNoCase(keyword, "moduleVersion:"))
        file.version = static_cast<std::uint32_t>(numberOrZero(value));
    else if (ground::equalsNoCase(keyword, "moduleBuild:"))
        file.build = static_cast<std::uint32_t>(numberOrZero(value));
    else if (ground::equalsNoCase(keyword, "ModuleId:"))
        config.moduleId = numberOrZero(value);
    else if (ground::equalsNoCase(keyword, "ModuleType:"))
        config.moduleType = numberOrZero(value);
    else if (ground::equalsNoCase(keyword, "ProcID:"))
        config.procId = numberOrZero(value);
    else if (ground::equalsNoCase(keyword, "cachedStack:"))
        ;  // accepted for the loader's documentation; nothing in the record depends on it
    else if (ground::equalsNoCase(keyword, "MemConfigSD:"))
        config.current = 1;
    else if (ground::equalsNoCase(keyword, "MemConfigNoSD:"))
        config.current = 0;
    else if (ground::startsWithNoCase(keyword, "FText"))
        staticSegment(config, dump, value, kolv::image::SEG_FLASH_TEXT);
    else if (ground::startsWithNoCase(keyword, "Text"))
        staticSegment(config, dump, value, kolv::image::SEG_TEXT);
    else if (ground::startsWithNoCase(keyword, "SDATA"))
        staticSegment(config, dump, value, kolv::image::SEG_STATIC_DATA);
    else if (ground::startsWithNoCase(keyword, "DFIX"))
        dynamicSegment(config, value, 0u);
    else if (ground::startsWithNoCase(keyword, "DCOM"))
        dynamicSegment(config, value, 1u);
    else if (ground::startsWithNoCase(keyword, "DDATA"))
        dynamicSegment(config, value, std::nullopt);
    else
        std::printf("wokt32_add_mod_header Warning: Keyword: <%.*s> unknown\n", static_cast<int>(keyword.size()),
                    keyword.data());
}

// A format-0 segment line: type, location, flagA, flagB and "0x" base.
bool format0Segment(ModuleConfig& config, const ObjectDump& dump, std::string_view line) {
    NumberScanner scan(line);
    std::int64_t type = 0, location = 0, flagA = 0, flagB = 0;
    std::uint32_t base = 0;
    if (!scan.decimal(type) || !scan.decimal(location) || !scan.decimal(flagA) || !scan.decimal(flagB) ||
        !scan.hex(base))
        return false;
    const unsigned index = config.segmentCount;
    if (index >= kSegments) fail(kExitError, "wokt32_add_mod_header Error: more than %u segment lines\n", kSegments);
    SegmentWord word;
    word.segmentType = static_cast<std::uint8_t>(type & 0x3);
    word.size = segmentSize(dump, base, word.segmentType);
    word.flagA = (flagA & 1) != 0;
    word.flagB = (flagB & 1) != 0;
    word.location = static_cast<std::uint8_t>(location & 0x3);
    config.segmentWords[0][index] = word.encode();
    config.segmentCount = index + 1;
    if (word.segmentType == kolv::image::SEG_FLASH_TEXT) noteFlashText(config, index, base);
    return true;
}

// The text after a line's prefix, or nothing when the line does not start with it.
std::optional<std::string_view> after(std::string_view line, std::string_view prefix) {
    if (!line.starts_with(prefix)) return std::nullopt;
    return line.substr(prefix.size());
}

}  // namespace

void readModuleConfig(std::istream& in, ModuleConfig& config, const Options& options, const ObjectDump& dump) {
    FileVersion file;
    std::string line;
    while (readLine(in, line)) {
        const std::string_view keyword = firstWord(line);
        if (keyword.starts_with("###")) break;
        const std::size_t colon = line.find(':');
        if (keyword.empty() || keyword[0] == '#' || colon == std::string::npos) continue;
        const std::string_view value = std::string_view(line).substr(colon + 1);
        if (ground::equalsNoCase(keyword, "ConfigVersion:")) {
            const std::string number(firstWord(value));
            char* end = nullptr;
            const float v = std::strtof(number.c_str(), &end);
            if (end != number.c_str()) config.configVersion = v;
            continue;
        }
        if (config.configVersion >= 2.0f) applyKeyword(config, file, dump, keyword, value);
    }
    if (options.procId) config.procId = *options.procId;
    if (options.moduleId) config.moduleId = options.moduleId;
    if (config.version == 0) config.version = file.version;
    if (config.build == 0) config.build = file.build;
    if (config.configVersion >= 2.0f) config.configFormat = 1;
}

void readModuleConfigFormat0(std::istream& in, ModuleConfig& config, const Options& options, const ObjectDump& dump) {
    in.clear();
    in.seekg(0);
    std::string line;
    std::uint32_t id = 0;
    std::int64_t type = 0, proc = 0;
    if (!readLine(in, line)) line.clear();
    NumberScanner first(line);
    if (!first.hex(id) || !first.decimal(type))
        fail(kExitError,
             "error: the first line of the module configuration must give the module ID "
             "(0x...) and the module type\n");
    config.moduleId = id;
    config.moduleType = type;
    if (first.decimal(proc)) config.procId = proc;
    else if (options.procId)
        config.procId = *options.procId;
    else
        fail(kExitError, "error: processor ID not specified\n");
    if (options.moduleId) config.moduleId = options.moduleId;

    bool segmentLines = true;
    while (readLine(in, line)) {
        if (segmentLines && format0Segment(config, dump, line)) continue;
        segmentLines = false;
        if (const auto name = after(line, "module_name ")) {
            config.moduleName = std::string(*name);
        } else if (const auto v = after(line, "module_version ")) {
            if (const auto number = parseNumber(*v)) config.version = static_cast<std::uint32_t>(*number);
        } else if (const auto b = after(line, "module_build ")) {
            if (const auto number = parseNumber(*b)) config.build = static_cast<std::uint32_t>(*number);
        }
    }
}

std::string moduleNameFromFile(std::string_view fileName) {
    std::size_t sep = fileName.rfind('\\');
    if (sep == std::string_view::npos) sep = fileName.rfind('/');
    std::string_view name = sep == std::string_view::npos ? fileName : fileName.substr(sep + 1);
    if (name.size() > 4 && name.ends_with(".cfg")) name.remove_suffix(4);
    if (name.size() > 4 && name.ends_with("_mod")) name.remove_suffix(4);
    if (name.size() > 5 && name.ends_with(".wbin")) name.remove_suffix(5);
    return std::string(name);
}

}  // namespace addmodheader
