// text.cpp - the text operations, each unit by itself, with results fixed to the last unit.
// toFloat and floatText avoid the C library's number routines: their results must not depend on
// the process locale or on which C library (glibc, msvcrt) the program was built against.

#include "text.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>

struct CasePair {
    char16_t from;
    char16_t to;
};

static constexpr CasePair caseTable[] = {
#include "case_table.inc"
};
static constexpr int32_t caseTableSize =
    static_cast<int32_t>(sizeof caseTable / sizeof caseTable[0]);
static_assert(caseTableSize == 965);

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

Text slice(const Text& t, int32_t begin, int32_t end) {
    if (end <= begin) return Text();
    int64_t count = int64_t{end} - begin;
    Text result(static_cast<size_t>(count), u' ');
    int64_t length = static_cast<int64_t>(t.size());
    int64_t first = begin < 0 ? 0 : begin;
    int64_t last = end < length ? end : length;
    for (int64_t i = first; i < last; ++i)
        result[static_cast<size_t>(i - begin)] = t[static_cast<size_t>(i)];
    return result;
}

int32_t findFrom(const Text& t, const Text& sub, int32_t start) {
    int64_t s = int64_t{start} - 1;
    if (s < 0) s = 0;
    if (s + static_cast<int64_t>(sub.size()) > static_cast<int64_t>(t.size())) return 0;
    size_t found = t.find(sub, static_cast<size_t>(s));
    return found == Text::npos ? 0 : static_cast<int32_t>(found + 1);
}

int32_t compareText(const Text& a, const Text& b) {
    // Equal runs are passed a block at a time by memcmp; only the block that differs is walked
    // unit by unit, for the first unit that differs.
    constexpr size_t block = 2048;
    const size_t shorter = a.size() < b.size() ? a.size() : b.size();
    size_t i = 0;
    while (shorter - i >= block &&
           std::memcmp(a.data() + i, b.data() + i, block * sizeof(char16_t)) == 0)
        i += block;
    for (; i < shorter; ++i) {
        if (a[i] != b[i]) return int32_t{a[i]} - int32_t{b[i]};
    }
    return static_cast<int32_t>(static_cast<int64_t>(a.size()) - static_cast<int64_t>(b.size()));
}

bool holdsUnits(const Text& t, const char16_t* units, size_t count) {
    return t.size() == count &&
           (count == 0 || std::memcmp(t.data(), units, count * sizeof(char16_t)) == 0);
}

Text upperCase(const Text& t) {
    Text result(t);
    for (char16_t& c : result)
        c = upperUnit(c);
    return result;
}

// The byte atof would read for unit i of t: its low 8 bits; past the end, the C string's zero.
static uint16_t byteAt(const Text& t, size_t i) {
    return i < t.size() ? static_cast<uint16_t>(t[i] & 0xFFu) : uint16_t{0};
}

// In 16 bits, as the units are, so that the vector code below handles eight units at once.
static bool isDigitByte(uint16_t byte) {
    return static_cast<uint16_t>(byte - uint16_t{'0'}) <= 9u;
}

static bool isZeroByte(uint16_t byte) {
    return byte == '0';
}

// Index of the first unit at or after i whose byte is not kept (keep(0) must be false, so the end
// of t stops the run). A value can hold millions of digits: whole blocks are checked in a loop
// without an early exit, which the compiler turns into vector code.
template <typename Keep>
static size_t runEnd(const Text& t, size_t i, Keep keep) {
    constexpr size_t block = 64;
    const char16_t* units = t.data();
    while (t.size() - i >= block) {
        uint16_t stopped = 0;
        for (size_t k = 0; k < block; ++k)
            stopped =
                static_cast<uint16_t>(stopped | !keep(static_cast<uint16_t>(units[i + k] & 0xFFu)));
        if (stopped != 0) break;
        i += block;
    }
    while (keep(byteAt(t, i)))
        ++i;
    return i;
}

// Significant digits kept for the conversion. A value halfway between two neighbouring doubles,
// or a double itself, has at most 767 significant digits; the digits past those kept can only
// move the value within the gap between two such points, so all that counts of them is whether
// one is not zero, which a single non-zero digit after the kept ones stands for.
static constexpr size_t keptDigitsMax = 800;
// Far beyond the double range either way, yet small enough to add up without overflow.
static constexpr int64_t exponentCap = 1'000'000'000;
static constexpr int64_t scaleCap = 100'000;

