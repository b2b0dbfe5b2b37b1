// chart.cpp - draws the chart: grid and labels through draw.h, then the series' lines on top.
// Glossary: a tick is a time the axis names, a level one of the five values a scale names.

#include "chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "draw.h"
#include "history.h"
#include "surface.h"

struct Colour {
    int32_t red, green, blue;
};

// The board's colours: its values' green, its first name's yellow, its change mark's fuchsia,
// its highlighted names' orange, its names' lavender and its changed values' white.
static constexpr Colour lineColours[] = {{0, 200, 0},     {255, 255, 100}, {255, 0, 255},
                                         {255, 150, 100}, {150, 150, 200}, {255, 255, 255}};
static constexpr Colour labelColour = {150, 150, 150};  // the board's grey names
static constexpr Colour gridColour = {45, 45, 45};
static constexpr int32_t levelCount = 5;
static constexpr int32_t ticksMax = 8;
static constexpr int32_t legendY = 12;
static constexpr int32_t tickLabelY = plotBottomPx + 10;
static constexpr int32_t legendGapPx = 28;
static constexpr int32_t unitWidthPx = 6;  // about a unit of the board's 10 px Tahoma
static constexpr int32_t lineWidthPx = 2;
static constexpr int32_t dotRadiusPx = 2;
// The steps the time axis may tick at, in seconds: the first that gives few enough ticks.
static constexpr int64_t tickSteps[] = {600,       1800,       3600,       3 * 3600,
                                        6 * 3600,  12 * 3600,  86400,      2 * 86400,
                                        7 * 86400, 14 * 86400, 28 * 86400, 91 * 86400};

int32_t plotLeftPx(size_t seriesCount) {
    return 12 + int32_t(seriesCount) * scaleColumnPx;
}

static Colour colourOf(size_t k) {
    return lineColours[k % std::size(lineColours)];
}

static uint32_t packed(const Colour& c) {
    return 0xFF000000u | uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | uint32_t(c.blue);
}

uint32_t seriesColour(size_t k) {
    return packed(colourOf(k));
}

static void useColour(const Colour& c) {
    setColor(c.red, c.green, c.blue);
}

// A value in at most six characters or so: 18251502 as "18.25M", 233.5 as "233.5".
static std::string shortValue(double v) {
    char text[32];
    const double size = std::fabs(v);
    if (size >= 1e9) {
        std::snprintf(text, sizeof text, "%.2fG", v / 1e9);
    } else if (size >= 1e6) {
        std::snprintf(text, sizeof text, "%.2fM", v / 1e6);
    } else if (size >= 1e4) {
        std::snprintf(text, sizeof text, "%.1fk", v / 1e3);
    } else {
        std::snprintf(text, sizeof text, "%.6g", v);
    }
    return text;
}

// The pixels a line drawer works on: the surface's, copied out after the text is drawn.
struct Canvas {
    std::vector<uint32_t> pixels;
    void dot(int32_t x, int32_t y, uint32_t colour) {
        if (x >= 0 && y >= 0 && x < chartWidthPx && y < chartHeightPx)
            pixels[size_t(y) * chartWidthPx + size_t(x)] = colour;
    }
    void square(int32_t x, int32_t y, int32_t radius, uint32_t colour) {
        for (int32_t dy = -radius; dy <= radius; ++dy)
            for (int32_t dx = -radius; dx <= radius; ++dx)
                dot(x + dx, y + dy, colour);
    }
    // Bresenham's line, lineWidthPx thick: each step sets the pixel and its neighbour across.
    void line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) {
        const int32_t dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
        const int32_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        const bool steep = -dy > dx;
        for (int32_t error = dx + dy;;) {
            for (int32_t w = 0; w < lineWidthPx; ++w)
                dot(x0 + (steep ? w : 0), y0 + (steep ? 0 : w), colour);
            if (x0 == x1 && y0 == y1) break;
            const int32_t twice = 2 * error;
            if (twice >= dy) {
                error += dy;
                x0 += sx;
            }
            if (twice <= dx) {
                error += dx;
                y0 += sy;
            }
        }
    }
};

static void drawUtf8(const std::string& text, int32_t x, int32_t y) {
    drawText(utf8ToText(text), x, y);
}

