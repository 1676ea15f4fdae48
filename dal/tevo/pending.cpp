// Entries of engines that are not built yet: each refuses with 2010 and a text naming it.
#include "dal/tevo/engines.h"

namespace tevo {

namespace {

std::int16_t notAvailable(ItemRecord* item, const char* what) {
    setItemText(item, "TEVO.dal: %s not available", what);
    return kolv::ERR_DAL;
}

}  // namespace

std::int16_t downloadImage(I2CTransferFn, I2CTransferFn, ItemRecord* item) {
    return notAvailable(item, "image download");
}

std::int16_t flashAccess(I2CTransferFn, I2CTransferFn, ItemRecord* item) { return notAvailable(item, "flash access"); }

}  // namespace tevo
