// history.cpp - reads every log of a chat-log folder into a History, parsed by the board's parser.
// One log is open at a time and one line of it is held; the outputs' texts go into the arena.

#include "history.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <new>

#include "chat_log.h"
#include "os.h"
#include "snapshot.h"
#include "stats_line.h"

static const Text logNameStart = u"SOTACHATLOG_";
static const Text logNameEnd = u".TXT";
// How far back from a growing log's end its last line end is looked for, per read.
constexpr int64_t backReadBytes = 64 * 1024;
// How much of a log one read takes. The history reads every byte of every log, and a read of a
// mebibyte pays the call's fixed cost eight times less often than the board's reads do, while
// its buffer still fits a core's own cache.
constexpr int64_t historyReadBytes = 1024 * 1024;

static bool digitsAt(const Text& text, size_t at, size_t count, int32_t& value) {
    if (at + count > text.size()) return false;
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < u'0' || text[i] > u'9') return false;
        value = value * 10 + int32_t(text[i] - u'0');
    }
    return true;
}

bool logNameParts(const Text& name, Text& avatar, LocalTime& day) {
    avatar.clear();
    const Text upper = upperCase(name);
    const size_t dateUnits = 10;  // YYYY-MM-DD
    const size_t least = logNameStart.size() + 1 + 1 + dateUnits + logNameEnd.size();
    if (upper.size() < least || upper.compare(0, logNameStart.size(), logNameStart) != 0 ||
        upper.compare(upper.size() - logNameEnd.size(), logNameEnd.size(), logNameEnd) != 0)
        return false;
    const size_t date = upper.size() - logNameEnd.size() - dateUnits;
    if (upper[date - 1] != u'_' || upper[date + 4] != u'-' || upper[date + 7] != u'-') return false;
    if (!digitsAt(upper, date, 4, day.year) || !digitsAt(upper, date + 5, 2, day.month) ||
        !digitsAt(upper, date + 8, 2, day.day) || day.month < 1 || day.month > 12 || day.day < 1 ||
        day.day > 31)
        return false;
    avatar = name.substr(logNameStart.size(), date - 1 - logNameStart.size());
    return true;
}

// Reads 1 to maxDigits digits at at; at moves past them.
static bool numberAt(std::string_view text, size_t& at, size_t maxDigits, int32_t& value) {
    size_t digits = 0;
    value = 0;
    while (at < text.size() && digits < maxDigits && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + (text[at++] - '0');
        ++digits;
    }
    return digits > 0;
}

static bool unitAt(std::string_view text, size_t& at, char unit) {
    if (at >= text.size() || text[at] != unit) return false;
    ++at;
    return true;
}

static int32_t daysInMonth(int32_t year, int32_t month) {
    static const int32_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

bool readTimestamp(std::string_view stamp, LocalTime& t) {
    size_t at = 0;
    unitAt(stamp, at, '[');
    int32_t hour12 = 0;
    if (!numberAt(stamp, at, 2, t.month) || !unitAt(stamp, at, '/') ||
        !numberAt(stamp, at, 2, t.day) || !unitAt(stamp, at, '/') ||
        !numberAt(stamp, at, 4, t.year) || !unitAt(stamp, at, ' ') ||
        !numberAt(stamp, at, 2, hour12) || !unitAt(stamp, at, ':') ||
        !numberAt(stamp, at, 2, t.minute) || !unitAt(stamp, at, ':') ||
        !numberAt(stamp, at, 2, t.second) || !unitAt(stamp, at, ' '))
        return false;
    const std::string_view half = stamp.substr(at);
    if (half != "AM" && half != "PM") return false;
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > daysInMonth(t.year, t.month) ||
        hour12 < 1 || hour12 > 12 || t.minute > 59 || t.second > 59)
        return false;
    t.hour = hour12 % 12 + (half == "PM" ? 12 : 0);  // 12 AM is midnight, 12 PM noon
    return true;
}

bool readDay(std::string_view text, LocalTime& day) {
    day = LocalTime();
    size_t at = 0;
    const bool read = text.size() == 10 && numberAt(text, at, 4, day.year) && at == 4 &&
                      unitAt(text, at, '-') && numberAt(text, at, 2, day.month) && at == 7 &&
                      unitAt(text, at, '-') && numberAt(text, at, 2, day.day) && at == 10;
    return read && day.month >= 1 && day.month <= 12 && day.day >= 1 &&
           day.day <= daysInMonth(day.year, day.month);
}

