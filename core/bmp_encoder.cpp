/*
 * Turns a DecodedImage of one- or three-byte pixels into an uncompressed 24-bit BMP, either in
 * memory or as a new file. Both producers first validate with checkImage and then write the
 * 54-byte header from header. They then emit rows bottom-first through convertRow, which reorders
 * the channels to blue, green, red and pads each row to a multiple of four bytes. saveBmp writes
 * into a temporary file named after the process id and publishes it under the final name only if
 * that name is still free.
 */
#include "core/bmp_encoder.h"

#include <array>
#include <cstring>

#include "platform/file_io.h"
#include "platform/folders.h"
#include "platform/new_file.h"

namespace selvane::core {

namespace {

constexpr uint32_t kHeaderBytes = 54;

// Format 2 has three bytes per pixel. Any other format is read as one grey byte, which convertRow
// repeats into all three channels.
size_t bytesPerPixel(const DecodedImage& image) { return image.format == 2 ? 3 : 1; }

// The checks both producers share; the wording of the first differs between them.
bool checkImage(const DecodedImage& image, const char* emptyText, std::string& error) {
  if (image.width == 0 || image.height == 0 || image.pixels.empty()) {
    error = emptyText;
    return false;
  }
  // The product is computed in 64 bits, so a large width times height cannot wrap before the size
  // comparison.
  const uint64_t need = uint64_t{image.width} * image.height * bytesPerPixel(image);
  if (image.pixels.size() < need) {
    error = "image buffer is smaller than its declared size";
    return false;
  }
  return true;
}

// Adding width % 4 to 3 * width always gives a multiple of four, because 3w + w = 4w. Width 5
// gives 15 + 1 = 16 bytes and width 2 gives 6 + 2 = 8.
uint32_t rowBytes(uint32_t width) { return 3 * width + width % 4; }

void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// All fields are little-endian. The header holds the file size at offset 2, the pixel offset at
// 10, a 40-byte info header, width, height, one plane, 24 bits per pixel, the image size and two
// resolution fields. The zeroed array leaves compression and the palette counts at zero, and a
// positive height means the rows are stored bottom-up.
std::array<uint8_t, kHeaderBytes> header(const DecodedImage& image) {
  const uint32_t imageSize = image.height * rowBytes(image.width);
  std::array<uint8_t, kHeaderBytes> h{};
  h[0] = 'B';
  h[1] = 'M';
  put32(&h[2], kHeaderBytes + imageSize);
  put32(&h[10], kHeaderBytes);
  put32(&h[14], 40);
  put32(&h[18], image.width);
  put32(&h[22], image.height);
  put16(&h[26], 1);
  put16(&h[28], 24);
  put32(&h[34], imageSize);
  put32(&h[38], 2835);
  put32(&h[42], 2835);
  return h;
}

// File row i (counted from the bottom) in blue, green, red with zero padding.
void convertRow(const DecodedImage& image, uint32_t fileRow, uint8_t* out) {
  const uint32_t w = image.width;
  const size_t bpp = bytesPerPixel(image);
  // Because the file stores rows bottom-up, file row 0 takes the source's last row. With height 3,
  // file row 0 reads source row 2 and file row 2 reads row 0.
  const uint8_t* src = image.pixels.data() + size_t{image.height - 1 - fileRow} * w * bpp;
  if (bpp == 3) {
    for (uint32_t x = 0; x < w; ++x) {
      out[3 * x] = src[3 * x + 2];
      out[3 * x + 1] = src[3 * x + 1];
      out[3 * x + 2] = src[3 * x];
    }
  } else {
    for (uint32_t x = 0; x < w; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = src[x];
  }
  // The w % 4 padding bytes after the pixels are always written as zeros.
  std::memset(out + 3 * size_t{w}, 0, w % 4);
}

}  // namespace

bool encodeBmp(const DecodedImage& image, std::vector<uint8_t>& out, std::string& error) {
  error.clear();
  // The output is emptied first, so on failure the caller gets an empty buffer along with the
  // error.
  out.clear();
  if (!checkImage(image, "there is no image yet", error)) return false;
  const size_t row = rowBytes(image.width);
  out.resize(kHeaderBytes + row * image.height);
  const auto h = header(image);
  std::memcpy(out.data(), h.data(), h.size());
  for (uint32_t i = 0; i < image.height; ++i) convertRow(image, i, out.data() + kHeaderBytes + i * row);
  return true;
}

bool saveBmp(const DecodedImage& image, const std::string& path, std::string& error) {
  error.clear();
  if (!checkImage(image, "there is no image to save yet", error)) return false;
  const std::string quoted = "\"" + path + "\"";
  // The bytes go to a temporary name beside the target, one per process, so the target name never
  // holds a partly written file.
  const std::string temp = path + "." + std::to_string(platform::processId()) + ".tmp";
  platform::NewFileWriter file;
  std::string sysError;
  if (!file.create(temp, 0644, sysError)) {
    error = "cannot open " + quoted + " for writing";
    return false;
  }
  const auto h = header(image);
  bool ok = file.write(h.data(), h.size(), sysError);
  std::vector<uint8_t> row(rowBytes(image.width));
  // The loop stops at the first failed write, and a failed write or finish abandons the temporary
  // file.
  for (uint32_t i = 0; ok && i < image.height; ++i) {
    convertRow(image, i, row.data());
    ok = file.write(row.data(), row.size(), sysError);
  }
  if (!ok || !file.finish(sysError)) {
    file.abandon();
    error = "writing " + quoted + " failed part way through";
    return false;
  }
  // Publishing never replaces an existing file. On either failure the finished temporary file is
  // removed and false is returned.
  switch (platform::publishWithoutReplacing(temp, path, sysError)) {
    case platform::PublishResult::ok:
      return true;
    case platform::PublishResult::nameTaken:
      error = quoted + " already exists";
      break;
    case platform::PublishResult::failed:
      error = "cannot open " + quoted + " for writing";
      break;
  }
  platform::removeFileQuietly(temp);
  return false;
}

}  // namespace selvane::core
