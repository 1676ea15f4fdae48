// What the module header tool's fuzz targets share: a fixed image, and the check that the record
// made from a configuration and an object dump walks as one whole module record.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <istream>
#include <vector>

#include "tools/image/image_format.h"
#include "tools/image/record_walk.h"
#include "tools/wokt32_add_mod_header/run.h"
#include "tools/wokt32_add_mod_header/tool_exit.h"

namespace fuzzsupport {

// One image block of 8 bytes.
inline const std::vector<std::uint8_t>& moduleImage() {
    static const std::vector<std::uint8_t> image = [] {
        kolv::image::ImageBlockHeader header;
        header.size = 8;
        const auto bytes = header.encode();
        std::vector<std::uint8_t> out(bytes.begin(), bytes.end());
        out.insert(out.end(), 8, 0xA5);
        return out;
    }();
    return image;
}

// Makes the record around the fixed image. A run the tool ends with its own message is an answer;
// a record that is not one whole module record aborts.
inline void checkModuleRecord(std::istream& config, std::istream& dump, const char* configName,
                              const char* outputName) {
    addmodheader::RecordInputs inputs;
    inputs.config = &config;
    inputs.objectDump = &dump;
    inputs.image = moduleImage();
    inputs.configName = configName;
    inputs.inputName = "in.wbin";
    inputs.outputName = outputName;
    addmodheader::Options options;
    addmodheader::ModuleConfig moduleConfig;
    std::vector<std::uint8_t> record;
    try {
        record = addmodheader::makeModuleRecord(options, moduleConfig, inputs);
    } catch (const addmodheader::ToolExit&) {
        return;
    }
    kolv::image::MemoryRecordSource source(record);
    const kolv::image::Walk walk = kolv::image::walkRecords(source, record.size());
    if (walk.error || walk.records.size() != 1 || walk.records[0].kind != kolv::image::RecordKind::Module) std::abort();
}

}  // namespace fuzzsupport
