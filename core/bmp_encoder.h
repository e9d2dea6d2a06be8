#pragma once
// Decoded pictures as 24-bit uncompressed BMP files: a 54-byte header, then the rows bottom-up,
// each pixel as blue, green, red, each row padded with zero bytes to a multiple of four.
#include <cstdint>
#include <string>
#include <vector>

#include "core/decoded_image.h"

namespace selvane::core {

// The whole file in memory. On failure `out` stays empty and `error` says why.
bool encodeBmp(const DecodedImage& image, std::vector<uint8_t>& out, std::string& error);

// Writes the file at `path`. The bytes go to a temporary file beside it that takes the name only
// when complete, so a failure leaves no partial file, and an existing file is never replaced.
bool saveBmp(const DecodedImage& image, const std::string& path, std::string& error);

}  // namespace selvane::core
