/*
 * Decodes a JPEG held in memory into packed 8-bit RGB. Decode drives libjpeg's decompressor into a
 * malloc buffer, and DecodeJpeg copies that buffer into an RgbImage and frees it.
 */
#include "app/JpegImage.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace pulsimo {

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf resume;
};

// libjpeg expects error_exit not to return. The jump lands at Decode's setjmp, which frees what
// was built and reports failure.
[[noreturn]] void ErrorExit(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->resume, 1); }

// Library messages are dropped rather than printed.
void SilentMessage(j_common_ptr) {}

// Only plain C objects live in this frame, so leaving it by longjmp skips no destructor.
bool Decode(const uint8_t* data, size_t size, int* width, int* height, uint8_t** out) {
    jpeg_decompress_struct info;
    ErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = ErrorExit;
    errors.base.output_message = SilentMessage;
    *out = nullptr;
    if (setjmp(errors.resume)) {
        jpeg_destroy_decompress(&info);
        std::free(*out);
        *out = nullptr;
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    // RGB output is asked for before the start, so each pixel is three bytes, even for a grey
    // picture.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const size_t stride = static_cast<size_t>(info.output_width) * 3;
    *width = static_cast<int>(info.output_width);
    *height = static_cast<int>(info.output_height);
    *out = static_cast<uint8_t*>(std::malloc(stride * info.output_height));
    if (!*out) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Lines are read one at a time straight into place: line n starts at n × width × 3 bytes.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = *out + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

std::optional<RgbImage> DecodeJpeg(const uint8_t* data, size_t size) {
    // Null or empty input is refused before libjpeg sees it.
    if (!data || size == 0) return std::nullopt;
    int width = 0;
    int height = 0;
    uint8_t* raw = nullptr;
    if (!Decode(data, size, &width, &height, &raw)) return std::nullopt;
    RgbImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(raw, raw + static_cast<size_t>(width) * height * 3);
    std::free(raw);
    return image;
}

}  // namespace pulsimo
