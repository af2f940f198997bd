// The name conversion against glibc's iconv, which it replaces: for every code point and every
// byte sequence that GB18030 gives a meaning, the same bytes and the same characters come out,
// including where iconv rejects the input. The reference below is the conversion the programs
// used before: iconv over the whole text, and where it stops at a sequence it cannot convert,
// the replacement is written, one byte is skipped and it goes on.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "testutil.h"
#include "wiretext.h"

namespace {

class IconvReference {
public:
    IconvReference(const char* to, const char* from, std::string replacement)
        : cd_(iconv_open(to, from)), replacement_(std::move(replacement)) {}
    ~IconvReference() {
        if (opened()) {
            iconv_close(cd_);
        }
    }
    IconvReference(const IconvReference&) = delete;
    IconvReference& operator=(const IconvReference&) = delete;

    bool opened() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    QByteArray convert(const QByteArray& input) {
        std::string out;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(input.constData());
        std::size_t inLeft = static_cast<std::size_t>(input.size());
        std::string buffer(4 * inLeft + 16, '\0');
        while (inLeft > 0) {
            char* outPtr = buffer.data();
            std::size_t outLeft = buffer.size();
            const std::size_t rc = iconv(cd_, &in, &inLeft, &outPtr, &outLeft);
            out.append(buffer.data(), buffer.size() - outLeft);
            if (rc != static_cast<std::size_t>(-1)) {
                break;
            }
            if (errno == E2BIG) {
                continue;
            }
            out += replacement_;
            ++in;
            --inLeft;
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
        return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
    }

private:
    iconv_t cd_;
    std::string replacement_;
};

QByteArray bytesOf(std::initializer_list<int> values) {
    QByteArray bytes;
    for (const int b : values) {
        bytes += static_cast<char>(b);
    }
    return bytes;
}

// One code point as text; QString::fromUcs4 would drop a leading U+FEFF.
QString textOf(char32_t cp) {
    if (QChar::requiresSurrogates(cp)) {
        const QChar pair[] = {QChar(QChar::highSurrogate(cp)), QChar(QChar::lowSurrogate(cp))};
        return QString(pair, 2);
    }
    return QString(QChar(static_cast<char16_t>(cp)));
}

// Both directions as the programs did them through iconv.
class WireTextAgainstIconv : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(encoder_.opened());
        ASSERT_TRUE(decoder_.opened());
    }

    QByteArray iconvEncode(const QString& name) { return encoder_.convert(name.toUtf8()); }
    QString iconvDecode(const QByteArray& bytes) {
        return QString::fromUtf8(decoder_.convert(bytes));
    }

    // Compares the decoding of `bytes`; stops reporting after a few differences.
    void checkDecode(const QByteArray& bytes) {
        const QString ours = wiretext::decodeName(bytes);
        const QString theirs = iconvDecode(bytes);
        if (ours != theirs && ++differences_ <= 10) {
            ADD_FAILURE() << "bytes " << testutil::hex(bytes) << ": ours "
                          << testutil::hex(ours.toUtf8()) << ", iconv's "
                          << testutil::hex(theirs.toUtf8());
        }
    }
    void checkEncode(const QString& name) {
        const QByteArray ours = wiretext::encodeName(name);
        const QByteArray theirs = iconvEncode(name);
        if (ours != theirs && ++differences_ <= 10) {
            ADD_FAILURE() << "UTF-16 "
                          << testutil::hex(QByteArray(reinterpret_cast<const char*>(name.utf16()),
                                                      name.size() * 2))
                          << ": ours " << testutil::hex(ours) << ", iconv's "
                          << testutil::hex(theirs);
        }
    }

    int differences_ = 0;

private:
    IconvReference encoder_{wiretext::kCharset, "UTF-8", "?"};
    IconvReference decoder_{"UTF-8", wiretext::kCharset, "\xEF\xBF\xBD"};
};

// Every code point is written as iconv writes it (those without GB18030 bytes too), and those
// bytes read back as iconv reads them.
TEST_F(WireTextAgainstIconv, every_code_point_both_ways) {
    int unwritable = 0;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            continue;
        }
        const QString text = textOf(cp);
        checkEncode(text);
        const QByteArray bytes = wiretext::encodeName(text);
        checkDecode(bytes);
        if (wiretext::decodeName(bytes) != text) {
            ++unwritable;
        }
    }
    EXPECT_EQ(differences_, 0);
    // Only a few private-use code points have no bytes of their own.
    EXPECT_LT(unwritable, 100);
}

