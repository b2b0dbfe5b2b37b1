// summary.h - what each avatar gained, per day and per session, and at what rate per hour.
// A day is a date of the outputs' timestamps; a session is a run of outputs of one avatar with
// no two in a row more than an hour apart, and is shown under the day it begins in (so one
// played past midnight counts whole there, while each day counts from its own first output).
// Only outputs whose timestamp reads as a time take part.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "history.h"

// The gap between two outputs beyond which a session ends.
constexpr int64_t sessionGapSeconds = 3600;

// The gain of one statistic between two outputs, and its rate per hour, as texts.
struct Gain {
    uint32_t name = 0;
    std::string gain;     // "+1250000", with as many decimals as the values have
    std::string perHour;  // the gain per hour, or empty when no time passed
};

// A run of outputs [first, last] of history.outputs, and what rose between its ends.
struct Span {
    size_t first = 0, last = 0;
    std::vector<Gain> gains;  // experience first, then in the order of the names' columns
};

struct AvatarDay {
    uint32_t avatar = 0;
    LocalTime day;
    Span whole;
    std::vector<Span> sessions;  // the sessions that begin on this day
};

// The days of every avatar, in the outputs' order; columns restricts the statistics (all when
// empty).
std::vector<AvatarDay> summarise(const History& history, const std::vector<uint32_t>& columns);

// The summary as the program prints it, in UTF-8 with LF line ends.
std::string summaryText(const History& history, const std::vector<AvatarDay>& days);
