/*
 * Tests encodeBmp and saveBmp on DecodedImage values built by image(): format 1 is read as one
 * grey byte per pixel and format 2 as RGB triples, and the output is a 24-bit BMP whose rows are
 * stored bottom-up in BGR order, each padded to a multiple of four bytes. saveBmp must write
 * exactly the bytes encodeBmp produces, refuse to replace an existing file and leave no second
 * file in the folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/bmp_encoder.h"
#include "tests/support/scoped_temp_dir.h"

using namespace selvane::core;
using selvane::testkit::ScopedTempDir;

namespace {

DecodedImage image(uint32_t w, uint32_t h, uint32_t format, std::vector<uint8_t> pixels) {
  DecodedImage img;
  img.source = "test";
  img.width = w;
  img.height = h;
  img.format = format;
  img.pixels = std::move(pixels);
  return img;
}

// Little-endian 32-bit read; the top byte is widened to uint32_t before its shift by 24.
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24;
}

}  // namespace

// 14-byte file header plus 40-byte info header puts the pixels at offset 54; one 3-byte pixel
// padded to 4 gives 58 bytes, and the grey value is repeated into all three colour bytes.
TEST(BmpEncoder, OneGreyPixelGoldenBytes) {
  std::vector<uint8_t> out;
  std::string error;
  ASSERT_TRUE(encodeBmp(image(1, 1, 1, {128}), out, error)) << error;
  const std::vector<uint8_t> want = {
      'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
      40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0,
      4, 0, 0, 0, 0x13, 0x0b, 0, 0, 0x13, 0x0b, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      128, 128, 128, 0};
  EXPECT_EQ(out, want);
  EXPECT_TRUE(error.empty());
}

TEST(BmpEncoder, RgbRowsBottomUpInBgrOrder) {
  // 2 x 1: red then blue; one row of 6 bytes plus 2 padding bytes.
  std::vector<uint8_t> out;
  std::string error;
  ASSERT_TRUE(encodeBmp(image(2, 1, 2, {255, 0, 0, 0, 0, 255}), out, error));
  // Two pixels of 3 bytes make a 6-byte row padded to 8, so 54 + 8 = 62; red (255, 0, 0) is
  // written as 0, 0, 255.
  ASSERT_EQ(out.size(), 62u);
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 54, out.end()),
            (std::vector<uint8_t>{0, 0, 255, 255, 0, 0, 0, 0}));

  // 3 x 2: the bottom row comes first in the file.
  std::vector<uint8_t> px(18, 0);
  // Input rows are 3 x 3 = 9 bytes, so index 9 is the red byte of the first pixel of the second
  // row, which is the bottom row.
  px[9] = 10;  // bottom-left red
  ASSERT_TRUE(encodeBmp(image(3, 2, 2, px), out, error));
  // A 9-byte row pads to 12, two rows give 24 data bytes (stored at offset 34) and 54 + 24 = 78 in
  // all; the bottom row comes first, with red as the third byte of its first pixel.
  EXPECT_EQ(out.size(), 78u);
  EXPECT_EQ(u32(out, 2), 78u);
  EXPECT_EQ(u32(out, 34), 24u);
  EXPECT_EQ(out[54 + 2], 10);
}

TEST(BmpEncoder, RowPaddingByWidth) {
  // Row sizes round 3 x width up to a multiple of four: 12 stays 12, 15 becomes 16, 21 becomes 24,
  // and every padding byte must be zero.
  for (auto [w, row] : {std::pair{4u, 12u}, {5u, 16u}, {7u, 24u}}) {
    std::vector<uint8_t> out;
    std::string error;
    ASSERT_TRUE(encodeBmp(image(w, 1, 1, std::vector<uint8_t>(w, 7)), out, error));
    EXPECT_EQ(u32(out, 34), row) << w;
    for (size_t i = 54 + 3 * w; i < out.size(); ++i) EXPECT_EQ(out[i], 0) << w;
  }
}

TEST(BmpEncoder, GreyFormatReadsOnlyTheGreyBytes) {
  // Format 1 with three bytes per pixel stored: only the first w*h bytes count.
  std::vector<uint8_t> out;
  std::string error;
  // Width 2 takes only bytes 1 and 2; the other four are ignored.
  ASSERT_TRUE(encodeBmp(image(2, 1, 1, {1, 2, 3, 4, 5, 6}), out, error));
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 54, out.end()),
            (std::vector<uint8_t>{1, 1, 1, 2, 2, 2, 0, 0}));
}

TEST(BmpEncoder, RefusesMissingOrShortPixels) {
  // The output starts non-empty so the final check proves that a refusal clears it.
  std::vector<uint8_t> out{1};
  std::string error;
  EXPECT_FALSE(encodeBmp(image(0, 1, 1, {1}), out, error));
  EXPECT_EQ(error, "there is no image yet");
  EXPECT_FALSE(encodeBmp(image(1, 1, 1, {}), out, error));
  EXPECT_EQ(error, "there is no image yet");
  // A 2 x 2 RGB image needs 12 bytes; 11 is one short.
  EXPECT_FALSE(encodeBmp(image(2, 2, 2, std::vector<uint8_t>(11)), out, error));
  EXPECT_EQ(error, "image buffer is smaller than its declared size");
  EXPECT_TRUE(out.empty());
}

TEST(BmpSave, WritesTheSameBytesAndLeavesNoTemporaryFile) {
  ScopedTempDir dir;
  const DecodedImage img = image(3, 2, 2, std::vector<uint8_t>(18, 99));
  std::vector<uint8_t> want;
  std::string error;
  ASSERT_TRUE(encodeBmp(img, want, error));
  const std::string path = dir.file("a.bmp");
  ASSERT_TRUE(saveBmp(img, path, error)) << error;
  EXPECT_TRUE(error.empty());
  const std::string got = selvane::testkit::readFile(path);
  EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.end()), want);
  size_t files = 0;
  // Counting folder entries proves no temporary file was left beside the result.
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1u);
}

TEST(BmpSave, NeverReplacesAnExistingFile) {
  ScopedTempDir dir;
  const std::string path = dir.file("taken.bmp");
  ASSERT_TRUE(selvane::testkit::writeFile(path, "older picture"));
  std::string error;
  EXPECT_FALSE(saveBmp(image(1, 1, 1, {5}), path, error));
  // The existing file's content and the folder's single entry both stay as they were.
  EXPECT_EQ(error, "\"" + path + "\" already exists");
  EXPECT_EQ(selvane::testkit::readFile(path), "older picture");
  size_t files = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1u);
}

TEST(BmpSave, ErrorTexts) {
  ScopedTempDir dir;
  std::string error;
  // A zero height gets the save-specific message, and a missing parent folder makes the open fail
  // rather than being created.
  EXPECT_FALSE(saveBmp(image(1, 0, 1, {1}), dir.file("x.bmp"), error));
  EXPECT_EQ(error, "there is no image to save yet");
  const std::string missing = dir.file("no/such/folder/x.bmp");
  EXPECT_FALSE(saveBmp(image(1, 1, 1, {1}), missing, error));
  EXPECT_EQ(error, "cannot open \"" + missing + "\" for writing");
}
