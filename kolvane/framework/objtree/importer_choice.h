// The choice of an importer by probe score: every registered importer scores a file or a text
// and the highest score wins.
#pragma once

#include <cstdint>
#include <cstdio>

#include "kolvane/framework/objtree/importer_registry.h"
#include "kolvane/framework/objtree/object_tags.h"
#include "kolvane/framework/services/error_codes.h"

namespace kolv {

// A text to import: the text, the position reading starts at and its length.
struct ImportBuffer {
    const char* text = nullptr;
    std::int32_t position = 0;
    std::int32_t length = 0;
};

// The importer of gImporterRegistry with the highest probe score (the first of equal scores) and
// the kind of object it reads ("DOCU" unless the winner says otherwise): 0; 3201 when no importer
// scores above 0 (or there is nothing to probe), 3202 without a registry. A probed file is left
// at its start.
std::uint16_t importerForFile(std::FILE* file, BaseImporter** importer, ObjTag* kind);
std::uint16_t importerForBuffer(const ImportBuffer* buffer, BaseImporter** importer, ObjTag* kind);

}  // namespace kolv
