// stats_scan.h - finds stats lines in a chat log's bytes: the last one among a buffer's whole
// lines, or every one in order while a log is read in pieces. Bytes in, places out: the scanner
// reads no file and keeps no state of its own, and only appendUnits allocates; chat_log.h does
// the reading.
//
// The words of the scanner and of its reader:
// - A line end is a LF or a zero byte. It ends a line and belongs to no line.
// - A unit is a byte of a line other than a CR: a line's text is its units, CRs dropped.
// - A line's start is the index of the unit just past its first "] ", or 1 when it has none.
//   The line is a stats line when its ten units from its start read "Adventurer".
// - A line's head is what decides it: its units up to its first "] " and the ten after it, or
//   its units 0 to 10 and the knowledge that no "] " follows.
// - A hit is an 'A' followed by a 'd' or a CR: a place where the word may begin. A line without
//   a hit is no stats line, so the scanner looks at the head only of the lines that hold one.
// - A mark is a line end, or a ']' followed by a space or a CR: the bytes where the search for a
//   line's first "] " stops (a CR may stand between the ']' and its space).
#pragma once

#include <cstdint>
#include <functional>

#include "text.h"

// The scanner loads whole 64-byte blocks a little past the range it is given: a buffer it scans
// must be readable this many bytes before the range and after it.
constexpr int64_t scanRoomBytes = 128;

// A stats line: its bytes [begin, end), without the line end, and its start (keptStart). The
// offsets count from the buffer handed to lastStatsLineIn, or from the log's first byte for a
// forward scan.
struct StatsLineAt {
    int64_t begin = -1;  // -1: none found
    int64_t end = 0;
    int64_t start = 0;  // fits keptStart whenever the line fits a text
};

// The last stats line among the whole lines of data [from, to): a line starts at from and
// data[to - 1] ends one. Searches from the last line up, so a line near the end costs little.
// False when there is none.
bool lastStatsLineIn(const uint8_t* data, int64_t from, int64_t to, StatsLineAt& line);

// The index of the first line end in data [from, to), or -1.
int64_t firstLineEndIn(const uint8_t* data, int64_t from, int64_t to);

// Units 0 to 10 of a line: the word's place (units 1 to 10) in a line without "] ".
constexpr int64_t headFirstUnits = 11;

// A line's head as its bytes come in, CRs dropped: enough to decide the line once it ends.
struct LineHead {
    int64_t units = 0;                        // units so far, counted up to the first "] "
    uint8_t firstUnits[headFirstUnits] = {};  // units 0 to 10
    bool afterBracket = false;                // the last unit is a ']' and no "] " came before it
    int64_t start = -1;       // the line's start once its first "] " has come; -1 until then
    int64_t wordUnits = 0;    // units after the start compared with the word so far
    bool wordMatches = true;  // those units read the word
};

// Adds the bytes [0, count) of a line, which hold no line end, to the head. Each byte is looked
// at once; past the head only ']'s are looked for.
void feedHead(LineHead& head, const uint8_t* bytes, int64_t count);

// The one rule: whether the line whose bytes were all fed to head is a stats line. start
// receives its start when it is.
bool headIsStats(const LineHead& head, int64_t& start);

// A forward scan of a log read in pieces, in order: the line left open at the end of one piece
// is carried into the next as its head, so no piece needs to hold a whole line.
struct ForwardScan {
    int64_t scanned = 0;    // the log's bytes scanned so far: the next piece's first byte
    int64_t openBegin = 0;  // where the open line began in the log
    LineHead open;          // the open line's head, from openBegin up to scanned
};

// Called for each stats line of a forward scan, in the log's order. bytes points at the line's
// first byte when the piece just scanned holds the whole line, and is null when the line began
// in an earlier piece (its units are then to be read again from line.begin to line.end).
using StatsLineFound = std::function<void(const StatsLineAt& line, const uint8_t* bytes)>;

// Scans the next piece of the log, piece [0, count), which must have scanRoomBytes of readable
// room on each side; calls found for every stats line that ends in it. last: the log ends with
// this piece, and its end ends the open line. A stats line is reported once its line has ended.
void scanPiece(ForwardScan& scan, const uint8_t* piece, int64_t count, bool last,
               const StatsLineFound& found);

// Writes the units of bytes [0, count), CRs dropped, to units, which has room for count; gives
// how many it wrote. A line's text as the log gives it.
int64_t unitsOf(const uint8_t* bytes, int64_t count, char16_t* units);

// Appends the units of bytes [0, count), CRs dropped, to text.
void appendUnits(Text& text, const uint8_t* bytes, int64_t count);
