// BaseImporter, the interface of every document importer, and ImporterRegistry, the list of
// importers the application registers at start-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "kolvane/framework/objtree/object_tags.h"

namespace kolv {

class XmlObj;

// Trace output of an import: a text, its context and a level (1 or 2).
using ImportTraceFn = void (*)(const char* text, void* context, std::int16_t level);

// An importer turns a text (a memory buffer or an open file) into an XmlObj tree and scores how
// sure it is that it can read a text; 9 means sure, 0 not at all.
class BaseImporter {
public:
    virtual ~BaseImporter() = default;
    // 0: imports a zero-terminated text; gives the root (the caller owns it) or a failure code.
    virtual std::uint16_t importBuffer(const char* text, XmlObj** root, ImportTraceFn trace) = 0;
    // Imports bytes of a known size that may hold zero bytes (binary formats, clipboard data).
    // A text importer reads them up to the first zero byte.
    virtual std::uint16_t importBytes(const char* data, std::size_t size, XmlObj** root, ImportTraceFn trace);
    // 1: imports an open file from its current position.
    virtual std::uint16_t importFile(std::FILE* file, XmlObj** root, ImportTraceFn trace) = 0;
    // 2: scores an open file and gives the kind tag of the object it describes.
    virtual std::int16_t probeFile(std::FILE* file, ObjTag* kind) = 0;
    // 3: scores a text.
    virtual std::int16_t probeBuffer(const char* text, ObjTag* kind) = 0;
};

class ImporterRegistry {
public:
    static constexpr std::int32_t kGrowStep = 5;

    ImporterRegistry();
    ~ImporterRegistry();  // deletes every importer
    ImporterRegistry(const ImporterRegistry&) = delete;
    ImporterRegistry& operator=(const ImporterRegistry&) = delete;

    // Appends and takes the importer; 0, 100 for none, or 101 when memory runs out (the registry
    // is unusable from then on). An importer that is not kept is deleted.
    std::uint16_t add(std::unique_ptr<BaseImporter> importer);

    // The importer at a 0-based position, null when out of range.
    BaseImporter* importer(std::int32_t i) const;
    std::int32_t count() const { return count_; }  // -1 once unusable
    std::int32_t capacity() const { return capacity_; }

private:
    BaseImporter** importers_ = nullptr;  // malloc'd, capacity_ entries, each owned
    std::int32_t count_ = 0;              // -1: unusable after a failed allocation
    std::int32_t capacity_ = 0;
};

// The registry the application fills at start-up; null before.
extern std::unique_ptr<ImporterRegistry> gImporterRegistry;

// Takes gImporterRegistry aside for the scope and puts it back afterwards, deleting whatever
// registry was installed meanwhile. The scope starts without a registry, or with an empty one.
class ScopedImporterRegistry {
public:
    explicit ScopedImporterRegistry(bool installEmpty = false);
    ~ScopedImporterRegistry();
    ScopedImporterRegistry(const ScopedImporterRegistry&) = delete;
    ScopedImporterRegistry& operator=(const ScopedImporterRegistry&) = delete;

private:
    std::unique_ptr<ImporterRegistry> saved_;
};

// Appends an importer to gImporterRegistry (100 without a registry); see ImporterRegistry::add.
std::uint16_t registerImporter(std::unique_ptr<BaseImporter> importer);

}  // namespace kolv
