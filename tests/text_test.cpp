// Text operations: the exact results the board and the chat-log reader rely on.

#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "text.h"

namespace {

std::string ascii(const Text& t) {
    std::string out;
    for (char16_t unit : t)
        out += unit < 128 ? static_cast<char>(unit) : '?';
    return out;
}

}  // namespace

TEST(Text, SlicePadsWithSpacesAndEmptiesReversedRanges) {
    struct Case {
        const char16_t* text;
        int32_t begin, end;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"abcde", 0, 31, u"abcde                          "},
        {u"abc", -2, 2, u"  ab"},
        {u"abc", 5, 7, u"  "},
        {u"abc", 1, 1, u""},
        {u"abc", 2, -1, u""},
        {u"", 0, 3, u"   "},
        {u"abc", 0, 3, u"abc"},
        {u"abc", -1, 4, u" abc "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ascii(c.text) + " " + std::to_string(c.begin) + ".." + std::to_string(c.end));
        EXPECT_EQ(slice(c.text, c.begin, c.end), Text(c.expected));
    }
    EXPECT_EQ(slice(u"abcde", 0, 31).size(), 31u);
}

TEST(Text, FindFromCountsFromOneAndGivesZeroWhenAbsent) {
    struct Case {
        const char16_t* text;
        const char16_t* sub;
        int32_t start, expected;
    };
    const Case cases[] = {
        {u"abcabc", u"bc", 1, 2}, {u"abcabc", u"bc", 3, 5}, {u"abcabc", u"bc", 6, 0},
        {u"abc", u"x", 1, 0},     {u"abc", u"abcd", 1, 0},  {u"abc", u"c", -5, 3},
        {u"abc", u"", 1, 1},      {u"abc", u"", 4, 4},      {u"abc", u"", 5, 0},
        {u"a] b] ", u"] ", 1, 2}, {u"", u"", 0, 1},         {u"abc", u"C", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ascii(c.text) + " / " + ascii(c.sub) + " from " + std::to_string(c.start));
        EXPECT_EQ(findFrom(c.text, c.sub, c.start), c.expected);
    }
}

TEST(Text, CompareTextOrdersByUnsignedUnitsThenLength) {
    EXPECT_LT(compareText(u"abc", u"abd"), 0);
    EXPECT_LT(compareText(u"ab", u"abc"), 0);
    EXPECT_LT(compareText(u"B", u"a"), 0);
    EXPECT_GT(compareText(u"a", u"A"), 0);
    EXPECT_EQ(compareText(u"", u""), 0);
    EXPECT_EQ(compareText(u"Adventurer", u"Adventurer"), 0);
    EXPECT_GT(compareText(Text(1, u'\xFFFF'), u"a"), 0);  // units compare unsigned
    EXPECT_NE(compareText(Text(1, u'\0'), u""), 0);       // a zero unit is a unit like any other
}

TEST(Text, CompareTextFindsTheFirstDifferenceInLongTexts) {
    const Text base(10000, u'7');
    const size_t positions[] = {0, 1, 2047, 2048, 2049, 4095, 4096, 6000, 9999};
    for (size_t position : positions) {
        SCOPED_TRACE(position);
        Text higher = base;
        higher[position] = 0xFFFF;
        Text lower = base;
        lower[position] = 1;
        EXPECT_EQ(compareText(higher, lower), 0xFFFF - 1);
        EXPECT_EQ(compareText(lower, higher), 1 - 0xFFFF);
        EXPECT_EQ(compareText(higher, base), 0xFFFF - u'7');
        // A difference before the end of the shorter text outweighs the lengths.
        EXPECT_EQ(compareText(lower, Text(base).append(5, u'7')), 1 - u'7');
    }
    EXPECT_EQ(compareText(base, Text(base)), 0);
    EXPECT_EQ(compareText(base, Text(base).append(1, u'\0')), -1);
    EXPECT_EQ(compareText(Text(base).append(3000, u'7'), base), 3000);
}

