// Entries of engines that are not built yet: each refuses with 2010 and a text naming it.
#include "dal/tevo/engines.h"

namespace tevo {

namespace {

std::int16_t notAvailable(ItemRecord* item, const char* what) {
    setItemText(item, "TEVO.dal: %s not available", what);
    return kolv::ERR_DAL;
}

}  // namespace

const bool kJingleGeneratorPending = true;

std::int16_t loadInitLines(I2CTransferFn, I2CTransferFn, ItemRecord* item) {
    return notAvailable(item, "init file load");
}

std::int16_t saveInitFile(ItemRecord* item, bool) { return notAvailable(item, "init file save"); }

std::int16_t exportIniSets(ItemRecord* item) { return notAvailable(item, "ini-set export"); }

std::int16_t generateJingle(const JingleRequest&) { return notAvailable(gJingleItem, "jingle generator"); }

}  // namespace tevo