// A surrogate without its partner, in every position.
TEST_F(WireTextAgainstIconv, lone_surrogates) {
    const QChar high(char16_t{0xD83D});
    const QChar low(char16_t{0xDE00});
    const QString a = QStringLiteral("a");
    for (const QString& text :
         {QString(high), QString(low), high + a, a + low, QString(low) + high,
          a + high + high + low, QString(high) + QChar(char16_t{0xE816}) + low}) {
        checkEncode(text);
    }
    EXPECT_EQ(differences_, 0);
}

// Every sequence of two bytes, whatever they are: characters, invalid pairs, and sequences cut
// short (a lead byte, a four-byte start).
TEST_F(WireTextAgainstIconv, every_two_byte_sequence) {
    for (int b0 = 0; b0 < 0x100; ++b0) {
        checkDecode(QByteArray(1, static_cast<char>(b0)));
        for (int b1 = 0; b1 < 0x100; ++b1) {
            checkDecode(bytesOf({b0, b1}));
        }
    }
    EXPECT_EQ(differences_, 0);
}

// Every sequence of the four-byte form, and around a few four-byte starts every third and fourth
// byte that breaks the form.
TEST_F(WireTextAgainstIconv, every_four_byte_sequence) {
    QByteArray bytes(4, '\0');
    for (int b0 = 0x81; b0 <= 0xFE; ++b0) {
        for (int b1 = 0x30; b1 <= 0x39; ++b1) {
            for (int b2 = 0x81; b2 <= 0xFE; ++b2) {
                for (int b3 = 0x30; b3 <= 0x39; ++b3) {
                    bytes[0] = static_cast<char>(b0);
                    bytes[1] = static_cast<char>(b1);
                    bytes[2] = static_cast<char>(b2);
                    bytes[3] = static_cast<char>(b3);
                    checkDecode(bytes);
                }
            }
        }
    }
    for (const int b0 : {0x81, 0x84, 0x85, 0x90, 0xE3, 0xFE}) {
        for (const int b1 : {0x30, 0x39}) {
            for (int b2 = 0; b2 < 0x100; ++b2) {
                bytes = bytesOf({b0, b1, b2});
                checkDecode(bytes);
                bytes += '\0';
                for (int b3 = 0; b3 < 0x100; ++b3) {
                    bytes[3] = static_cast<char>(b3);
                    checkDecode(bytes);
                }
            }
        }
    }
    EXPECT_EQ(differences_, 0);
}

// Longer texts mixing valid and broken sequences, so that the reading and the writing pick up
// again after each, as iconv does.
TEST_F(WireTextAgainstIconv, random_texts) {
    std::mt19937 gen(20);
    const unsigned char telling[] = {0x00, 0x2F, 0x30, 0x39, 0x3A, 0x40, 0x5C, 0x7E,
                                     0x7F, 0x80, 0x81, 0x82, 0x84, 0x85, 0x8F, 0x90,
                                     0xA1, 0xA8, 0xE3, 0xE4, 0xFD, 0xFE, 0xFF};
    for (int round = 0; round < 100000; ++round) {
        QByteArray bytes;
        for (unsigned n = gen() % 16 + 1; n > 0; --n) {
            bytes +=
                static_cast<char>(gen() % 3 == 0 ? gen() & 0xFF : telling[gen() % sizeof telling]);
        }
        checkDecode(bytes);
    }
    const char32_t tellingCodePoints[] = {0x41,   0x7F,   0x80,   0xFF,    0x20AC,  0x3000,  0x4E2D,
                                          0xD800, 0xDBFF, 0xDC00, 0xDFFF,  0xE5E5,  0xE7C7,  0xE816,
                                          0xFEFF, 0xFFFD, 0xFFFF, 0x10000, 0x20087, 0x10FFFF};
    for (int round = 0; round < 100000; ++round) {
        QString text;
        for (unsigned n = gen() % 8 + 1; n > 0; --n) {
            char32_t cp = gen() % 2 == 0 ? tellingCodePoints[gen() % std::size(tellingCodePoints)]
                                         : gen() % 0x110000;
            text += textOf(cp);  // a lone surrogate too
        }
        checkEncode(text);
        checkDecode(wiretext::encodeName(text));
    }
    EXPECT_EQ(differences_, 0);
}

}  // namespace
