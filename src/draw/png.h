// png.h - a tiny RGB PNG writer over zlib. The same pixels give the same bytes with the same
// zlib; compare pixels, not bytes, across builds.
#pragma once

#include <cstdint>
#include <string>

// The PNG file for width x height pixels 0xFFRRGGBB, rows top-down (alpha is dropped); empty
// when zlib fails (out of memory).
std::string encodePng(const uint32_t* pixels, int32_t width, int32_t height);