TEST(Text, UpperCaseFollowsTheTitleCaseTable) {
    EXPECT_EQ(upperCase(u"chatlog_2017-05-01.txt"), u"CHATLOG_2017-05-01.TXT");
    struct Case {
        char16_t from, to;
    };
    const Case cases[] = {
        {181, 924},       {224, 192},       {233, 201},       {254, 222},       {247, 247},
        {223, 223},       {170, 170},       {u'{', u'{'},     {u'~', u'~'},     {255, 376},
        {305, u'I'},      {383, u'S'},      {452, 453},       {453, 453},       {454, 453},
        {455, 456},       {457, 456},       {458, 459},       {460, 459},       {497, 498},
        {499, 498},       {8064, 8072},     {65345, 65313},   {65370, 65338},   {0x023F, 0x023F},
        {0x0252, 0x0252}, {0xA791, 0xA791}, {0xD800, 0xD800}, {0xFFFF, 0xFFFF}, {180, 180},
        {u'a', u'A'},     {u'z', u'Z'},     {u'`', u'`'},     {u'Z', u'Z'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from));
        EXPECT_EQ(upperCase(Text(1, c.from)), Text(1, c.to));
    }
}

TEST(Text, ToFloatReadsTheLeadingNumberAsAtofInTheCLocale) {
    struct Case {
        Text text;
        double expected;
    };
    const Case cases[] = {
        {u"  12.5abc", 12.5},
        {u"+3", 3},
        {u"-.5", -0.5},
        {u"1e3", 1000},
        {u"1e", 1},
        {u"5%", 5},
        {u"1,234", 1},
        {u"0x1A", 0},
        {u"abc", 0},
        {u"", 0},
        {u"5.", 5},
        {u".", 0},
        {u"-", 0},
        {u"1e+2x", 100},
        {u"2E-1", 0.2},
        {u"\t\n\v\f\r 7", 7},
        {u"inf", 0},
        {u"nan", 0},
        {u"1.5e", 1.5},
        {u"1e-", 1},
        {u"00012", 12},
        {u"1e999", HUGE_VAL},
        {u"-1e999", -HUGE_VAL},
        {u"1e-999", 0},
        {Text{0x0131, 0x0032}, 12},
        {Text{u'4', 0x0100, u'2'}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ascii(c.text));
        EXPECT_EQ(toFloat(c.text), c.expected);
    }
    EXPECT_EQ(toFloat(u"0.1"), 0.1);  // the nearest double, not a float's value
    EXPECT_EQ(static_cast<float>(toFloat(u"2.9")), 2.9f);
}

namespace {

// The exact decimal of mantissa x 2^exponent: its digits and the power of ten of the last one.
struct Decimal {
    std::string digits;
    int power;
};

Decimal exactDecimal(uint64_t mantissa, int exponent) {
    std::vector<int> digits;  // least significant first
    for (; mantissa != 0; mantissa /= 10)
        digits.push_back(int(mantissa % 10));
    const int factor = exponent < 0 ? 5 : 2;  // 2^-k is 5^k x 10^-k
    for (int k = 0; k < std::abs(exponent); ++k) {
        int carry = 0;
        for (int& digit : digits) {
            const int product = digit * factor + carry;
            digit = product % 10;
            carry = product / 10;
        }
        if (carry != 0) digits.push_back(carry);
    }
    Decimal result{"", exponent < 0 ? exponent : 0};
    for (auto digit = digits.rbegin(); digit != digits.rend(); ++digit)
        result.digits += char('0' + *digit);
    return result;
}

// The same value written with a decimal point and no exponent.
std::string plainForm(const Decimal& d) {
    const int length = int(d.digits.size());
    if (d.power >= 0) return d.digits + std::string(size_t(d.power), '0') + ".";
    if (length > -d.power)
        return d.digits.substr(0, size_t(length + d.power)) + "." +
               d.digits.substr(size_t(length + d.power));
    return "0." + std::string(size_t(-d.power - length), '0') + d.digits;
}

// One unit less in the last digit.
Decimal lessByOne(Decimal d) {
    size_t k = d.digits.size() - 1;
    for (; d.digits[k] == '0'; --k)
        d.digits[k] = '9';
    d.digits[k] -= 1;
    return d;
}

// The nearest double to a number text, read as a whole; beyond the double range, the given value.
double nearest(const std::string& number, double beyond) {
    double value = 0.0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error == std::errc::result_out_of_range) return beyond;
    EXPECT_EQ(end, number.data() + number.size()) << number.substr(0, 40);
    return value;
}

Text unitsOf(const std::string& bytes, char16_t highByte) {
    Text result;
    for (char byte : bytes)
        result += char16_t(highByte | static_cast<unsigned char>(byte));
    return result;
}

}  // namespace

