// history.h - every /stats output of a chat-log folder, read and parsed as the board reads them.
// Each log of the folder is read forwards; each stats line is parsed by the board's parser.
// Glossary: an output is one stats line of a log; its pairs are the parser's names and values.
// Units of the logs are bytes (the board's reading), so names and values are kept as bytes:
// names once each (interned), each output's values one after another. Nothing is written here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "text.h"

// A civil time as the log wrote it (the player's local time), to the second.
struct LocalTime {
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// One output: where it came from, when, and its pairs. Each output holds its own pairs, in
// vectors that never grow once it is read, so a year's history is thousands of small blocks and
// no large one that is copied as it grows.
struct Output {
    uint32_t avatar = 0;       // index in History::avatars
    uint32_t log = 0;          // index in History::logs
    uint32_t place = 0;        // its place among the outputs of its log, from 0
    bool timed = false;        // its timestamp reads as a time
    int64_t seconds = 0;       // that time, in seconds from 1970-01-01 00:00 of the same clock
    int64_t orderSeconds = 0;  // its time, or for an untimed one that of the output before it
    uint32_t pairCount = 0;
    std::vector<uint32_t> names;      // per pair: its name's index in History::names
    std::vector<uint32_t> valueEnds;  // per pair: the end of its value in bytes
    std::string bytes;                // its timestamp, then its values, one after another
    uint32_t stampBytes = 0;
};

struct History {
    std::vector<std::string> avatars;  // as the logs' names spell them, bytes of UTF-8
    std::vector<Text> logs;            // the logs' names as listed
    std::vector<std::string> names;    // every statistic's name, once
    std::unordered_map<std::string, uint32_t> nameIds;
    std::vector<Output> outputs;  // by avatar and time once read
};

// What narrows the history as it is read.
struct HistoryFilter {
    bool oneAvatar = false;
    Text avatar;  // compared upper-cased, so "pellin" finds Pellin
    bool since = false;
    LocalTime sinceDay;  // outputs of this day and later; untimed ones by their order's time
};

// The avatar and the day of a log's name in the game's form,
// "SotAChatLog_<avatar>_<YYYY-MM-DD>.txt"; false for any other name (the avatar is then the empty
// text).
bool logNameParts(const Text& name, Text& avatar, LocalTime& day);

// The time of a timestamp as the parser gives it ("[12/20/2026 9:00:05 PM"): M/D/YYYY h:mm:ss
// AM|PM, the leading "[" optional; false when it reads as no time.
bool readTimestamp(std::string_view stamp, LocalTime& time);

// A day written YYYY-MM-DD, at its midnight; false when it is no day of the calendar.
bool readDay(std::string_view text, LocalTime& day);

// Seconds from 1970-01-01 00:00 to t, counting days as the proleptic Gregorian calendar does.
int64_t secondsOf(const LocalTime& t);
LocalTime timeOf(int64_t seconds);

// Reads every log of folder in the order it is listed into history, the outputs then sorted by
// avatar, then by time, each untimed one kept after the output before it in its log. A log that
// can't be read is named on stderr and skipped; a subfolder is passed over. A log that grows
// while read gives what it held when opened, cut at its last line end. False when the folder
// can't be listed.
bool readHistory(const Text& folder, const HistoryFilter& filter, History& history);

// Sorts the outputs by avatar and time (readHistory does this itself).
void sortHistory(History& history);

// The bytes of an output's timestamp, and of its k-th pair's name and value.
std::string_view stampOf(const History& history, const Output& output);
std::string_view pairNameOf(const History& history, const Output& output, uint32_t k);
std::string_view pairValueOf(const History& history, const Output& output, uint32_t k);

// Bytes of the logs as UTF-8: runs that are valid UTF-8 as they are, every other byte as the
// Latin-1 character of its value (the board's reading of it).
void appendAsUtf8(std::string& out, std::string_view bytes);

// t as ISO 8601 without a zone: "2026-12-20T21:00:05".
std::string isoTime(const LocalTime& t);
