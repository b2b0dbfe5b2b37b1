// png.cpp - writes 8-bit RGB PNGs with filter 0 and stored deflate blocks.
// Files are larger than a compressing writer's, which is fine for test images and replay frames;
// nothing here reads PNGs.
#include "png.h"

#include <array>

#include "os.h"

static constexpr size_t maxStoredBlock = 65535;  // a stored block's LEN field is 16 bits

static constexpr std::array<uint32_t, 256> makeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
static constexpr std::array<uint32_t, 256> crcTable = makeCrcTable();

static uint32_t crc32(const char* data, size_t size) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        c = crcTable[(c ^ static_cast<uint8_t>(data[i])) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

static uint32_t adler32(const std::string& data) {
    uint32_t a = 1, b = 0;
    for (char ch : data) {
        a = (a + static_cast<uint8_t>(ch)) % 65521u;
        b = (b + a) % 65521u;
    }
    return (b << 16) | a;
}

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
    putBig32(out, crc32(out.data() + start, out.size() - start));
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

    // zlib stream: header for deflate with a 32 K window and no preset dictionary, stored
    // blocks, then the Adler-32 of the raw bytes.
    std::string zlib = "\x78\x01";
    size_t at = 0;
    do {
        const size_t len = raw.size() - at < maxStoredBlock ? raw.size() - at : maxStoredBlock;
        const bool last = at + len == raw.size();
        zlib += static_cast<char>(last ? 1 : 0);
        zlib += static_cast<char>(len & 0xFF);
        zlib += static_cast<char>(len >> 8);
        zlib += static_cast<char>(~len & 0xFF);
        zlib += static_cast<char>((~len >> 8) & 0xFF);
        zlib.append(raw, at, len);
        at += len;
    } while (at < raw.size());
    putBig32(zlib, adler32(raw));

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

bool writePng(const Text& path, const uint32_t* pixels, int32_t width, int32_t height) {
    if (width < 1 || height < 1) return false;
    return writeFile(path, encodePng(pixels, width, height));
}
