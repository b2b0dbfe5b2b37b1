// draw_test.cpp - the drawing platform on the headless back end: text placement, glyphs that are
// missing, colour, scale, fonts that fail to load, recorded calls, and the PNG writer. Two small
// golden images pin the pixels (compared once inflated, so another zlib's bytes still match);
// TALLYMOOR_UPDATE_GOLDENS=1 rewrites them, and a mismatch leaves the actual image in the build
// folder's tests/evidence/ as NAME.actual.png.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "draw.h"
#include "draw_headless.h"
#include "png.h"
#include "support/temp_dir.h"
#include "surface.h"

namespace {

// Debian's fonts-wine; a cross-built test under Wine reaches it through drive z:.
#ifdef _WIN32
#define WINE_FONTS u"z:/usr/share/wine/fonts"
#else
#define WINE_FONTS u"/usr/share/wine/fonts"
#endif
const Text fontFolder = WINE_FONTS;
const Text tahomaPath = WINE_FONTS u"/tahoma.ttf";
const Text courierFonPath = WINE_FONTS u"/coure.fon";  // one 13-pixel strike only
constexpr int32_t goldenWidth = 160;
constexpr int32_t goldenHeight = 40;

// Lit pixels' bounding box, right and bottom exclusive; empty when nothing is lit.
struct Box {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool empty() const { return right <= left; }
};

Box litBox() {
    Box box{surfaceWidth(), surfaceHeight(), 0, 0};
    const uint32_t* p = surfacePixels();
    for (int32_t y = 0; y < surfaceHeight(); ++y) {
        for (int32_t x = 0; x < surfaceWidth(); ++x) {
            if ((p[y * surfaceWidth() + x] & 0xFFFFFF) == 0) continue;
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            box.right = std::max(box.right, x + 1);
            box.bottom = std::max(box.bottom, y + 1);
        }
    }
    if (box.right == 0) return Box{};
    return box;
}

std::vector<uint32_t> pixelsNow() {
    const size_t n = static_cast<size_t>(surfaceWidth()) * static_cast<size_t>(surfaceHeight());
    return std::vector<uint32_t>(surfacePixels(), surfacePixels() + n);
}

// A fresh black surface with the drawing state as the program starts with it.
void freshSurface(int32_t width, int32_t height) {
    ASSERT_TRUE(openWindow(width, height, 0, 60, 0));
    useFont(nullptr);
    setBlendMode(alphaBlendMode);
    setColor(255, 255, 255);
    setScale(1, 1);
    clear();
}

Font* tahoma() {
    static Font* font = loadFont(tahomaPath, 10, smoothFontStyle);
    return font;
}

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Writes the frame presented last to path as a PNG; false when it can't.
bool writePresentedPng(const std::string& path) {
    const std::string png = presentedPng();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << png;
    return !png.empty() && out.flush().good();
}

uint32_t big32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i)
        v = (v << 8) | static_cast<uint8_t>(s[at + i]);
    return v;
}

// The rows of an 8-bit RGB PNG with one IDAT chunk, as encodePng writes it, inflated: a filter
// byte and 3 bytes a pixel each; empty when the file is not such a PNG or does not inflate to
// exactly that size.
std::string pngRows(const std::string& png) {
    constexpr size_t idat = 33;  // after the signature and IHDR
    if (png.size() < idat + 12 || png.compare(12, 4, "IHDR") != 0 ||
        png.compare(idat + 4, 4, "IDAT") != 0) {
        return {};
    }
    const size_t length = big32(png, idat);
    if (idat + 12 + length > png.size()) return {};
    const size_t size = big32(png, 20) * (1 + 3 * static_cast<size_t>(big32(png, 16)));
    std::string rows(size + 1, '\0');  // one spare byte shows a stream that is too long
    uLongf got = static_cast<uLongf>(rows.size());
    if (uncompress(reinterpret_cast<Bytef*>(rows.data()), &got,
                   reinterpret_cast<const Bytef*>(png.data() + idat + 8),
                   static_cast<uLong>(length)) != Z_OK ||
        got != size) {
        return {};
    }
    rows.resize(size);
    return rows;
}

