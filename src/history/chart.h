// chart.h - statistics over time as a picture: a line through each series' points, a dated time
// axis, and each series' own value scale and name, in the board's font and colours.
// Text is drawn by the board's rasteriser (draw.h on the software surface, surface.h); the lines
// by a small line drawer of this file's own over the same pixels; png.h encodes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Font;

// One point of a series: an output's time (history.h's seconds) and its value.
struct ChartPoint {
    int64_t seconds = 0;
    double value = 0;
};

// One line of the chart: its name (UTF-8) and its points in time order.
struct ChartSeries {
    std::string name;
    std::vector<ChartPoint> points;
};

// The picture's size (the board's window) and the plot area inside it: times run from the plot's
// left edge to its right, each series' values from its least at the bottom to its most at top.
constexpr int32_t chartWidthPx = 1270;
constexpr int32_t chartHeightPx = 655;
constexpr int32_t plotTopPx = 40;
constexpr int32_t plotBottomPx = 600;
constexpr int32_t plotRightPx = 1250;
// Each series has a column of its own left of the plot for its scale.
constexpr int32_t scaleColumnPx = 72;
int32_t plotLeftPx(size_t seriesCount);

// The colour of series k, 0xFFRRGGBB: the board's colours in turn.
uint32_t seriesColour(size_t k);

// The chart's pixels, chartWidthPx x chartHeightPx, 0xFFRRGGBB, rows top-down; font nullptr
// draws with the built-in font. Every series needs at least one point.
std::vector<uint32_t> chartPixels(const std::vector<ChartSeries>& series, Font* font);
