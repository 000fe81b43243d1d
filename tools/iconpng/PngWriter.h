#pragma once
// A PNG encoder for the few small pictures the desktop needs (the icon at
// 16, 32 and 48 pixels): the pixels go in uncompressed deflate blocks, so
// the encoder needs no compression library and its output never varies.

#include <cstdint>
#include <vector>

#include "platform/gfx/Icon.h"

namespace tools::iconpng {

// An 8-bit RGBA PNG of the image (0xAARRGGBB, rows top-down). Empty when the
// image is not width * height pixels of at least one.
std::vector<std::uint8_t> EncodePng(const platform::gfx::IconImage& image);

} // namespace tools::iconpng
