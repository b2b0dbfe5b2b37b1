// png.h - a tiny RGB PNG writer: stored (uncompressed) deflate blocks, no dependency.
// The same pixels always give the same bytes, so a PNG can be compared byte for byte.
#pragma once

#include <cstdint>
#include <string>

#include "text.h"

// The PNG file for width x height pixels 0xFFRRGGBB, rows top-down (alpha is dropped).
std::string encodePng(const uint32_t* pixels, int32_t width, int32_t height);

// Writes encodePng's bytes to path through the OS services; false when it can't be written or
// the size is not at least 1 x 1.
bool writePng(const Text& path, const uint32_t* pixels, int32_t width, int32_t height);
