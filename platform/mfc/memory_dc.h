// An off-screen drawing context.
#pragma once

#include <memory>
#include <string>

#include "platform/mfc/dc.h"
#include "platform/mfc/types.h"

namespace mfc {

// An off-screen surface for a part of the canvas: drawn in canvas coordinates, read back by pixel
// and copied to another context in one piece.
class MemoryDC : public DC {
public:
    static std::unique_ptr<MemoryDC> create(const Rect& area);
    // The colour at a canvas point inside the area.
    virtual COLORREF pixel(int x, int y) const = 0;
    // Copies the surface to the same place of the other context.
    virtual void copyTo(DC& target) = 0;
    virtual bool save(const std::string& path) const = 0;
};

}  // namespace mfc
