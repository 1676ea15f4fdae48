// Pixel images of the kit: true-colour or indexed (with a colour table), read from BMP files or
// built pixel by pixel, and drawn into windows and off-screen images.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/kit/types.h"

namespace kit {

class Image {
public:
    // A true-colour image, every pixel white.
    Image(int width, int height);
    // An indexed image with a colour table of paletteSize entries (all black), every pixel index 0.
    static Image indexed(int width, int height, int paletteSize);
    // Reads an uncompressed BMP file (1, 4, 8, 24 or 32 bits per pixel); null when the file cannot
    // be read or is not such a BMP.
    static std::unique_ptr<Image> readBmp(const std::string& path);
    // Reads the same from memory.
    static std::unique_ptr<Image> readBmp(const std::vector<std::uint8_t>& bytes);

    int width() const { return width_; }
    int height() const { return height_; }
    bool isIndexed() const { return !palette_.empty(); }

    // The colour at (x, y) (through the colour table of an indexed image); 0 outside.
    Color pixel(int x, int y) const;
    // Sets a true-colour pixel; on an indexed image picks the nearest table entry. Outside: nothing.
    void setPixel(int x, int y, Color c);

    int paletteSize() const { return static_cast<int>(palette_.size()); }
    Color paletteColor(int index) const;
    void setPaletteColor(int index, Color c);
    // The index of the first table entry whose 24-bit colour is rgb; -1 when none.
    int findPaletteColor(std::uint32_t rgb) const;
    int pixelIndex(int x, int y) const;
    void setPixelIndex(int x, int y, int index);

    // Bumped on every change; backends cache converted copies by it.
    std::uint64_t revision() const { return revision_; }

private:
    Image() = default;
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

    int width_ = 0;
    int height_ = 0;
    std::vector<Color> palette_;       // empty for a true-colour image
    std::vector<std::uint32_t> data_;  // colours, or indexes into palette_
    std::uint64_t revision_ = 0;
};

}  // namespace kit
