// text.h - the text operations whose exact results reach the screen or pick the kept line.
// A text is a run of 16-bit code units; no unit is special and no surrogate pairs are formed.
// All operations are pure and never fail: out-of-range arguments give padded or empty results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using Text = std::u16string;

// The units of a followed by the units of b.
Text concat(const Text& a, const Text& b);

// end - begin units of t from begin on, units outside t read as spaces; empty if end <= begin.
Text slice(const Text& t, int32_t begin, int32_t end);

// Position (from 1) of the first sub at or after position start (start <= 1: all); 0 if none.
int32_t findFrom(const Text& t, const Text& sub, int32_t start);

// 0 when equal; else the first differing unit of a minus that of b, or the length difference.
int32_t compareText(const Text& a, const Text& b);

// Whether t holds exactly the count units from units on. One memcmp: u16string's compare goes
// unit by unit, which tells on the values of millions of units a line may hold.
bool holdsUnits(const Text& t, const char16_t* units, size_t count);

// Whether a and b hold the same units: compareText gives 0.
inline bool sameText(const Text& a, const Text& b) {
    return holdsUnits(a, b.data(), b.size());
}

// Each unit upper-cased by itself through the fixed title-case table; the length never changes.
Text upperCase(const Text& t);

// The decimal number at the start of t as C's atof reads it in the C locale; 0 when there is none.
// Only the low 8 bits of each unit are read, and a unit whose low 8 bits are 0 ends the text.
double toFloat(const Text& t);

// x as printf "%#.9g" writes it under the Windows C library: at least three exponent digits.
Text floatText(float x);

// n in decimal, with a leading '-' when negative.
Text intText(int32_t n);

// Each byte becomes the code unit of the same value (the ISO 8859-1 reading).
Text bytesToText(std::string_view bytes);

// UTF-8 to UTF-16 code units; a malformed byte becomes U+FFFD. For names from the OS.
Text utf8ToText(std::string_view utf8);

// UTF-16 code units to UTF-8; a lone surrogate is written as U+FFFD.
std::string textToUtf8(const Text& t);
