/*
 * Pins how the numbers helpers read typed text: readNumber and readInteger take the longest
 * leading number, ignore what follows and read text without one as zero, and both accept fullwidth
 * digits, a fullwidth minus and the ideographic space. The edge test fixes overflow, underflow,
 * signed zero and rounding within double range. The last tests fix trimming, the comparison
 * helpers and truncation of doubles to int32.
 */
#include "numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(Numbers, read_number_table) {
    struct Case {
        QString text;
        double expected;
    };
    // A number ends at the first character that cannot continue it, so "80-" is 80, and an
    // exponent with no digit is dropped, so "1e+" is 1; "inf" and "0x10" give 0.
    const Case cases[] = {
        {"", 0},
        {"19730", 19730},
        {"80-", 80},
        {"8080abc", 8080},
        {" 8080", 8080},
        {"\t8080", 8080},
        {"8080.9", 8080.9},
        {"0.5", 0.5},
        {".5", 0.5},
        {"5.", 5},
        {"-5", -5},
        {"+7", 7},
        {"-", 0},
        {".", 0},
        {"abc", 0},
        {"1e3", 1000},
        {"1e", 1},
        {"1e+", 1},
        {"2E-1x", 0.2},
        {"inf", 0},
        {"0x10", 0},
        {QString::fromUtf8("８０８０"), 8080},
        {QString::fromUtf8("\u3000８０"), 80},
        {QString::fromUtf8("－５"), -5},
        {"1e999", HUGE_VAL},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(numbers::readNumber(c.text), c.expected) << c.text.toStdString();
    }
}

// Beyond the range of double a number reads as infinite or as zero, with its sign, as the C
// library's strtod reads it; within it, as the nearest double.
TEST(Numbers, read_number_at_the_edges_of_double) {
    // "1" followed by these zeros is 1e400 and "0." followed by them and "1" is 1e-401, so the
    // last four cases land at 1e350, 1e-351, 1e4 and 1e5.
    const QString many0s(400, u'0');
    struct Case {
        QString text;
        double expected;
    };
    // 9007199254740993 is 2^53 + 1, halfway between two doubles, and reads as 2^53, the neighbour
    // whose last bit is even.
    const Case cases[] = {
        {"1e309", HUGE_VAL},
        {"-1e309", -HUGE_VAL},
        {"+1e309", HUGE_VAL},
        {"1e99999999999999999999999", HUGE_VAL},
        {"1.7976931348623158e308", std::numeric_limits<double>::max()},
        {"1.7976931348623159e308", HUGE_VAL},
        {"1e-400", 0.0},
        {"-1e-400", -0.0},
        {"-.5e-400", -0.0},
        {"1e-310", 1e-310},
        {"2.4703282292062328e-324", std::numeric_limits<double>::denorm_min()},
        {"0e999999999999999999", 0.0},
        {"-0", -0.0},
        {"9007199254740993", 9007199254740992.0},
        // The exponent's sign alone does not tell too large from too small.
        {"1" + many0s + "e-50", HUGE_VAL},
        {"0." + many0s + "1e50", 0.0},
        {"0." + many0s + "1e405", 1e4},
        {"1" + many0s + "e-395", 1e5},
    };
    for (const Case& c : cases) {
        const double value = numbers::readNumber(c.text);
        EXPECT_EQ(value, c.expected) << c.text.toStdString();
        // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign bit is checked separately.
        EXPECT_EQ(std::signbit(value), std::signbit(c.expected)) << c.text.toStdString();
    }
}

TEST(Numbers, read_integer_table) {
    struct Case {
        QString text;
        std::int32_t expected;
    };
    // Values outside int32 saturate at its ends and fractions are cut, so "12.9" is 12; a space
    // between sign and digits leaves no number, giving 0.
    const Case cases[] = {
        {"19730", 19730},
        {QString::fromUtf8("１９７３０"), 19730},
        {"", 0},
        {"abc", 0},
        {"-5", -5},
        {" 80x", 80},
        {"+42", 42},
        {"12.9", 12},
        {"70000", 70000},
        {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
        {"- 5", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(numbers::readInteger(c.text), c.expected) << c.text.toStdString();
    }
}

TEST(Numbers, trimming_removes_only_ascii_and_ideographic_spaces) {
    EXPECT_EQ(numbers::trimSpaces(QString::fromUtf8(" \u30008080 \u3000")), "8080");
    // Only the ASCII space and U+3000 are trimmed, so a tab stays.
    EXPECT_EQ(numbers::trimSpaces("\t"), "\t");
    EXPECT_EQ(numbers::trimSpaces("   "), "");
}

TEST(Numbers, comparisons_and_truncation) {
    EXPECT_TRUE(numbers::atLeast(5, 5));
    EXPECT_TRUE(numbers::below(4, 5));
    EXPECT_FALSE(numbers::below(5, 5));
    // 29000 of 100000 is 28.999999999999996 in double precision and shows as 28.
    EXPECT_EQ(numbers::truncateToInt32(29000.0 / 100000.0 * 100.0), 28);
    // Truncation goes toward zero, NaN gives 0 and values past int32 saturate at its maximum.
    EXPECT_EQ(numbers::truncateToInt32(-1.5), -1);
    EXPECT_EQ(numbers::truncateToInt32(std::nan("")), 0);
    EXPECT_EQ(numbers::truncateToInt32(1e300), 2147483647);
    EXPECT_EQ(numbers::writeInteger(-1), "-1");
    EXPECT_EQ(numbers::writeInteger(2147483647), "2147483647");
}

}  // namespace
