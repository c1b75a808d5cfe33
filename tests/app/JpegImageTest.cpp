/*
 * Tests DecodeJpeg on the two banner pictures under PULSIMO_RESOURCES and on input that is not a
 * JPEG.
 */
#include "app/JpegImage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace pulsimo {
namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // An unreadable file gives an empty vector, which the test stops on before decoding.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class BannerTest : public ::testing::TestWithParam<const char*> {};

TEST_P(BannerTest, DecodesTo468By61Pixels) {
    const auto bytes = ReadFile(std::string(PULSIMO_RESOURCES) + "/" + GetParam());
    ASSERT_FALSE(bytes.empty());
    const auto image = DecodeJpeg(bytes.data(), bytes.size());
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 468);
    EXPECT_EQ(image->height, 61);
    // Three bytes per pixel: 468 * 61 * 3 = 85644.
    EXPECT_EQ(image->pixels.size(), 468u * 61u * 3u);
}

INSTANTIATE_TEST_SUITE_P(Banners, BannerTest, ::testing::Values("pictures/banner1.jpg", "pictures/banner2.jpg"));

TEST(DecodeJpeg, RefusesDataThatIsNoJpeg) {
    const std::vector<uint8_t> png{0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0};
    EXPECT_FALSE(DecodeJpeg(png.data(), png.size()).has_value());
    // A null pointer with a zero size must give no image.
    EXPECT_FALSE(DecodeJpeg(nullptr, 0).has_value());
}

}  // namespace
}  // namespace pulsimo
