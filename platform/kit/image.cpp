// Pixel images: true-colour and indexed pixels, colour tables and the BMP reader.
#include "platform/kit/image.h"

#include <cstdlib>
#include <limits>

#include "platform/ground/regular_file.h"

namespace kit {

// Negative sizes become 0. The data is sized from the members, not the parameters, which works
// because width_ and height_ are declared before data_ and so are initialized first.
Image::Image(int width, int height)
    : width_(width > 0 ? width : 0),
      height_(height > 0 ? height : 0),
      data_(static_cast<std::size_t>(width_) * height_, rgbOf(colors::white)) {}

// Starts from a white true-colour image and then overwrites its pixels, because white's colour
// value would otherwise stand as an index. The table gets at least one entry: an empty palette_ is
// what marks an image as true-colour.
Image Image::indexed(int width, int height, int paletteSize) {
    Image img(width, height);
    img.palette_.assign(paletteSize > 0 ? paletteSize : 1, 0);
    std::fill(img.data_.begin(), img.data_.end(), 0u);
    return img;
}

Color Image::pixel(int x, int y) const {
    if (!inside(x, y)) return 0;
    const std::uint32_t v = data_[static_cast<std::size_t>(y) * width_ + x];
    if (palette_.empty()) return v;
    return v < palette_.size() ? palette_[v] : 0;
}

void Image::setPixel(int x, int y, Color c) {
    if (!inside(x, y)) return;
    std::uint32_t v = rgbOf(c);
    if (!palette_.empty()) {
        // Nearest entry by squared distance of the channels.
        long best = std::numeric_limits<long>::max();
        std::uint32_t bestIndex = 0;
        // The strict comparison keeps the first of equally near entries. With a table of black and
        // white, a grey of 200 in each channel is 120000 from black and 9075 from white, so index
        // 1 is stored.
        for (std::uint32_t i = 0; i < palette_.size(); ++i) {
            const auto p = palette_[i];
            const long dr = long((p >> 16) & 0xFF) - long((v >> 16) & 0xFF);
            const long dg = long((p >> 8) & 0xFF) - long((v >> 8) & 0xFF);
            const long db = long(p & 0xFF) - long(v & 0xFF);
            const long d = dr * dr + dg * dg + db * db;
            if (d < best) best = d, bestIndex = i;
        }
        v = bestIndex;
    }
    data_[static_cast<std::size_t>(y) * width_ + x] = v;
    ++revision_;
}

Color Image::paletteColor(int index) const {
    if (index < 0 || index >= paletteSize()) return 0;
    return palette_[index];
}

void Image::setPaletteColor(int index, Color c) {
    if (index < 0 || index >= paletteSize()) return;
    palette_[index] = rgbOf(c);
    ++revision_;
}

int Image::findPaletteColor(std::uint32_t rgb) const {
    for (int i = 0; i < paletteSize(); ++i)
        if (rgbOf(palette_[i]) == rgbOf(rgb)) return i;
    return -1;
}

int Image::pixelIndex(int x, int y) const {
    if (!inside(x, y) || palette_.empty()) return -1;
    return static_cast<int>(data_[static_cast<std::size_t>(y) * width_ + x]);
}

// The index check also turns away true-colour images, whose palette size is 0, so an index is not
// stored where a colour is expected.
void Image::setPixelIndex(int x, int y, int index) {
    if (!inside(x, y) || index < 0 || index >= paletteSize()) return;
    data_[static_cast<std::size_t>(y) * width_ + x] = static_cast<std::uint32_t>(index);
    ++revision_;
}

namespace {
// Larger files are refused before they are read: a picture of that size is no use on a screen.
constexpr std::size_t kMaxBmpFileBytes = std::size_t{1} << 30;
}  // namespace

std::unique_ptr<Image> Image::readBmp(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    if (ground::readRegularFile(path.c_str(), kMaxBmpFileBytes, bytes) != 0) return nullptr;
    return readBmp(bytes);
}

namespace {
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}
std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at) { return std::uint16_t(b[at] | b[at + 1] << 8); }
}  // namespace

