// png.cpp - encodes 8-bit RGB PNGs with filter 0, compressed by zlib at a fixed level, so the
// same pixels give the same bytes with the same zlib. Nothing here reads or writes files.
#include "png.h"

#include <zlib.h>

static constexpr int compressionLevel = 9;

static void putBig32(std::string& out, uint32_t v) {
    out += static_cast<char>(v >> 24);
    out += static_cast<char>((v >> 16) & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
    out += static_cast<char>(v & 0xFF);
}

static void putChunk(std::string& out, const char* type, const std::string& data) {
    putBig32(out, static_cast<uint32_t>(data.size()));
    const size_t start = out.size();
    out.append(type, 4);
    out += data;
    const auto* bytes = reinterpret_cast<const Bytef*>(out.data() + start);
    putBig32(out, static_cast<uint32_t>(crc32(0, bytes, static_cast<uInt>(out.size() - start))));
}

std::string encodePng(const uint32_t* pixels, int32_t width, int32_t height) {
    const size_t w = static_cast<size_t>(width > 0 ? width : 0);
    const size_t h = static_cast<size_t>(height > 0 ? height : 0);

    std::string raw;
    raw.reserve(h * (1 + 3 * w));
    for (size_t y = 0; y < h; ++y) {
        raw += '\0';  // filter type 0: bytes as they are
        for (size_t x = 0; x < w; ++x) {
            const uint32_t p = pixels[y * w + x];
            raw += static_cast<char>((p >> 16) & 0xFF);
            raw += static_cast<char>((p >> 8) & 0xFF);
            raw += static_cast<char>(p & 0xFF);
        }
    }

    // A zlib stream (32 K window, no preset dictionary), as PNG wants it.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string zlib(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(zlib.data()), &size,
                  reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                  compressionLevel) != Z_OK) {
        return std::string();
    }
    zlib.resize(size);

    std::string header;
    putBig32(header, static_cast<uint32_t>(w));
    putBig32(header, static_cast<uint32_t>(h));
    header += "\x08\x02";    // 8 bits per channel, RGB
    header.append(3, '\0');  // deflate, adaptive filtering, no interlace

    std::string png = "\x89PNG\r\n\x1a\n";
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", zlib);
    putChunk(png, "IEND", std::string());
    return png;
}
