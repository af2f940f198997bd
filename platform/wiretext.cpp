#include "wiretext.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "gb18030tables.h"

namespace wiretext {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kByteOrderMark = 0xFEFF;

bool isLead(unsigned char b) {
    return b >= 0x81 && b <= 0xFE;
}
bool isTwoByteTrail(unsigned char b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE);
}
bool isFourByteDigit(unsigned char b) {
    return b >= 0x30 && b <= 0x39;
}

// The character that starts at `at`, and how many bytes it takes; `length` 0 when the bytes
// there are not a character (or stop before its end).
struct ReadCharacter {
    char32_t cp = 0;
    qsizetype length = 0;
};

ReadCharacter readCharacter(ByteView bytes, qsizetype at) {
    auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes[at + i]); };
    const qsizetype left = bytes.size() - at;
    if (byte(0) < 0x80) {
        return {byte(0), 1};
    }
    if (!isLead(byte(0)) || left < 2) {
        return {};
    }
    if (isTwoByteTrail(byte(1))) {
        const int trail = byte(1) - (byte(1) < 0x80 ? 0x40 : 0x41);
        const char32_t cp =
            gb18030::kTwoByte[static_cast<std::size_t>((byte(0) - 0x81) * 190 + trail)];
        return cp != 0 ? ReadCharacter{cp, 2} : ReadCharacter{};
    }
    if (!isFourByteDigit(byte(1)) || left < 4 || !isLead(byte(2)) || !isFourByteDigit(byte(3))) {
        return {};
    }
    const auto linear =
        static_cast<std::uint32_t>(((byte(0) - 0x81) * 10 + (byte(1) - 0x30)) * 1260 +
                                   (byte(2) - 0x81) * 10 + (byte(3) - 0x30));
    const auto runs = gb18030::kFourByteRuns;
    const auto after = std::upper_bound(
        runs.begin(), runs.end(), linear,
        [](std::uint32_t l, const gb18030::FourByteRun& run) { return l < run.linear; });
    if (after == runs.begin() || linear - (after - 1)->linear >= (after - 1)->count) {
        return {};
    }
    return {(after - 1)->first + (linear - (after - 1)->linear), 4};
}

// The bytes a code point is written as, big-endian, and how many; `length` 0 when GB18030 has
// no bytes for it.
struct WrittenCharacter {
    std::uint32_t bytes = 0;
    int length = 0;
};

const gb18030::Written* find(std::span<const gb18030::Written> table, char32_t cp) {
    const auto it =
        std::lower_bound(table.begin(), table.end(), cp,
                         [](const gb18030::Written& w, char32_t c) { return w.cp < c; });
    return it != table.end() && it->cp == cp ? &*it : nullptr;
}

WrittenCharacter writeCharacter(char32_t cp) {
    if (cp < 0x80) {
        return {cp, 1};
    }
    if (const gb18030::Written* w = find(gb18030::kTwoByteCodes, cp)) {
        return {w->bytes, 2};
    }
    if (const gb18030::Written* w = find(gb18030::kWriteExceptions, cp)) {
        return w->bytes != 0 ? WrittenCharacter{w->bytes, 4} : WrittenCharacter{};
    }
    const auto runs = gb18030::kFourByteRunsByCodePoint;
    const auto after =
        std::upper_bound(runs.begin(), runs.end(), cp,
                         [](char32_t c, const gb18030::FourByteRun& run) { return c < run.first; });
    if (after == runs.begin() || cp - (after - 1)->first >= (after - 1)->count) {
        return {};
    }
    std::uint32_t linear = (after - 1)->linear + (cp - (after - 1)->first);
    std::uint32_t bytes = 0x30 + linear % 10;
    linear /= 10;
    bytes |= (0x81 + linear % 126) << 8;
    linear /= 126;
    bytes |= (0x30 + linear % 10) << 16;
    linear /= 10;
    bytes |= (0x81 + linear) << 24;
    return {bytes, 4};
}

// How many bytes the UTF-8 form of a code point takes.
int utf8Length(char32_t cp) {
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

}  // namespace

bool conversionOpens(const char* to, const char* from) {
    auto is = [](const char* name, const char* charset) { return std::strcmp(name, charset) == 0; };
    return (is(to, kCharset) && is(from, "UTF-8")) || (is(to, "UTF-8") && is(from, kCharset));
}

ByteBuffer encodeName(const QString& name) {
    ByteBuffer out;
    out.reserve(name.size() * 2);
    const qsizetype size = name.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = name[i].unicode();
        char32_t cp = unit;
        if (QChar::isHighSurrogate(unit) && i + 1 < size &&
            QChar::isLowSurrogate(name[i + 1].unicode())) {
            cp = QChar::surrogateToUcs4(unit, name[i + 1].unicode());
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            // A surrogate without its partner is no character at all.
            out += '?';
            continue;
        }
        const WrittenCharacter w = writeCharacter(cp);
        if (w.length == 0) {
            // One "?" for each byte of the character's UTF-8 form, as the names have always
            // been written when a character has no GB18030 bytes (a few private-use ones).
            out.append(utf8Length(cp), '?');
            continue;
        }
        for (int shift = 8 * (w.length - 1); shift >= 0; shift -= 8) {
            out += static_cast<char>((w.bytes >> shift) & 0xFF);
        }
    }
    return out;
}

QString decodeName(ByteView bytes) {
    QString out;
    out.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        const ReadCharacter r = readCharacter(bytes, at);
        const bool first = at == 0;
        // A byte that starts no character becomes U+FFFD, and the reading goes on after it.
        const char32_t cp = r.length > 0 ? r.cp : kReplacement;
        at += r.length > 0 ? r.length : 1;
        if (first && cp == kByteOrderMark) {
            // A byte-order mark that opens the name is dropped, as Qt drops it from the front of
            // UTF-8 text, which names were always read through.
            continue;
        }
        if (QChar::requiresSurrogates(cp)) {
            out += QChar(QChar::highSurrogate(cp));
            out += QChar(QChar::lowSurrogate(cp));
        } else {
            out += QChar(static_cast<char16_t>(cp));
        }
    }
    return out;
}

}  // namespace wiretext
