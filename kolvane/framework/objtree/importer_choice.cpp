// The choice of an importer by probe score.
#include "kolvane/framework/objtree/importer_choice.h"

#include <functional>

namespace kolv {

namespace {

std::uint16_t choose(const std::function<std::int16_t(BaseImporter&, ObjTag*)>& probe, BaseImporter** importer,
                     ObjTag* kind) {
    // Both results are set before anything can fail, so on an error the caller finds null and
    // kTagDocument. Either pointer may be null.
    if (importer) *importer = nullptr;
    if (kind) *kind = kTagDocument;
    // A negative count marks a registry that failed to allocate, which is reported like a missing
    // one.
    if (!gImporterRegistry || gImporterRegistry->count() < 0) return ERR_NO_IMPORTER_REGISTRY;
    BaseImporter* best = nullptr;
    std::int16_t bestScore = 0;
    ObjTag bestKind = kTagDocument;
    for (std::int32_t i = 0; i < gImporterRegistry->count(); ++i) {
        BaseImporter* candidate = gImporterRegistry->importer(i);
        if (!candidate) continue;
        // Starts afresh for each candidate, so a tag written by a losing importer can't carry over
        // to the next.
        ObjTag candidateKind = kTagDocument;
        const std::int16_t score = probe(*candidate, &candidateKind);
        // Strictly greater: scores 4, 7, 7 pick the second importer, and a score of 0 or less
        // never wins.
        if (score > bestScore) {
            best = candidate;
            bestScore = score;
            bestKind = candidateKind;
        }
    }
    if (!best) return ERR_NO_IMPORTER_FITS;
    if (importer) *importer = best;
    if (kind) *kind = bestKind;
    return 0;
}

}  // namespace

std::uint16_t importerForFile(std::FILE* file, BaseImporter** importer, ObjTag* kind) {
    // A probe that scores 0 sends the null file through choose, which still resets the results and
    // tells a missing registry from no fit.
    if (!file) return choose([](BaseImporter&, ObjTag*) { return std::int16_t{0}; }, importer, kind);
    return choose(
        [file](BaseImporter& candidate, ObjTag* k) {
            // Each probe must start at the beginning wherever the caller or the last probe left
            // the file; the second rewind leaves it there for the import.
            std::rewind(file);
            const std::int16_t score = candidate.probeFile(file, k);
            std::rewind(file);
            return score;
        },
        importer, kind);
}

std::uint16_t importerForBuffer(const ImportBuffer* buffer, BaseImporter** importer, ObjTag* kind) {
    // A position equal to length is accepted. The length serves only this check: the probe gets a
    // bare pointer, so the text has to carry its own terminator.
    const bool usable = buffer && buffer->text && buffer->position >= 0 && buffer->position <= buffer->length;
    if (!usable) return choose([](BaseImporter&, ObjTag*) { return std::int16_t{0}; }, importer, kind);
    const char* text = buffer->text + buffer->position;
    return choose([text](BaseImporter& candidate, ObjTag* k) { return candidate.probeBuffer(text, k); }, importer,
                  kind);
}

}  // namespace kolv