// Presents the frame and compares its pixels with those of fixtures/NAME.png.
void expectGolden(const std::string& name) {
    present(0);
    const std::string golden = std::string(TEST_FIXTURES) + "/" + name + ".png";
    if (const char* update = std::getenv("TALLYMOOR_UPDATE_GOLDENS"); update && *update) {
        ASSERT_TRUE(writePresentedPng(golden));
        return;
    }
    const std::string actual = encodePng(surfacePixels(), surfaceWidth(), surfaceHeight());
    const std::string expected = fileBytes(golden);
    const std::string actualRows = pngRows(actual);
    ASSERT_FALSE(actualRows.empty()) << "encodePng wrote no PNG that inflates";
    // The size from IHDR, then the rows.
    if (expected.size() < 24 || actual.compare(16, 8, expected, 16, 8) != 0 ||
        actualRows != pngRows(expected)) {
        std::filesystem::create_directories(TEST_EVIDENCE);
        const std::string beside = std::string(TEST_EVIDENCE) + "/" + name + ".actual.png";
        writePresentedPng(beside);
        ADD_FAILURE() << "frame differs from " << golden << "; actual written to " << beside;
    }
}

}  // namespace

TEST(Draw, BuiltinFontGolden) {
    freshSurface(goldenWidth, goldenHeight);
    drawText(u"Tally 011 {}~", 2, 2);
    setColor(255, 255, 100);
    drawText(u"#@", 120, 2);
    setColor(150, 150, 200);
    drawText(u"Wx", -4, 30);  // clipped by the left and bottom edges
    drawText(u"Q", 154, -6);  // and by the right and top ones
    setScale(1.7f, 1.7f);
    setColor(100, 100, 100);
    drawText(u"42", 90, 14);
    expectGolden("draw_builtin");
}

TEST(Draw, TahomaGolden) {
    ASSERT_NE(tahoma(), nullptr);
    freshSurface(goldenWidth, goldenHeight);
    useFont(tahoma());
    setColor(150, 150, 200);
    drawText(u"Adventurer Level", 4, 0);
    setColor(0, 200, 0);
    drawText(u"134", 100, 0);
    setColor(255, 0, 255);
    drawText(u"+34.00", 105, 10);
    setColor(0, 200, 0);
    drawText(u"+34.00", 106, 11);  // anti-aliased edges blend over the fuchsia
    setColor(100, 100, 100);
    drawText(u"12:34:56", 4, 28);
    setScale(1.7f, 1.7f);
    drawText(u"42", 60, 14);
    expectGolden("draw_tahoma");
}