TEST(Text, ToFloatOfLongNumbersIsTheNearestDoubleOfTheWholeText) {
    struct Case {
        std::string number;
        double beyond;  // what atof gives when the value lies beyond the double range
    };
    std::vector<Case> cases;
    // Values exactly halfway between two neighbouring doubles (odd mantissa x 2^exponent): as
    // written, with thousands of trailing zeros (ties to even), with a non-zero digit far out
    // (up), and just below (down).
    struct Midpoint {
        uint64_t mantissa;
        int exponent;
        double beyond;
    };
    const Midpoint midpoints[] = {
        {(uint64_t{1} << 53) + 1, -53, 0},         // 1 and the next double: down to 1
        {(uint64_t{1} << 53) + 3, -53, 0},         // a tie that rounds up to even
        {(uint64_t{1} << 53) + 1, 47, 0},          // above 2^100
        {1, -1075, 0},                             // half the least subnormal: 0
        {(uint64_t{1} << 53) - 1, -1075, 0},       // below the least normal, 767 digits
        {(uint64_t{1} << 54) - 1, 970, HUGE_VAL},  // past the largest double: infinity
    };
    for (const Midpoint& m : midpoints) {
        const Decimal tie = exactDecimal(m.mantissa, m.exponent);
        const std::string plain = plainForm(tie);
        cases.push_back({plain, m.beyond});
        cases.push_back({plain + std::string(4000, '0'), m.beyond});
        cases.push_back(
            {tie.digits + std::string(3000, '0') + "e" + std::to_string(tie.power - 3000),
             m.beyond});
        cases.push_back({plain + std::string(5000, '0') + "1", m.beyond});
        cases.push_back({plainForm(lessByOne(tie)) + std::string(5000, '9'), m.beyond});
        cases.push_back({std::string(3000, '0') + plain, m.beyond});
    }
    std::string pattern;
    for (int k = 0; k < 400; ++k)
        pattern += "1234567890";  // 4000 digits
    const Case others[] = {
        {std::string(5000, '0') + "12.5", 0},
        {std::string(5000, '0'), 0},
        {"0." + std::string(5000, '0') + "e999999", 0},
        {"0." + std::string(3000, '0') + "123e3003", 0},
        {"0." + std::string(400, '0') + "1", 0},
        {"0.1" + std::string(5000, '0') + "1", 0},
        {"1" + std::string(1000, '0') + "e-1000", 0},
        {std::string(400, '9'), HUGE_VAL},
        {std::string(400, '9') + "e-100", 0},
        {pattern, HUGE_VAL},
        {pattern + "e-4200", 0},
        {pattern.substr(0, 2000) + "." + pattern.substr(2000) + "e-2300", 0},
        {"0." + pattern + "e-320", 0},
        {"." + pattern + "e-330", 0},
        {"1e" + std::string(3000, '0') + "5", 0},
        {"1e" + std::string(30, '9'), HUGE_VAL},
        {"1e-" + std::string(30, '9'), 0},
        {pattern + "e-" + std::string(30, '9'), 0},
        {"0." + pattern + "e" + std::string(30, '9'), HUGE_VAL},
        {"0e99999999999999", 0},
        {"2.2250738585072011e-308", 0},
        {"2.4703282292062327e-324", 0},
        {"2.4703282292062328e-324", 0},
        {"1.7976931348623158e308", HUGE_VAL},
        {"1.7976931348623159e308", HUGE_VAL},
    };
    cases.insert(cases.end(), std::begin(others), std::end(others));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number.size() <= 60
                         ? c.number
                         : c.number.substr(0, 30) + "... (" + std::to_string(c.number.size()) +
                               " characters) ..." + c.number.substr(c.number.size() - 20));
        const double expected = nearest(c.number, c.beyond);
        EXPECT_EQ(toFloat(unitsOf(c.number, 0)), expected);
        EXPECT_EQ(toFloat(unitsOf(" -" + c.number + "x1", 0)), -expected);
        EXPECT_EQ(toFloat(unitsOf("+" + c.number + "e", 0x0300)), expected);
        EXPECT_EQ(toFloat(unitsOf(c.number, 0) + char16_t(0x0100) + u"9"), expected);
    }
    // The oracle itself, where the rounding is known.
    const std::string justAboveOne = plainForm(exactDecimal((uint64_t{1} << 53) + 1, -53));
    EXPECT_EQ(toFloat(unitsOf(justAboveOne + std::string(4000, '0'), 0)), 1.0);
    EXPECT_EQ(toFloat(unitsOf(justAboveOne + std::string(4000, '0') + "1", 0)),
              std::nextafter(1.0, 2.0));
    const std::string pastLargest = plainForm(exactDecimal((uint64_t{1} << 54) - 1, 970));
    EXPECT_EQ(toFloat(unitsOf(pastLargest, 0)), HUGE_VAL);
    EXPECT_EQ(toFloat(unitsOf(plainForm(lessByOne(exactDecimal((uint64_t{1} << 54) - 1, 970))) +
                                  std::string(5000, '9'),
                              0)),
              DBL_MAX);
    const std::string halfLeast = plainForm(exactDecimal(1, -1075));
    EXPECT_EQ(toFloat(unitsOf(halfLeast, 0)), 0.0);
    EXPECT_EQ(toFloat(unitsOf(halfLeast + std::string(5000, '0') + "1", 0)), DBL_TRUE_MIN);
}

