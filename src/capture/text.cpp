// text.cpp - the text operations, each unit by itself, with results fixed to the last unit.
// toFloat and floatText avoid the C library's number routines: their results must not depend on
// the process locale or on which C library (glibc, msvcrt) the program was built against.

#include "text.h"

#include <charconv>
#include <cstdio>
#include <limits>

// Cuts, compares, converts and formats UTF-16 text one 16-bit unit at a time, so a character above
// U+FFFF counts as two positions; only the two UTF-8 conversions join or split surrogate pairs.
// The functions leave their arguments as they are and return new values, and the one thing they
// share is a constant case table, so calls need no order. Numbers become text as ASCII in a stack
// buffer, which asciiToText widens through bytesToText. toFloat goes the other way, narrowing the
// units to bytes before it parses them.
struct CasePair {
    char16_t from;
    char16_t to;
};

// upperUnit searches this by halving, so entries must stay in ascending order of from, without
// duplicates.
static constexpr CasePair caseTable[] = {
#include "case_table.inc"
};
static constexpr int32_t caseTableSize =
    static_cast<int32_t>(sizeof caseTable / sizeof caseTable[0]);
static_assert(caseTableSize == 965);

// Units up to 180 are settled here without the table: a to z move down by 32 and the rest stay, so
// a table entry for such a unit would have no effect. A higher unit without an entry comes back
// unchanged.
static char16_t upperUnit(char16_t c) {
    if (c <= 180) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
    int32_t low = 0;
    int32_t high = caseTableSize - 1;
    while (low <= high) {
        int32_t middle = (low + high) / 2;
        if (c < caseTable[middle].from) {
            high = middle - 1;
        } else if (c > caseTable[middle].from) {
            low = middle + 1;
        } else {
            return caseTable[middle].to;
        }
    }
    return c;
}

static bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Takes a count because the callers' buffers hold no terminating zero.
static Text asciiToText(const char* chars, size_t count) {
    return bytesToText(std::string_view(chars, count));
}

Text concat(const Text& a, const Text& b) {
    Text result;
    result.reserve(a.size() + b.size());
    result += a;
    result += b;
    return result;
}

// Units begin up to but not including end, counted from 0. Positions outside t read as spaces, so
// the result has exactly end - begin units: slice of "abc" from -1 to 5 gives one space, "abc",
// two spaces. An end at or before begin gives an empty text.
Text slice(const Text& t, int32_t begin, int32_t end) {
    if (end <= begin) return Text();
    // Widened first, as a negative begin with a large end would overflow 32 bits.
    int64_t count = int64_t{end} - begin;
    Text result(static_cast<size_t>(count), u' ');
    int64_t length = static_cast<int64_t>(t.size());
    int64_t first = begin < 0 ? 0 : begin;
    int64_t last = end < length ? end : length;
    for (int64_t i = first; i < last; ++i)
        result[static_cast<size_t>(i - begin)] = t[static_cast<size_t>(i)];
    return result;
}

// Positions count from 1 here, unlike in slice, which leaves 0 to mean not found. A start below 1
// searches from the beginning. Looking for "ab" in "abab" from 2 gives 3.
int32_t findFrom(const Text& t, const Text& sub, int32_t start) {
    int64_t s = int64_t{start} - 1;
    if (s < 0) s = 0;
    if (s + static_cast<int64_t>(sub.size()) > static_cast<int64_t>(t.size())) return 0;
    size_t found = t.find(sub, static_cast<size_t>(s));
    return found == Text::npos ? 0 : static_cast<int32_t>(found + 1);
}

// The sign orders by the first differing unit's value, then by length, so "ab" against "abc" gives
// -1; zero means identical.
int32_t compareText(const Text& a, const Text& b) {
    size_t shorter = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < shorter; ++i) {
        if (a[i] != b[i]) return int32_t{a[i]} - int32_t{b[i]};
    }
    return static_cast<int32_t>(static_cast<int64_t>(a.size()) - static_cast<int64_t>(b.size()));
}

// Maps unit for unit, so the length stays the same and positions found in the result also hold in
// t.
Text upperCase(const Text& t) {
    Text result(t);
    for (char16_t& c : result)
        c = upperUnit(c);
    return result;
}