// Text partly over black and partly over other text, whole or cut by an edge, in a colour drawn
// before and in one first drawn after many others, matches the blend formula pixel for pixel.
// The coverage is read from the same text in white over black, which gives it exactly.
TEST(Draw, TextBlendsOverWhatIsThereByTheFormula) {
    ASSERT_NE(tahoma(), nullptr);
    constexpr int32_t width = 160, height = 30;
    const Text text = u"Wy%+34.0g";
    struct Case {
        int32_t x, y;
        int32_t r, g, b;
    };
    const Case cases[] = {
        {20, 4, 150, 150, 200}, {-3, 4, 150, 150, 200}, {125, 4, 150, 150, 200},
        {21, 5, 201, 3, 77},    {-3, 4, 201, 3, 77},    {125, 4, 201, 3, 77},
    };
    // Many colours, so the later ones are past the font's kept tints whatever ran before.
    const auto drawBackground = [] {
        for (int32_t k = 0; k < 24; ++k) {
            setColor(10 * k + 5, 250 - 9 * k, 7 * k);
            drawText(u"HMH", 7 * k - 4, 9);
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.r);
        freshSurface(width, height);
        useFont(tahoma());
        drawText(text, c.x, c.y);
        const std::vector<uint32_t> coverage = pixelsNow();
        clear();
        drawBackground();
        const std::vector<uint32_t> under = pixelsNow();
        setColor(c.r, c.g, c.b);
        drawText(text, c.x, c.y);
        const std::vector<uint32_t> actual = pixelsNow();
        int32_t mismatches = 0;
        for (size_t i = 0; i < actual.size(); ++i) {
            const uint32_t a = coverage[i] & 0xFF;
            uint32_t expected = 0xFF000000u;
            const int32_t channels[] = {c.r, c.g, c.b};
            for (int32_t ch = 0; ch < 3; ++ch) {
                const int32_t shift = 16 - 8 * ch;
                const uint32_t d = (under[i] >> shift) & 0xFF;
                const uint32_t s = static_cast<uint32_t>(channels[ch]);
                expected |= ((s * a + d * (255 - a) + 127) / 255) << shift;
            }
            if (actual[i] != expected && ++mismatches <= 3) {
                ADD_FAILURE() << "pixel " << i % width << "," << i / width << ": " << std::hex
                              << actual[i] << " not " << expected;
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

// Text running on past the right edge: what shows of it, and the call recorded, are the same as
// on a surface wide enough to hold it all, whichever glyph the pen stands at when it passes the
// edge, glyphs reaching left of their pen ('j', and every glyph's margin when scaled) included.
TEST(Draw, TextPastTheRightEdgeShowsAsOnAWiderSurface) {
    ASSERT_NE(tahoma(), nullptr);
    constexpr int32_t width = 64, height = 40, wider = width + 300;
    Text text = u"jAj/jW\u4E00jy_j";  // U+4E00: no glyph in either font, no advance
    while (text.size() < 200)
        text += text;
    for (bool builtin : {true, false}) {
        for (float scale : {1.0f, 1.7f}) {
            for (int32_t x = width - 60; x <= width + 3; ++x) {
                SCOPED_TRACE(testing::Message() << (builtin ? "builtin" : "tahoma") << " scale "
                                                << scale << " x " << x);
                const auto drawOn = [&](int32_t surface) {
                    freshSurface(surface, height);
                    useFont(builtin ? nullptr : tahoma());
                    setScale(scale, scale);
                    setColor(201, 3, 77);
                    drawText(text, x, 4);
                    std::vector<uint32_t> shown;
                    for (int32_t row = 0; row < height; ++row)
                        shown.insert(shown.end(), surfacePixels() + row * surface,
                                     surfacePixels() + row * surface + width);
                    return shown;
                };
                const std::vector<uint32_t> all = drawOn(wider);
                const std::vector<uint32_t> cut = drawOn(width);
                ASSERT_EQ(textsSinceClear().size(), 1u);
                EXPECT_EQ(textsSinceClear()[0].text, text);
                EXPECT_EQ(textsSinceClear()[0].x, x);
                ASSERT_TRUE(cut == all);
            }
        }
    }
}

TEST(Draw, CodeUnitsWithoutGlyphAreSkippedWithNoAdvance) {
    ASSERT_NE(tahoma(), nullptr);
    struct Case {
        const char* name;
        bool builtin;
        char16_t unit;
        bool hasGlyph;
    };
    const Case cases[] = {
        {"builtin, below 32", true, u'\x1F', false},
        {"builtin, 128", true, u'\x80', false},
        {"builtin, e acute", true, u'\u00E9', false},
        {"builtin, 127 is a cell", true, u'\x7F', true},
        {"builtin, space is a cell", true, u' ', true},
        {"tahoma, CJK", false, u'\u4E00', false},
        {"tahoma, U+FFFF", false, u'\uFFFF', false},
        {"tahoma, e acute", false, u'\u00E9', true},
        {"tahoma, space", false, u' ', true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshSurface(80, 20);
        useFont(c.builtin ? nullptr : tahoma());
        drawText(u"AB", 2, 2);
        const std::vector<uint32_t> plain = pixelsNow();
        clear();
        drawText(Text(u"A") + c.unit + u"B", 2, 2);
        EXPECT_EQ(pixelsNow() == plain, !c.hasGlyph);
    }
}

TEST(Draw, TextTopIsAtYAndBuiltinCellsAtThePen) {
    freshSurface(80, 40);
    drawText(u"[_", 10, 12);  // bracket and underscore reach the cells' top and bottom rows
    const Box cells = litBox();
    EXPECT_GE(cells.left, 10);
    EXPECT_LE(cells.right, 10 + 2 * 8);
    EXPECT_GE(cells.top, 12);
    EXPECT_LE(cells.bottom, 12 + 16);
    EXPECT_GT(cells.right, 10 + 8);  // the underscore sits in the second cell

    // Moving the draw point moves the text by exactly as much.
    ASSERT_NE(tahoma(), nullptr);
    useFont(tahoma());
    clear();
    drawText(u"Hx", 5, 3);
    const Box h = litBox();
    clear();
    drawText(u"Hx", 6, 5);
    const Box moved = litBox();
    EXPECT_EQ(moved.left, h.left + 1);
    EXPECT_EQ(moved.top, h.top + 2);
    EXPECT_EQ(moved.bottom, h.bottom + 2);
    // Tahoma at 10 px has an 8-pixel ascender: "H" stands on the row above y + 8.
    EXPECT_EQ(h.bottom, 3 + 8);
}

TEST(Draw, ScaledTextGrowsRightAndDownFromTheDrawPoint) {
    for (bool builtin : {true, false}) {
        SCOPED_TRACE(builtin ? "builtin" : "tahoma");
        ASSERT_NE(tahoma(), nullptr);
        freshSurface(160, 80);
        useFont(builtin ? nullptr : tahoma());
        drawText(u"88", 20, 10);
        const Box plain = litBox();
        clear();
        setScale(1.7f, 1.7f);
        drawText(u"88", 20, 10);
        const Box scaled = litBox();
        ASSERT_FALSE(scaled.empty());
        // Offsets and sizes are all multiplied about (20, 10), each within a pixel of filtering.
        const auto near = [](int32_t got, double want) { return std::abs(got - want) <= 1.5; };
        EXPECT_TRUE(near(scaled.left, 20 + 1.7 * (plain.left - 20))) << scaled.left;
        EXPECT_TRUE(near(scaled.top, 10 + 1.7 * (plain.top - 10))) << scaled.top;
        EXPECT_TRUE(near(scaled.right, 20 + 1.7 * (plain.right - 20))) << scaled.right;
        EXPECT_TRUE(near(scaled.bottom, 10 + 1.7 * (plain.bottom - 10))) << scaled.bottom;
    }
}

TEST(Draw, ColourIsClampedAndFullCoverageGivesItExactly) {
    struct Case {
        int32_t r, g, b;
        uint32_t pixel;
    };
    const Case cases[] = {
        {300, -5, 128, 0xFFFF0080u},
        {-1, 256, 0, 0xFF00FF00u},
        {150, 150, 200, 0xFF9696C8u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixel);
        freshSurface(20, 20);
        setColor(c.r, c.g, c.b);
        drawText(u"#", 2, 2);  // built-in cells are fully covered or empty
        const std::vector<uint32_t> pixels = pixelsNow();
        EXPECT_TRUE(std::find(pixels.begin(), pixels.end(), c.pixel) != pixels.end());
        for (uint32_t p : pixels) {
            EXPECT_TRUE(p == c.pixel || p == 0xFF000000u) << std::hex << p;
        }
        ASSERT_EQ(textsSinceClear().size(), 1u);
        EXPECT_EQ(textsSinceClear()[0].red, (c.pixel >> 16) & 0xFF);
        EXPECT_EQ(textsSinceClear()[0].green, (c.pixel >> 8) & 0xFF);
        EXPECT_EQ(textsSinceClear()[0].blue, c.pixel & 0xFF);
    }
}

TEST(Draw, LoadFontGivesNoneWhenItCannot) {
    const TempDir folder{"tallymoor-draw"};
    const std::string notAFont = (folder.path / "not_a_font.ttf").string();
    std::ofstream(notAFont) << "plain text, no font here\n";
    const std::string empty = (folder.path / "empty.ttf").string();
    std::ofstream(empty).flush();
    struct Case {
        const char* name;
        Text path;
        int32_t sizePx;
        bool loads;
    };
    const Case cases[] = {
        {"missing file", u"/no/such/folder/tahoma.ttf", 10, false},
        {"a folder", fontFolder, 10, false},
        {"not a font", utf8ToText(notAFont), 10, false},
        {"empty file", utf8ToText(empty), 10, false},
        {"size 0 tries nothing", tahomaPath, 0, false},
        {"scalable font at 1 px", tahomaPath, 1, true},
        {"the bitmap font's own size", courierFonPath, 13, true},
        {"a refused size falls back to the next smaller one", courierFonPath, 16, true},
        {"no size at or below the one asked", courierFonPath, 12, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(loadFont(c.path, c.sizePx, smoothFontStyle) != nullptr, c.loads);
    }
}

TEST(Draw, CallsAreRecordedUntilClearAndPresentKeepsTheFrame) {
    freshSurface(100, 30);
    setColor(1, 2, 3);
    setScale(1.7f, 1.7f);
    drawText(u"first", 4, 5);
    setScale(1, 1);
    drawText(u"second", -7, 600);
    ASSERT_EQ(textsSinceClear().size(), 2u);
    const DrawnText& first = textsSinceClear()[0];
    EXPECT_EQ(first.text, u"first");
    EXPECT_EQ(first.x, 4);
    EXPECT_EQ(first.y, 5);
    EXPECT_EQ(first.red + first.green + first.blue, 6);
    EXPECT_FLOAT_EQ(first.sx, 1.7f);
    EXPECT_FLOAT_EQ(textsSinceClear()[1].sy, 1.0f);
    EXPECT_EQ(textsSinceClear()[1].x, -7);

    present(0);
    clear();
    EXPECT_TRUE(textsSinceClear().empty());
    drawText(u"next frame", 0, 0);
    ASSERT_EQ(presentedTexts().size(), 2u);  // the presented frame is kept as it was
    EXPECT_EQ(presentedTexts()[1].text, u"second");
    present(0);
    ASSERT_EQ(presentedTexts().size(), 1u);
    EXPECT_EQ(presentedTexts()[0].text, u"next frame");
}

TEST(Draw, ClearBlackensEverythingAndCloseIsAnsweredOnce) {
    freshSurface(30, 20);
    EXPECT_EQ(surfaceWidth(), 30);
    EXPECT_EQ(surfaceHeight(), 20);
    setScale(3, 3);
    drawText(u"MM", 0, 0);
    EXPECT_FALSE(litBox().empty());
    clear();
    EXPECT_TRUE(litBox().empty());
    for (uint32_t p : pixelsNow()) {
        ASSERT_EQ(p, 0xFF000000u);
    }

    EXPECT_FALSE(closeRequested());
    requestClose();
    EXPECT_TRUE(closeRequested());
    EXPECT_FALSE(closeRequested());
}

TEST(Png, RowsRoundTripTheRgbBytes) {
    struct Case {
        const char* name;
        int32_t width, height;
    };
    // 200 x 120 is 72,120 raw bytes: more than deflate's 32 K window.
    const Case cases[] = {{"one pixel", 1, 1}, {"odd size", 3, 2}, {"past the window", 200, 120}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> pixels(static_cast<size_t>(c.width * c.height));
        for (size_t i = 0; i < pixels.size(); ++i) {
            pixels[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u & 0xFFFFFF);
        }
        const std::string png = encodePng(pixels.data(), c.width, c.height);
        ASSERT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        EXPECT_EQ(big32(png, 8), 13u);
        EXPECT_EQ(png.substr(12, 4), "IHDR");
        EXPECT_EQ(big32(png, 16), static_cast<uint32_t>(c.width));
        EXPECT_EQ(big32(png, 20), static_cast<uint32_t>(c.height));
        EXPECT_EQ(png.substr(24, 5), std::string("\x08\x02\x00\x00\x00", 5));
        // IEND with its well-known CRC closes the file.
        EXPECT_EQ(png.substr(png.size() - 12), std::string("\0\0\0\0IEND\xAE\x42\x60\x82", 12));

        const size_t idat = 33;
        ASSERT_EQ(png.substr(idat + 4, 4), "IDAT");
        const std::string raw = pngRows(png);
        ASSERT_EQ(raw.size(), static_cast<size_t>(c.height * (1 + 3 * c.width)));
        for (int32_t y = 0; y < c.height; ++y) {
            const size_t row = static_cast<size_t>(y * (1 + 3 * c.width));
            EXPECT_EQ(raw[row], '\0');
            for (int32_t x = 0; x < c.width; ++x) {
                const uint32_t p = pixels[static_cast<size_t>(y * c.width + x)];
                const size_t at = row + 1 + static_cast<size_t>(3 * x);
                ASSERT_EQ(static_cast<uint8_t>(raw[at]), (p >> 16) & 0xFF);
                ASSERT_EQ(static_cast<uint8_t>(raw[at + 1]), (p >> 8) & 0xFF);
                ASSERT_EQ(static_cast<uint8_t>(raw[at + 2]), p & 0xFF);
            }
        }
    }
}