// Days from 1970-01-01 to the civil date, by Howard Hinnant's days_from_civil.
static int64_t daysOf(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int64_t secondsOf(const LocalTime& t) {
    return daysOf(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

LocalTime timeOf(int64_t seconds) {
    int64_t days = seconds / 86400, rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp + (mp < 10 ? 3 : -9);
    LocalTime t;
    t.year = int32_t(yoe + era * 400 + (m <= 2));
    t.month = int32_t(m);
    t.day = int32_t(d);
    t.hour = int32_t(rest / 3600);
    t.minute = int32_t(rest / 60 % 60);
    t.second = int32_t(rest % 60);
    return t;
}

std::string isoTime(const LocalTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return text;
}

void appendAsUtf8(std::string& out, std::string_view bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        const auto byte = uint8_t(bytes[at]);
        size_t length = 0;
        uint32_t least = 0;
        if (byte < 0x80) {
            out += char(byte);
            ++at;
            continue;
        }
        if (byte >= 0xC2 && byte <= 0xDF) {
            length = 2, least = 0x80;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            length = 3, least = 0x800;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            length = 4, least = 0x10000;
        }
        // A sequence counts only whole, shortest and outside the surrogates, as UTF-8 defines it.
        bool valid = length > 0 && at + length <= bytes.size();
        uint32_t code = length > 0 ? byte & (0x7Fu >> length) : 0;
        for (size_t i = 1; valid && i < length; ++i) {
            const auto next = uint8_t(bytes[at + i]);
            valid = (next & 0xC0) == 0x80;
            code = code << 6 | (next & 0x3F);
        }
        valid = valid && code >= least && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        if (valid) {
            out.append(bytes.substr(at, length));
            at += length;
        } else {
            out += char(0xC0 | byte >> 6);
            out += char(0x80 | (byte & 0x3F));
            ++at;
        }
    }
}

static void appendUnits(std::string& out, const Text& text) {
    const size_t at = out.size();
    out.resize(at + text.size());
    for (size_t i = 0; i < text.size(); ++i)
        out[at + i] = char(text[i]);  // units of a log are bytes: each fits in one
}

// Whether a name's units are the bytes of a name already held.
static bool sameName(const Text& units, const std::string& bytes) {
    if (units.size() != bytes.size()) return false;
    // Every unit is compared, with no early exit: a name is mostly the one tried, and a loop
    // without an exit compares many units at a time.
    char16_t differ = 0;
    for (size_t i = 0; i < units.size(); ++i)
        differ |= char16_t(units[i] ^ char16_t(uint8_t(bytes[i])));
    return differ == 0;
}

// An output's bytes are counted in 32 bits.
static void checkBytes(size_t bytes) {
    if (bytes > std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
}

static uint32_t avatarIndex(History& history, const Text& avatar) {
    const std::string bytes = textToUtf8(avatar);
    for (size_t i = 0; i < history.avatars.size(); ++i)
        if (history.avatars[i] == bytes) return uint32_t(i);
    history.avatars.push_back(bytes);
    return uint32_t(history.avatars.size() - 1);
}

// The log's size to read: its size when opened, cut back to its last line end when it has grown
// since, as the game is then writing its last line.
static int64_t sizeToRead(const Text& path, const OsFile& file) {
    char last = '\n';
    if (file.size == 0 || readFileAt(file, file.size - 1, &last, 1) != 1) return file.size;
    if (last == '\n' || last == 0) return file.size;
    OsFile again;
    const bool grown = openFile(path, again) && again.size > file.size;
    closeFile(again);
    if (!grown) return file.size;
    std::vector<char> piece(static_cast<size_t>(backReadBytes));
    for (int64_t end = file.size; end > 0;) {
        const int64_t from = std::max<int64_t>(0, end - backReadBytes);
        if (readFileAt(file, from, piece.data(), end - from) != end - from) return 0;
        for (int64_t i = end - from; i > 0; --i)
            if (piece[size_t(i - 1)] == '\n' || piece[size_t(i - 1)] == 0) return from + i;
        end = from;
    }
    return 0;
}

static void readLines(const OsFile& file, uint32_t avatarAt, uint32_t logAt, const LocalTime& day,
                      const HistoryFilter& filter, StatSnapshot& snapshot, ForwardReading& reading,
                      History& history);

static void readLog(const Text& folder, const Text& name, const HistoryFilter& filter,
                    StatSnapshot& snapshot, ForwardReading& reading, History& history) {
    Text avatar;
    LocalTime day;
    logNameParts(name, avatar, day);
    if (filter.oneAvatar && compareText(upperCase(avatar), upperCase(filter.avatar)) != 0) return;
    const Text path = concat(concat(folder, u"\\"), name);
    OsFile file;
    if (!openFile(path, file)) {
        std::vector<Text> inside;
        if (listFolder(path, inside)) return;  // a folder holds no lines of its own
        std::fprintf(stderr, "tallymoor-history: can not read %s, skipped\n",
                     textToUtf8(path).c_str());
        return;
    }
    file.size = sizeToRead(path, file);
    const uint32_t avatarAt = avatarIndex(history, avatar);
    const auto logAt = uint32_t(history.logs.size());
    history.logs.push_back(name);
    try {
        readLines(file, avatarAt, logAt, day, filter, snapshot, reading, history);
    } catch (const std::bad_alloc&) {
        // A line whose text can't be had: what came before it stays, as for a log cut short.
        std::fprintf(stderr, "tallymoor-history: no memory for a line of %s, the rest skipped\n",
                     textToUtf8(path).c_str());
    }
    closeFile(file);
}

// Adds an output for each stats line of the open log, parsed by the board's parser.
static void readLines(const OsFile& file, uint32_t avatarAt, uint32_t logAt, const LocalTime& day,
                      const HistoryFilter& filter, StatSnapshot& snapshot, ForwardReading& reading,
                      History& history) {
    const int64_t since = filter.since ? secondsOf(filter.sinceDay) : 0;
    uint32_t place = 0;
    int64_t orderSeconds = secondsOf(day);  // an untimed first output sorts at its log's day
    const Output* previous = nullptr;       // the log's output before, while the vector holds it
    forEachStatsLine(file, reading, [&](Text& line, int32_t start) {
        snapshot.keptLine.swap(line);  // the scan clears its line before it writes the next
        snapshot.keptStart = start;
        parse(snapshot);
        Output output;
        output.avatar = avatarAt;
        output.log = logAt;
        output.place = place++;
        std::string stamp;
        appendUnits(stamp, snapshot.timestamp);
        LocalTime time;
        output.timed = readTimestamp(stamp, time);
        if (output.timed) orderSeconds = output.seconds = secondsOf(time);
        output.orderSeconds = orderSeconds;
        if (filter.since && orderSeconds < since) return;
        output.stampBytes = uint32_t(stamp.size());
        output.pairCount = uint32_t(snapshot.parsedCount);
        output.names.reserve(output.pairCount);
        output.valueEnds.reserve(output.pairCount);
        size_t valueBytes = stamp.size();
        for (int32_t k = 0; k < snapshot.parsedCount; ++k)
            valueBytes += snapshot.current[size_t(k)].size();
        // Sized once, so that each value is written in place rather than appended.
        checkBytes(valueBytes);
        output.bytes.resize(valueBytes);
        stamp.copy(output.bytes.data(), stamp.size());
        auto valueEnd = uint32_t(stamp.size());
        std::string bytes;
        for (int32_t k = 0; k < snapshot.parsedCount; ++k) {
            // Outputs mostly list the same names in the same order: the name of the same place
            // in the output before is tried first, and only a name that differs is looked up.
            const Text& name = snapshot.names[size_t(k)];
            if (previous != nullptr && size_t(k) < previous->names.size() &&
                sameName(name, history.names[previous->names[size_t(k)]])) {
                output.names.push_back(previous->names[size_t(k)]);
            } else {
                bytes.clear();
                appendUnits(bytes, name);
                auto [at, added] =
                    history.nameIds.try_emplace(bytes, uint32_t(history.names.size()));
                if (added) history.names.push_back(bytes);
                output.names.push_back(at->second);
            }
            const Text& value = snapshot.current[size_t(k)];
            for (const char16_t unit : value)
                output.bytes[valueEnd++] = char(unit);  // units of a log are bytes
            output.valueEnds.push_back(valueEnd);
        }
        history.outputs.push_back(std::move(output));
        previous = &history.outputs.back();
    });
}

void sortHistory(History& history) {
    std::stable_sort(history.outputs.begin(), history.outputs.end(),
                     [&](const Output& a, const Output& b) {
                         if (a.avatar != b.avatar)
                             return history.avatars[a.avatar] < history.avatars[b.avatar];
                         if (a.orderSeconds != b.orderSeconds)
                             return a.orderSeconds < b.orderSeconds;
                         if (a.log != b.log) return a.log < b.log;
                         return a.place < b.place;
                     });
}

bool readHistory(const Text& folder, const HistoryFilter& filter, History& history) {
    std::vector<Text> names;
    if (!listFolder(folder, names)) return false;
    // One snapshot serves every line: the parser writes the slots a line has, and the history
    // takes only those.
    StatSnapshot snapshot;
    ForwardReading reading(historyReadBytes);
    for (const Text& name : names) {
        if (name.empty() || compareText(name, u".") == 0 || compareText(name, u"..") == 0) continue;
        readLog(folder, name, filter, snapshot, reading, history);
    }
    sortHistory(history);
    return true;
}

std::string_view stampOf(const History&, const Output& output) {
    return std::string_view(output.bytes).substr(0, output.stampBytes);
}

std::string_view pairNameOf(const History& history, const Output& output, uint32_t k) {
    return history.names[output.names[k]];
}

std::string_view pairValueOf(const History&, const Output& output, uint32_t k) {
    const uint32_t begin = k == 0 ? output.stampBytes : output.valueEnds[k - 1];
    return std::string_view(output.bytes).substr(begin, output.valueEnds[k] - begin);
}
