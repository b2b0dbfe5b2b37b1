// summary.cpp - gains between the ends of each day and each session, per avatar.

#include "summary.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

// A value reads as a number when the whole text is a decimal number: digits with an optional
// sign and point. decimals receives how many digits follow the point.
static bool numberOf(std::string_view text, double& value, int& decimals) {
    size_t at = 0;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    size_t digits = 0;
    decimals = 0;
    bool point = false;
    for (; at < text.size(); ++at) {
        if (text[at] >= '0' && text[at] <= '9') {
            ++digits;
            if (point) ++decimals;
        } else if (text[at] == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    if (digits == 0) return false;
    value = std::strtod(std::string(text).c_str(), nullptr);
    return true;
}

// The value with its decimals, its whole part in groups of three ("+1,250,000.5") for reading.
static std::string fixed(double value, int decimals, bool sign) {
    char text[64];
    std::snprintf(text, sizeof text, sign ? "%+.*f" : "%.*f", decimals, value);
    std::string grouped = text;
    const size_t digits = grouped.find_first_of("0123456789");
    size_t point = grouped.find('.');
    if (point == std::string::npos) point = grouped.size();
    for (size_t at = point; at > digits + 3; at -= 3)
        grouped.insert(at - 3, ",");
    return grouped;
}

// The first value of each name in an output, by name index; false where the output lacks it.
static void valuesOf(const History& history, const Output& output,
                     std::vector<std::string_view>& values, std::vector<bool>& held) {
    std::fill(held.begin(), held.end(), false);
    for (uint32_t k = 0; k < output.pairCount; ++k) {
        const uint32_t name = output.names[k];
        if (held[name]) continue;
        values[name] = pairValueOf(history, output, k);
        held[name] = true;
    }
}

static bool isExperience(const std::string& name) {
    return name.find("Experience") != std::string::npos;
}

static Span spanOf(const History& history, const std::vector<uint32_t>& columns, size_t first,
                   size_t last) {
    Span span;
    span.first = first;
    span.last = last;
    const Output& a = history.outputs[first];
    const Output& b = history.outputs[last];
    std::vector<std::string_view> from(history.names.size()), to(history.names.size());
    std::vector<bool> heldFrom(history.names.size()), heldTo(history.names.size());
    valuesOf(history, a, from, heldFrom);
    valuesOf(history, b, to, heldTo);
    const double hours = double(b.seconds - a.seconds) / 3600.0;
    for (const bool experience : {true, false})
        for (const uint32_t name : columns) {
            if (isExperience(history.names[name]) != experience) continue;
            // A value that reads the same at both ends did not rise, whatever it is.
            if (!heldFrom[name] || !heldTo[name] || from[name] == to[name]) continue;
            double x = 0, y = 0;
            int dx = 0, dy = 0;
            if (!numberOf(from[name], x, dx) || !numberOf(to[name], y, dy) || !(y > x)) continue;
            const int decimals = dx > dy ? dx : dy;
            Gain gain;
            gain.name = name;
            gain.gain = fixed(y - x, decimals, true);
            if (hours > 0) gain.perHour = fixed((y - x) / hours, decimals, false);
            span.gains.push_back(gain);
        }
    return span;
}

static bool sameDay(const LocalTime& a, const LocalTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

std::vector<AvatarDay> summarise(const History& history, const std::vector<uint32_t>& wanted) {
    std::vector<uint32_t> columns = wanted;
    if (columns.empty())
        for (uint32_t name = 0; name < history.names.size(); ++name)
            columns.push_back(name);
    // The timed outputs only: an untimed one has no place in a rate.
    std::vector<size_t> timed;
    for (size_t i = 0; i < history.outputs.size(); ++i)
        if (history.outputs[i].timed) timed.push_back(i);
    std::vector<AvatarDay> days;
    size_t sessionStart = 0;
    for (size_t t = 0; t < timed.size(); ++t) {
        const Output& output = history.outputs[timed[t]];
        const LocalTime time = timeOf(output.seconds);
        const bool newAvatar = t == 0 || history.outputs[timed[t - 1]].avatar != output.avatar;
        if (newAvatar || !sameDay(timeOf(history.outputs[timed[t - 1]].seconds), time)) {
            AvatarDay day;
            day.avatar = output.avatar;
            day.day = time;
            day.day.hour = day.day.minute = day.day.second = 0;
            day.whole.first = timed[t];
            days.push_back(day);
        }
        days.back().whole.last = timed[t];
        const bool sessionEnds =
            t + 1 == timed.size() || history.outputs[timed[t + 1]].avatar != output.avatar ||
            history.outputs[timed[t + 1]].seconds - output.seconds > sessionGapSeconds;
        if (newAvatar || t == 0) sessionStart = t;
        if (sessionEnds) {
            // The session belongs to the day its first output lies in.
            const LocalTime begun = timeOf(history.outputs[timed[sessionStart]].seconds);
            for (size_t d = days.size(); d-- > 0;)
                if (days[d].avatar == output.avatar && sameDay(days[d].day, begun)) {
                    days[d].sessions.push_back(
                        spanOf(history, columns, timed[sessionStart], timed[t]));
                    break;
                }
            sessionStart = t + 1;
        }
    }
    for (AvatarDay& day : days)
        day.whole = spanOf(history, columns, day.whole.first, day.whole.last);
    return days;
}

static std::string clock(const LocalTime& t) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return text;
}

static std::string lengthText(int64_t seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld h %02lld min", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60));
    return text;
}

static void appendSpan(std::string& out, const History& history, const Span& span,
                       const char* indent, bool dated) {
    const Output& a = history.outputs[span.first];
    const Output& b = history.outputs[span.last];
    const LocalTime from = timeOf(a.seconds), to = timeOf(b.seconds);
    out += clock(from) + " to ";
    if (dated && !sameDay(from, to)) out += isoTime(to).substr(0, 10) + " ";
    const size_t outputs = span.last - span.first + 1;
    out += clock(to) + ", " + lengthText(b.seconds - a.seconds) + ", " + std::to_string(outputs) +
           (outputs == 1 ? " output\n" : " outputs\n");
    size_t width = 0;
    for (const Gain& gain : span.gains)
        width = std::max(width, history.names[gain.name].size());
    for (const Gain& gain : span.gains) {
        std::string line = indent;
        appendAsUtf8(line, history.names[gain.name]);
        line.append(width - history.names[gain.name].size() + 2, ' ');
        line += gain.gain;
        if (!gain.perHour.empty()) line += "  (" + gain.perHour + " per hour)";
        out += line + "\n";
    }
    if (span.gains.empty()) out += std::string(indent) + "no statistic rose\n";
}

std::string summaryText(const History& history, const std::vector<AvatarDay>& days) {
    std::string out;
    for (size_t d = 0; d < days.size(); ++d) {
        const AvatarDay& day = days[d];
        if (d == 0 || days[d - 1].avatar != day.avatar) {
            if (d > 0) out += "\n";
            const std::string& avatar = history.avatars[day.avatar];
            out += avatar.empty() ? std::string("(logs of no avatar's name)") : avatar;
            out += "\n";
        }
        out += "  " + isoTime(day.day).substr(0, 10) + "  ";
        appendSpan(out, history, day.whole, "      ", false);
        // A day of one session that is the day itself says all in its own lines.
        const bool same = day.sessions.size() == 1 && day.sessions[0].first == day.whole.first &&
                          day.sessions[0].last == day.whole.last;
        for (const Span& session : day.sessions) {
            if (same) break;
            out += "    session ";
            appendSpan(out, history, session, "        ", true);
        }
    }
    if (days.empty()) out += "No /stats output found.\n";
    return out;
}