std::vector<uint32_t> chartPixels(const std::vector<ChartSeries>& series, Font* font) {
    resizeSurface(chartWidthPx, chartHeightPx);
    clear();
    useFont(font);
    setBlendMode(alphaBlendMode);
    setScale(1, 1);
    const int32_t left = plotLeftPx(series.size());
    int64_t first = INT64_MAX, last = INT64_MIN;
    std::vector<double> least(series.size(), HUGE_VAL), most(series.size(), -HUGE_VAL);
    for (size_t k = 0; k < series.size(); ++k)
        for (const ChartPoint& p : series[k].points) {
            first = std::min(first, p.seconds);
            last = std::max(last, p.seconds);
            least[k] = std::min(least[k], p.value);
            most[k] = std::max(most[k], p.value);
        }
    if (first > last) first = last = 0;
    // A flat series, or a chart of one moment, gets room around it so its line lies mid-plot.
    for (size_t k = 0; k < series.size(); ++k)
        if (!(most[k] > least[k])) {
            least[k] -= 1;
            most[k] += 1;
        }
    const int64_t lastShown = last > first ? last : first + 1;
    const auto xOf = [&](int64_t t) {
        return left + int32_t(std::llround(double(t - first) * (plotRightPx - left) /
                                           double(lastShown - first)));
    };
    const auto yOf = [&](size_t k, double v) {
        return plotBottomPx - int32_t(std::lround((v - least[k]) * (plotBottomPx - plotTopPx) /
                                                  (most[k] - least[k])));
    };

    int64_t step = tickSteps[std::size(tickSteps) - 1];
    for (const int64_t candidate : tickSteps)
        if ((lastShown - first) / candidate < ticksMax) {
            step = candidate;
            break;
        }
    std::vector<int32_t> tickXs;
    useColour(labelColour);
    for (int64_t t = (first + step - 1) / step * step; t <= lastShown; t += step) {
        const LocalTime at = timeOf(t);
        char label[32];
        if (step < 86400) {
            std::snprintf(label, sizeof label, "%02d-%02d %02d:%02d", at.month, at.day, at.hour,
                          at.minute);
        } else {
            std::snprintf(label, sizeof label, "%04d-%02d-%02d", at.year, at.month, at.day);
        }
        const int32_t x = xOf(t);
        tickXs.push_back(x);
        drawUtf8(label, x - int32_t(std::string(label).size()) * unitWidthPx / 2, tickLabelY);
    }
    int32_t legendX = left;
    for (size_t k = 0; k < series.size(); ++k) {
        useColour(colourOf(k));
        drawUtf8(series[k].name, legendX, legendY);
        legendX += int32_t(series[k].name.size()) * unitWidthPx + legendGapPx;
        for (int32_t level = 0; level < levelCount; ++level) {
            const double v = least[k] + (most[k] - least[k]) * level / (levelCount - 1);
            const int32_t y = plotBottomPx - (plotBottomPx - plotTopPx) * level / (levelCount - 1);
            drawUtf8(shortValue(v), 10 + int32_t(k) * scaleColumnPx, y - 6);
        }
    }

    Canvas canvas;
    canvas.pixels.assign(surfacePixels(), surfacePixels() + size_t(chartWidthPx) * chartHeightPx);
    const uint32_t grid = packed(gridColour);
    for (int32_t level = 0; level < levelCount; ++level) {
        const int32_t y = plotBottomPx - (plotBottomPx - plotTopPx) * level / (levelCount - 1);
        for (int32_t x = left; x <= plotRightPx; ++x)
            canvas.dot(x, y, grid);
    }
    for (const int32_t x : tickXs)
        for (int32_t y = plotTopPx; y <= plotBottomPx + 4; ++y)
            canvas.dot(x, y, grid);
    for (size_t k = 0; k < series.size(); ++k) {
        const uint32_t colour = seriesColour(k);
        const std::vector<ChartPoint>& points = series[k].points;
        for (size_t i = 0; i < points.size(); ++i) {
            const int32_t x = xOf(points[i].seconds), y = yOf(k, points[i].value);
            if (i > 0)
                canvas.line(xOf(points[i - 1].seconds), yOf(k, points[i - 1].value), x, y, colour);
            canvas.square(x, y, dotRadiusPx, colour);
        }
    }
    return canvas.pixels;
}