double toFloat(const Text& t) {
    // Only the low byte of each unit counts, and a zero low byte ends the text, as it would end
    // the C string handed to atof.
    std::string bytes;
    bytes.reserve(t.size());
    for (char16_t unit : t) {
        // A unit above 255 can therefore read as a digit: U+0431 has the low byte 0x31, which is
        // '1'.
        char byte = static_cast<char>(unit & 0xFF);
        if (byte == 0) break;
        bytes += byte;
    }
    size_t i = 0;
    while (i < bytes.size() && (bytes[i] == ' ' || (bytes[i] >= '\t' && bytes[i] <= '\r')))
        ++i;
    bool negative = false;
    // The sign is taken off here because from_chars rejects a leading '+'; a minus is put back at
    // the return, so "-0" gives negative zero.
    if (i < bytes.size() && (bytes[i] == '+' || bytes[i] == '-')) negative = bytes[i++] == '-';
    size_t numberStart = i;
    int digits = 0;
    while (i < bytes.size() && isDigit(bytes[i]))
        ++i, ++digits;
    if (i < bytes.size() && bytes[i] == '.') {
        ++i;
        while (i < bytes.size() && isDigit(bytes[i]))
            ++i, ++digits;
    }
    // Also keeps words such as "inf" and "nan" from reaching from_chars, which would accept them.
    if (digits == 0) return 0.0;
    size_t numberEnd = i;
    // An exponent counts only with at least one digit behind it: "5e+" reads as 5.
    if (i < bytes.size() && (bytes[i] == 'e' || bytes[i] == 'E')) {
        size_t e = i + 1;
        if (e < bytes.size() && (bytes[e] == '+' || bytes[e] == '-')) ++e;
        if (e < bytes.size() && isDigit(bytes[e])) {
            while (e < bytes.size() && isDigit(bytes[e]))
                ++e;
            numberEnd = e;
        }
    }
    double value = 0.0;
    const char* first = bytes.data() + numberStart;
    const char* last = bytes.data() + numberEnd;
    auto [ptr, error] = std::from_chars(first, last, value, std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
        // Beyond the double range: atof gives infinity for an overflow and zero for an underflow.
        // The decimal exponent of the first non-zero digit tells which.
        long exponent = 0;
        size_t e = static_cast<size_t>(ptr - bytes.data());
        for (size_t k = numberStart; k < numberEnd; ++k) {
            if (bytes[k] == 'e' || bytes[k] == 'E') {
                e = k;
                break;
            }
        }
        // Becomes the power of ten when the number is written as 0.ddd with a non-zero first d: 1
        // gives 1, 250 gives 3, 0.001 gives -2.
        long leading = 0;
        bool seenPoint = false;
        bool seenNonZero = false;
        for (size_t k = numberStart; k < e; ++k) {
            if (bytes[k] == '.') {
                seenPoint = true;
            } else if (!seenNonZero && bytes[k] == '0') {
                if (seenPoint) --leading;
            } else {
                seenNonZero = true;
                if (!seenPoint) ++leading;
            }
        }
        if (e < numberEnd) {
            // Clamp: an exponent with thousands of digits only needs its sign and size class.
            long sign = bytes[e + 1] == '-' ? -1 : 1;
            for (size_t k = e + 1; k < numberEnd; ++k) {
                if (isDigit(bytes[k]) && exponent < 100000)
                    exponent = exponent * 10 + (bytes[k] - '0');
            }
            exponent *= sign;
        }
        // Only out-of-range numbers get here, so the sign of the sum decides: "0.001e400" gives -2
        // + 400, infinity; "1e-400" gives 1 - 400, zero.
        value = leading + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return negative ? -value : value;
}

// Keeps nine significant digits, enough to tell any two floats apart, trailing zeros included:
// 0.1f gives "0.100000001".
Text floatText(float x) {
    double value = x;
    // Only a NaN differs from itself; its sign is dropped.
    if (value != value) return u"nan";
    if (value == std::numeric_limits<double>::infinity()) return u"inf";
    if (value == -std::numeric_limits<double>::infinity()) return u"-inf";

    // Nine significant digits, rounded from the exact value: "d.dddddddde±X".
    char scientific[48];
    auto [end, error] = std::to_chars(scientific, scientific + sizeof scientific, value,
                                      std::chars_format::scientific, 8);
    (void)error;  // 48 characters always hold a double in this form
    const char* p = scientific;
    bool negative = *p == '-';
    if (negative) ++p;
    char digits[9];
    digits[0] = *p++;
    ++p;  // the '.'
    for (int k = 1; k < 9; ++k)
        digits[k] = *p++;
    ++p;  // the 'e'
    int exponent = 0;
    // from_chars takes a '-' but not a '+', so a plus is stepped over.
    std::from_chars(p[0] == '+' ? p + 1 : p, end, exponent);
    if (value == 0.0) exponent = 0;

    char out[48];
    size_t n = 0;
    if (negative) out[n++] = '-';
    // Exponents from -4 to 8 are written plainly, others with at least three exponent digits: 1e9
    // gives "1.00000000e+009".
    if (exponent < -4 || exponent >= 9) {
        out[n++] = digits[0];
        out[n++] = '.';
        for (int k = 1; k < 9; ++k)
            out[n++] = digits[k];
        n += static_cast<size_t>(std::snprintf(out + n, sizeof out - n, "e%c%03d",
                                               exponent < 0 ? '-' : '+',
                                               exponent < 0 ? -exponent : exponent));
    } else if (exponent < 0) {
        out[n++] = '0';
        out[n++] = '.';
        // Zeros between the point and the first digit, one fewer than the exponent's size: 0.0625
        // has exponent -2 and gives "0.0625000000".
        for (int k = -1; k > exponent; --k)
            out[n++] = '0';
        for (int k = 0; k < 9; ++k)
            out[n++] = digits[k];
    } else {
        // The point follows exponent + 1 digits: 1234.5 gives "1234.50000". With exponent 8 no
        // digits remain and the text ends in the point.
        for (int k = 0; k <= exponent; ++k)
            out[n++] = digits[k];
        out[n++] = '.';
        for (int k = exponent + 1; k < 9; ++k)
            out[n++] = digits[k];
    }
    return asciiToText(out, n);
}

Text intText(int32_t n) {
    char out[16];
    auto [end, error] = std::to_chars(out, out + sizeof out, n);
    (void)error;
    return asciiToText(out, static_cast<size_t>(end - out));
}

// Each byte becomes the unit of the same value, 0 to 255. Without the unsigned cast a byte from
// 0x80 up could be sign-extended to 0xFF80 or more.
Text bytesToText(std::string_view bytes) {
    Text result(bytes.size(), u'\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        result[i] = static_cast<unsigned char>(bytes[i]);
    return result;
}

// Malformed input does not fail: each byte that starts no valid sequence becomes one U+FFFD.
Text utf8ToText(std::string_view utf8) {
    Text result;
    // Enough for any input, since no sequence gives more units than it has bytes.
    result.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        unsigned char lead = static_cast<unsigned char>(utf8[i]);
        uint32_t code = 0xFFFD;
        size_t length = 1;
        uint32_t minimum = 0;
        if (lead < 0x80) {
            code = lead;
        } else if (lead >= 0xC2 && lead <= 0xF4) {
            length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
            // The mask keeps the lead byte's payload: 5, 4 or 3 bits for lengths 2, 3 and 4.
            uint32_t value = lead & (0x3F >> (length - 1));
            bool valid = i + length <= utf8.size();
            for (size_t k = 1; valid && k < length; ++k) {
                unsigned char next = static_cast<unsigned char>(utf8[i + k]);
                valid = (next & 0xC0) == 0x80;
                value = (value << 6) | (next & 0x3Fu);
            }
            // The minimum turns away overlong forms, which spell a small code in too many bytes;
            // surrogate codes are refused too.
            if (valid && value >= minimum && value <= 0x10FFFF &&
                !(value >= 0xD800 && value <= 0xDFFF)) {
                code = value;
            } else {
                // Steps over the lead alone, so a good character behind a broken sequence
                // survives: E2 82 41 gives two U+FFFD and then 'A'.
                length = 1;
            }
        }
        if (code >= 0x10000) {
            // U+1F600 leaves 0xF600 after the subtraction, giving D83D here and DE00 below.
            result += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            result += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            result += static_cast<char16_t>(code);
        }
        i += length;
    }
    return result;
}

// An unpaired surrogate is written as U+FFFD, so such a text does not come back the same through
// utf8ToText.
std::string textToUtf8(const Text& t) {
    std::string result;
    // Only a starting size: one unit can take up to three bytes.
    result.reserve(t.size());
    for (size_t i = 0; i < t.size(); ++i) {
        uint32_t code = t[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < t.size() && t[i + 1] >= 0xDC00 &&
            t[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (t[i + 1] - 0xDC00u);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        if (code < 0x80) {
            result += static_cast<char>(code);
        } else if (code < 0x800) {
            result += static_cast<char>(0xC0 | (code >> 6));
            result += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            result += static_cast<char>(0xE0 | (code >> 12));
            result += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            result += static_cast<char>(0xF0 | (code >> 18));
            result += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            result += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return result;
}