TEST(Text, ToFloatIgnoresAProcessLocaleWithADecimalComma) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE.utf8")) {
        GTEST_SKIP() << "no de_DE locale here (the test command generates one)";
    }
    EXPECT_EQ(toFloat(u"12.5"), 12.5);
    EXPECT_EQ(toFloat(u"12,5"), 12);
    EXPECT_EQ(floatText(0.5f), u"0.500000000");
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(Text, FloatTextWritesNineSignificantDigitsWithThreeExponentDigits) {
    struct Case {
        float x;
        const char16_t* expected;
    };
    const Case cases[] = {
        {0.0f, u"0.00000000"},
        {1.0f, u"1.00000000"},
        {-1.0f, u"-1.00000000"},
        {0.5f, u"0.500000000"},
        {-0.25f, u"-0.250000000"},
        {12.0f, u"12.0000000"},
        {34.0f, u"34.0000000"},
        {123456.0f, u"123456.000"},
        {123456789.0f, u"123456792."},
        {10000000000.0f, u"1.00000000e+010"},
        {0.1f, u"0.100000001"},
        {0.0001f, u"9.99999975e-005"},
        {0.001f, u"0.00100000005"},
        {999999999.0f, u"1.00000000e+009"},  // rounds up into the exponent form
        {1e-38f, u"9.99999935e-039"},
        {3.0e38f, u"3.00000001e+038"},
        {-5.0f, u"-5.00000000"},
        {9.53674316e-08f, u"9.53674331e-008"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ascii(c.expected));
        EXPECT_EQ(floatText(c.x), Text(c.expected));
    }
}

TEST(Text, IntTextWritesDecimalWithItsSign) {
    EXPECT_EQ(intText(0), u"0");
    EXPECT_EQ(intText(42), u"42");
    EXPECT_EQ(intText(-7), u"-7");
    EXPECT_EQ(intText(-2147483647 - 1), u"-2147483648");
    EXPECT_EQ(intText(2147483647), u"2147483647");
}

TEST(Text, BytesBecomeUnitsOfTheSameValue) {
    EXPECT_EQ(bytesToText("\xC3\xA9"), (Text{195, 169}));
    EXPECT_EQ(bytesToText(std::string_view("a\0b", 3)), (Text{u'a', 0, u'b'}));
    EXPECT_EQ(concat(u"Tally", u"moor"), u"Tallymoor");
    EXPECT_EQ(concat(u"", u""), u"");
}

TEST(Text, Utf8RoundTripsAndReplacesMalformedBytes) {
    EXPECT_EQ(utf8ToText("Bj\xC3\xB6rn"), u"Bj\u00F6rn");
    EXPECT_EQ(utf8ToText("\xF0\x9F\x98\x80"), (Text{0xD83D, 0xDE00}));
    EXPECT_EQ(utf8ToText("a\xFF"
                         "b"),
              u"a\uFFFDb");
    EXPECT_EQ(utf8ToText("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong
    EXPECT_EQ(utf8ToText("\xE2\x82"), u"\uFFFD\uFFFD");  // cut short
    EXPECT_EQ(textToUtf8(u"Bj\u00F6rn \u20AC"), "Bj\xC3\xB6rn \xE2\x82\xAC");
    EXPECT_EQ(textToUtf8(Text{0xD83D, 0xDE00}), "\xF0\x9F\x98\x80");
    EXPECT_EQ(textToUtf8(Text{0xDC00}), "\xEF\xBF\xBD");
}
