#include "wiretext.h"

#include <gtest/gtest.h>

#include "numbers.h"
#include "testutil.h"

namespace {

TEST(WireText, chinese_name_is_gbk_bytes) {
    const QByteArray bytes = wiretext::encodeName(QString::fromUtf8("测试.txt"));
    EXPECT_EQ(testutil::hex(bytes), "b2 e2 ca d4 2e 74 78 74");
    EXPECT_EQ(wiretext::decodeName(bytes), QString::fromUtf8("测试.txt"));
}

TEST(WireText, names_outside_gbk_survive_the_round_trip) {
    for (const char* name : {"a.txt", "€uro", "😀.png", "𠀀", "ĀāĂ", "日本語テキスト"}) {
        const QString text = QString::fromUtf8(name);
        EXPECT_EQ(wiretext::decodeName(wiretext::encodeName(text)), text) << name;
    }
}

TEST(WireText, invalid_bytes_decode_to_replacement_characters) {
    const QString decoded =
        wiretext::decodeName(QByteArray("a\xFF"
                                        "b\x81",
                                        4));
    EXPECT_EQ(decoded.size(), 4);
    EXPECT_EQ(decoded[0], u'a');
    EXPECT_EQ(decoded[1], QChar(0xFFFD));
    EXPECT_EQ(decoded[2], u'b');
    EXPECT_EQ(decoded[3], QChar(0xFFFD));
    EXPECT_TRUE(wiretext::decodeName({}).isEmpty());
}

// One code point as text (QString::fromUcs4 would drop a leading U+FEFF).
QString textOf(char32_t cp) {
    if (QChar::requiresSurrogates(cp)) {
        const QChar pair[] = {QChar(QChar::highSurrogate(cp)), QChar(QChar::lowSurrogate(cp))};
        return QString(pair, 2);
    }
    return QString(QChar(static_cast<char16_t>(cp)));
}

// The bytes glibc's iconv gives these characters, on every platform: the two-byte and four-byte
// forms, the edges of the four-byte ranges, the one four-byte sequence out of its range's order
// (U+E7C7), and what cannot be written.
TEST(WireText, characters_and_their_bytes_table) {
    struct Case {
        char32_t cp;
        const char* hex;
    };
    const Case cases[] = {
        {0x41, "41"},
        {0x7F, "7f"},
        {0x80, "81 30 81 30"},
        {0x20AC, "a2 e3"},
        {0x1E3F, "a8 bc"},
        {0xE7C7, "81 35 f4 37"},
        {0xFEFF, "84 31 95 33"},
        {0xFFFF, "84 31 a4 39"},
        {0x10000, "90 30 81 30"},
        {0x1F600, "94 39 fc 36"},
        {0x10FFFF, "e3 32 9a 35"},
        {0xE816, "3f 3f 3f"},  // no GB18030 bytes: one "?" for each UTF-8 byte
    };
    for (const Case& c : cases) {
        const QByteArray bytes = wiretext::encodeName(textOf(c.cp));
        EXPECT_EQ(testutil::hex(bytes), c.hex) << std::hex << static_cast<unsigned>(c.cp);
        if (c.cp != 0xE816 && c.cp != 0xFEFF) {
            EXPECT_EQ(wiretext::decodeName(bytes), textOf(c.cp))
                << std::hex << static_cast<unsigned>(c.cp);
        }
    }
    EXPECT_EQ(testutil::hex(wiretext::encodeName(QString(QChar(char16_t{0xD800})) + u'a')),
              "3f 61");
}

// Sequences cut short or out of range: the first byte becomes U+FFFD and the reading goes on
// with the next. A byte-order mark is dropped only where it opens the name.
TEST(WireText, broken_sequences_table) {
    const QString r(QChar(char16_t{0xFFFD}));
    struct Case {
        QByteArray bytes;
        QString text;
    };
    const Case cases[] = {
        {QByteArray("\x81"), r},
        {QByteArray("\x81\x30"), r + u'0'},
        {QByteArray("\x81\x30\x81"), r + u'0' + r},
        {QByteArray("\x81\x30\x81\x41"), r + u'0' + QChar(char16_t{0x4E04})},
        {QByteArray("\x84\x31\xA5\x30"), r + u'1' + r + u'0'},
        {QByteArray("\xE3\x32\x9A\x36"), r + u'2' + r + u'6'},
        {QByteArray("\x80\xFF\x81\x7F"), r + r + r + QChar(char16_t{0x7F})},
        {QByteArray("\x84\x31\x95\x33"
                    "a"),
         QStringLiteral("a")},
        {QByteArray("a\x84\x31\x95\x33"), u'a' + textOf(0xFEFF)},
        {QByteArray("\x84\x31\x95\x33\x84\x31\x95\x33"), textOf(0xFEFF)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wiretext::decodeName(c.bytes), c.text) << testutil::hex(c.bytes);
    }
}

}  // namespace

namespace {

// The programs refuse to start without the conversion rather than send empty names.
TEST(WireText, the_system_is_asked_for_the_conversion_each_way) {
    EXPECT_TRUE(wiretext::conversionOpens(wiretext::kCharset, "UTF-8"));
    EXPECT_TRUE(wiretext::conversionOpens("UTF-8", wiretext::kCharset));
    EXPECT_FALSE(wiretext::conversionOpens("NO-SUCH-CHARSET-ANYWHERE", "UTF-8"));
    EXPECT_FALSE(wiretext::conversionOpens("UTF-8", "NO-SUCH-CHARSET-ANYWHERE"));
    EXPECT_TRUE(numbers::localeAvailable());
}

}  // namespace