double toFloat(const Text& t) {
    // Only the low byte of each unit counts, and a zero low byte ends the text, as it would end
    // the C string handed to atof (a zero byte is no part of a number, so it simply stops it).
    size_t i = 0;
    while (byteAt(t, i) == ' ' || (byteAt(t, i) >= '\t' && byteAt(t, i) <= '\r'))
        ++i;
    bool negative = false;
    if (byteAt(t, i) == '+' || byteAt(t, i) == '-') negative = byteAt(t, i++) == '-';

    // The number becomes "0.kept" × 10^scale, kept being its first significant digits, and is
    // converted from that form.
    char number[2 + keptDigitsMax + 1 + 24] = "0.";
    char* const kept = number + 2;
    size_t keptCount = 0;
    bool droppedNonZero = false;
    int64_t scale = 0;
    auto readDigits = [&](bool fraction) {
        const size_t start = i;
        if (keptCount == 0) {
            i = runEnd(t, i, isZeroByte);
            if (fraction) scale -= static_cast<int64_t>(i - start);
        }
        const size_t keptStart = i;
        while (keptCount < keptDigitsMax && isDigitByte(byteAt(t, i)))
            kept[keptCount++] = static_cast<char>(byteAt(t, i++));
        i = runEnd(t, i, isZeroByte);
        if (isDigitByte(byteAt(t, i))) {
            droppedNonZero = true;
            i = runEnd(t, i, isDigitByte);
        }
        if (!fraction) scale += static_cast<int64_t>(i - keptStart);
        return i - start;
    };
    size_t digits = readDigits(false);
    if (byteAt(t, i) == '.') {
        ++i;
        digits += readDigits(true);
    }
    if (digits == 0) return 0.0;
    if (keptCount == 0) return negative ? -0.0 : 0.0;
    if (droppedNonZero) kept[keptCount++] = '1';

    if (byteAt(t, i) == 'e' || byteAt(t, i) == 'E') {
        size_t e = i + 1;
        const bool negativeExponent = byteAt(t, e) == '-';
        if (byteAt(t, e) == '+' || byteAt(t, e) == '-') ++e;
        e = runEnd(t, e, isZeroByte);
        int64_t exponent = 0;
        while (isDigitByte(byteAt(t, e)) && exponent < exponentCap)
            exponent = exponent * 10 + (byteAt(t, e++) - '0');
        scale += negativeExponent ? -exponent : exponent;
    }
    scale = scale > scaleCap ? scaleCap : scale < -scaleCap ? -scaleCap : scale;

    size_t length = 2 + keptCount;
    number[length++] = 'e';
    length = static_cast<size_t>(std::to_chars(number + length, number + sizeof number, scale).ptr -
                                 number);
    double value = 0.0;
    const std::errc error =
        std::from_chars(number, number + length, value, std::chars_format::general).ec;
    if (error == std::errc::result_out_of_range) {
        // Beyond the double range: atof gives infinity for an overflow and zero for an underflow.
        // With 0.1 <= 0.kept < 1, a positive scale means an overflow.
        value = scale > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return negative ? -value : value;
}

Text floatText(float x) {
    double value = x;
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
    std::from_chars(p[0] == '+' ? p + 1 : p, end, exponent);
    if (value == 0.0) exponent = 0;

    char out[48];
    size_t n = 0;
    if (negative) out[n++] = '-';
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
        for (int k = -1; k > exponent; --k)
            out[n++] = '0';
        for (int k = 0; k < 9; ++k)
            out[n++] = digits[k];
    } else {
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

Text bytesToText(std::string_view bytes) {
    Text result(bytes.size(), u'\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        result[i] = static_cast<unsigned char>(bytes[i]);
    return result;
}

Text utf8ToText(std::string_view utf8) {
    Text result;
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
            uint32_t value = lead & (0x3F >> (length - 1));
            bool valid = i + length <= utf8.size();
            for (size_t k = 1; valid && k < length; ++k) {
                unsigned char next = static_cast<unsigned char>(utf8[i + k]);
                valid = (next & 0xC0) == 0x80;
                value = (value << 6) | (next & 0x3Fu);
            }
            if (valid && value >= minimum && value <= 0x10FFFF &&
                !(value >= 0xD800 && value <= 0xDFFF)) {
                code = value;
            } else {
                length = 1;
            }
        }
        if (code >= 0x10000) {
            result += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            result += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            result += static_cast<char16_t>(code);
        }
        i += length;
    }
    return result;
}

std::string textToUtf8(const Text& t) {
    std::string result;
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
