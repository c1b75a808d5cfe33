// JPEG pictures decoded with libjpeg's decompressor into 8-bit RGB rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace pulsimo {

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // rows top to bottom, 3 bytes a pixel, no padding
};

// Nothing when the data is not a JPEG picture libjpeg can read.
std::optional<RgbImage> DecodeJpeg(const uint8_t* data, size_t size);

}  // namespace pulsimo
