// ImporterRegistry: the owned list of document importers.
#include "kolvane/framework/objtree/importer_registry.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "kolv/error_codes.h"

namespace kolv {

std::unique_ptr<ImporterRegistry> gImporterRegistry;

std::uint16_t BaseImporter::importBytes(const char* data, std::size_t size, XmlObj** root, ImportTraceFn trace) {
    if (data == nullptr) return ERR_INVALID_PARAMETER;
    // strnlen never reads past size, and the copy adds the terminator that importBuffer needs. The
    // four bytes A, B, 0, C give "AB". The copy dies on return, so an importer must not keep the
    // pointer.
    const std::string text(data, ::strnlen(data, size));
    return importBuffer(text.c_str(), root, trace);
}

ImporterRegistry::ImporterRegistry() {
    importers_ = static_cast<BaseImporter**>(std::calloc(kGrowStep, sizeof(BaseImporter*)));
    if (importers_) capacity_ = kGrowStep;
    else
        count_ = -1;
}

ImporterRegistry::~ImporterRegistry() {
    // With count_ at -1 the loop doesn't run, so importers already deleted by a failed add aren't
    // deleted twice.
    for (std::int32_t i = 0; i < count_; ++i) delete importers_[i];
    std::free(importers_);
}

std::uint16_t ImporterRegistry::add(std::unique_ptr<BaseImporter> importer) {
    if (!importer) return ERR_INVALID_PARAMETER;
    if (count_ < 0) return ERR_OUT_OF_MEMORY;
    // The list grows by a fixed step: the sixth importer takes the capacity from 5 to 10.
    if (count_ == capacity_) {
        const std::size_t newCapacity = static_cast<std::size_t>(capacity_) + kGrowStep;
        // The result goes into a separate pointer because a failed realloc leaves the old block
        // valid; it is still needed to delete the importers and is freed by the destructor.
        void* grown = std::realloc(importers_, newCapacity * sizeof(BaseImporter*));
        if (!grown) {
            // An unusable registry offers no importer; those it held are released at once.
            for (std::int32_t i = 0; i < count_; ++i) delete importers_[i];
            count_ = -1;
            return ERR_OUT_OF_MEMORY;
        }
        importers_ = static_cast<BaseImporter**>(grown);
        capacity_ = static_cast<std::int32_t>(newCapacity);
    }
    // Ownership is given up only once a slot is certain; on the earlier returns the unique_ptr
    // deletes the importer.
    importers_[count_++] = importer.release();
    return 0;
}

BaseImporter* ImporterRegistry::importer(std::int32_t i) const {
    // A count of -1 makes every index out of range, so an unusable registry gives null throughout.
    if (i < 0 || i >= count_) return nullptr;
    return importers_[i];
}

std::uint16_t registerImporter(std::unique_ptr<BaseImporter> importer) {
    if (!gImporterRegistry) return ERR_INVALID_PARAMETER;
    return gImporterRegistry->add(std::move(importer));
}

// Moving from the global leaves it null, which is the starting state when installEmpty is false.
ScopedImporterRegistry::ScopedImporterRegistry(bool installEmpty) : saved_(std::move(gImporterRegistry)) {
    if (installEmpty) gImporterRegistry = std::make_unique<ImporterRegistry>();
}

// The move assignment destroys the registry installed meanwhile, and its importers with it, so
// pointers obtained from it end with the scope. Nested scopes must end in reverse order to restore
// the right registry.
ScopedImporterRegistry::~ScopedImporterRegistry() { gImporterRegistry = std::move(saved_); }

}  // namespace kolv