std::unique_ptr<Image> Image::readBmp(const std::vector<std::uint8_t>& b) {
    // File header (14 bytes) and an info header of at least 40 bytes.
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return nullptr;
    const std::uint32_t dataOffset = le32(b, 10);
    const std::uint32_t headerSize = le32(b, 14);
    if (headerSize < 40 || 14 + std::size_t(headerSize) > b.size()) return nullptr;
    const auto w = static_cast<std::int32_t>(le32(b, 18));
    const auto hRaw = static_cast<std::int32_t>(le32(b, 22));
    const std::uint16_t bpp = le16(b, 28);
    const std::uint32_t compression = le32(b, 30);
    std::uint32_t colorsUsed = le32(b, 46);
    // A negative height means that rows are stored top down. The smallest 32-bit value is refused
    // because negating it below would overflow.
    if (w <= 0 || hRaw == 0 || hRaw == std::numeric_limits<std::int32_t>::min() || w > 32767) return nullptr;
    const bool topDown = hRaw < 0;
    const int h = topDown ? -hRaw : hRaw;
    if (h > 32767 || compression != 0) return nullptr;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return nullptr;
    // Rows are padded to whole 32-bit words: 3 pixels of 24 bits are 72 bits, which round up to 3
    // words, or 12 bytes.
    const std::size_t stride = ((std::size_t(w) * bpp + 31) / 32) * 4;
    // The offset is tested first so that the subtraction cannot wrap. Together the two tests keep
    // the row reads below inside the buffer.
    if (dataOffset > b.size() || stride * h > b.size() - dataOffset) return nullptr;

    std::unique_ptr<Image> img;
    if (bpp <= 8) {
        const std::uint32_t maxColors = 1u << bpp;
        // A count of 0 stands for the full table, such as 16 entries at 4 bits; larger counts are
        // cut to that.
        if (colorsUsed == 0 || colorsUsed > maxColors) colorsUsed = maxColors;
        const std::size_t table = 14 + std::size_t(headerSize);
        // The colour table has to end before the pixel data starts, which also keeps its reads
        // inside the buffer, since dataOffset was checked against the size.
        if (table + colorsUsed * 4 > dataOffset) return nullptr;
        img = std::make_unique<Image>(Image::indexed(w, h, static_cast<int>(colorsUsed)));
        for (std::uint32_t i = 0; i < colorsUsed; ++i)
            img->palette_[i] = makeColor(b[table + i * 4 + 2], b[table + i * 4 + 1], b[table + i * 4]);
    } else {
        img = std::make_unique<Image>(w, h);
    }
    for (int row = 0; row < h; ++row) {
        const int y = topDown ? row : h - 1 - row;
        const std::uint8_t* p = b.data() + dataOffset + stride * row;
        for (int x = 0; x < w; ++x) {
            std::uint32_t v;
            switch (bpp) {
                // The leftmost pixel sits in the highest bit, and likewise in the high half of a
                // 4-bit pair: byte 0xA3 gives 10, then 3.
                case 1: v = (p[x / 8] >> (7 - x % 8)) & 1; break;
                case 4: v = (p[x / 2] >> (x % 2 ? 0 : 4)) & 0xF; break;
                case 8: v = p[x]; break;
                case 24: v = makeColor(p[x * 3 + 2], p[x * 3 + 1], p[x * 3]); break;
                default: v = makeColor(p[x * 4 + 2], p[x * 4 + 1], p[x * 4]); break;
            }
            // A short table can leave indexes without an entry, such as 9 in a 4-bit file with 5
            // colours. They become 0, so stored indexes stay below the palette size.
            if (bpp <= 8 && v >= img->palette_.size()) v = 0;
            img->data_[static_cast<std::size_t>(y) * w + x] = v;
        }
    }
    return img;
}

}  // namespace kit
