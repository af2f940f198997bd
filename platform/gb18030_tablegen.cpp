// Writes the tables of the GB18030 conversion (gb18030tables.h) as a C++ source file, taken from
// the build host's iconv. The build compiles this program with the host's own compiler, also when
// it builds for another platform, and runs it once; the programs themselves never ask iconv.
//
// The tables hold what iconv does one character at a time: the character each two-byte and each
// four-byte sequence reads as, and the bytes each code point is written as. Where iconv does
// something the tables cannot say (a single byte that reads as another character, a two-byte
// sequence that reads as two characters, a code point that two four-byte runs read as), this
// program fails and the build stops, rather than the names on the wire changing in silence.
//
// Usage: gb18030_tablegen <output.cpp>
#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "gb18030_tablegen: %s\n", why.c_str());
    std::exit(1);
}

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

// One whole conversion of `in`; nothing when iconv rejects any of it.
std::optional<std::string> convert(iconv_t cd, const std::string& in) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char buffer[64];
    char* inPtr = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) ||
        inLeft != 0) {
        return std::nullopt;
    }
    return std::string(buffer, static_cast<std::size_t>(outPtr - buffer));
}

std::string utf8(char32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

// The one code point that `s` (what iconv wrote as UTF-8) holds, or nothing when it holds
// another number of them.
std::optional<char32_t> singleCodePoint(const std::string& s) {
    if (s.empty()) {
        return std::nullopt;
    }
    const auto lead = static_cast<unsigned char>(s[0]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (s.size() != length) {
        return std::nullopt;
    }
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    }
    return cp;
}

std::uint32_t bigEndian(const std::string& bytes) {
    std::uint32_t value = 0;
    for (const char b : bytes) {
        value = (value << 8) | static_cast<unsigned char>(b);
    }
    return value;
}

// The bytes of a four-byte sequence by its position in the four-byte space.
std::string fourBytes(std::uint32_t linear) {
    std::string s(4, '\0');
    s[3] = static_cast<char>(0x30 + linear % 10);
    linear /= 10;
    s[2] = static_cast<char>(0x81 + linear % 126);
    linear /= 126;
    s[1] = static_cast<char>(0x30 + linear % 10);
    linear /= 10;
    s[0] = static_cast<char>(0x81 + linear);
    return s;
}

struct Run {
    std::uint32_t linear;
    char32_t first;
    std::uint32_t count;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fail("usage: gb18030_tablegen <output.cpp>");
    }
    const iconv_t decoder = iconv_open("UTF-8", "GB18030");
    const iconv_t encoder = iconv_open("GB18030", "UTF-8");
    if (decoder == reinterpret_cast<iconv_t>(-1) || encoder == reinterpret_cast<iconv_t>(-1)) {
        fail("iconv cannot convert between GB18030 and UTF-8 on this host");
    }

    // A single byte below 0x80 reads as itself; any other byte starts a longer sequence.
    for (int b = 0; b < 0x100; ++b) {
        const auto read = convert(decoder, std::string(1, static_cast<char>(b)));
        if (b < 0x80 ? read != std::string(1, static_cast<char>(b)) : read.has_value()) {
            fail("the single byte " + hex(static_cast<std::uint32_t>(b)) + " reads unexpectedly");
        }
    }

    // Two-byte sequences: lead 0x81..0xFE, trail 0x40..0x7E or 0x80..0xFE.
    std::vector<char32_t> twoByte;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F) {
                continue;
            }
            const std::string bytes{static_cast<char>(lead), static_cast<char>(trail)};
            const auto read = convert(decoder, bytes);
            std::optional<char32_t> cp;
            if (read && !(cp = singleCodePoint(*read))) {
                fail("the sequence " + hex(bigEndian(bytes)) + " reads as more than one character");
            }
            twoByte.push_back(cp.value_or(0));
        }
    }

    // Four-byte sequences, in runs where consecutive sequences read as consecutive code points.
    std::vector<Run> runs;
    constexpr std::uint32_t kFourByteSpace = 126 * 10 * 126 * 10;
    for (std::uint32_t linear = 0; linear < kFourByteSpace; ++linear) {
        const std::string bytes = fourBytes(linear);
        const auto read = convert(decoder, bytes);
        if (!read) {
            continue;
        }
        const auto cp = singleCodePoint(*read);
        if (!cp) {
            fail("the sequence " + hex(bigEndian(bytes)) + " reads as more than one character");
        }
        if (!runs.empty() && runs.back().linear + runs.back().count == linear &&
            runs.back().first + runs.back().count == *cp) {
            ++runs.back().count;
        } else {
            runs.push_back({linear, *cp, 1});
        }
    }
    // The writing looks a code point up among the runs by binary search, in a copy of them in the
    // order of their code points; no code point may lie in two of them.
    std::vector<Run> runsByCodePoint = runs;
    std::sort(runsByCodePoint.begin(), runsByCodePoint.end(),
              [](const Run& a, const Run& b) { return a.first < b.first; });
    for (std::size_t i = 1; i < runsByCodePoint.size(); ++i) {
        const Run& before = runsByCodePoint[i - 1];
        if (runsByCodePoint[i].first < before.first + before.count) {
            fail("two four-byte runs read as the code point " + hex(runsByCodePoint[i].first));
        }
    }

    // Writing: below 0x80 a code point is its own byte; then its two-byte sequence, when iconv
    // writes one; then the run that holds it. Where iconv writes otherwise (another four-byte
    // sequence, or nothing at all), an exception says so.
    struct Written {
        char32_t cp;
        std::uint32_t bytes;
    };
    std::vector<Written> twoByteCodes;
    std::vector<Written> exceptions;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            continue;  // not a character; valid UTF-8 never holds one
        }
        const auto written = convert(encoder, utf8(cp));
        if (cp < 0x80) {
            if (written != std::string(1, static_cast<char>(cp))) {
                fail("the code point " + hex(cp) + " is not written as its own byte");
            }
            continue;
        }
        if (written && written->size() == 2) {
            twoByteCodes.push_back({cp, bigEndian(*written)});
            continue;
        }
        if (written && written->size() != 4) {
            fail("the code point " + hex(cp) + " is written in " + std::to_string(written->size()) +
                 " bytes");
        }
        std::uint32_t fromRuns = 0;
        for (const Run& run : runsByCodePoint) {
            if (cp >= run.first && cp - run.first < run.count) {
                fromRuns = bigEndian(fourBytes(run.linear + (cp - run.first)));
                break;
            }
        }
        const std::uint32_t expected = written ? bigEndian(*written) : 0;
        if (fromRuns != expected) {
            exceptions.push_back({cp, expected});
        }
    }

    std::ofstream out(argv[1], std::ios::trunc);
    out << "// Generated by gb18030_tablegen from the build host's iconv; do not edit.\n"
           "#include \"gb18030tables.h\"\n\n"
           "namespace gb18030 {\n"
           "namespace {\n\n";
    out << "const char32_t twoByteData[] = {";
    for (std::size_t i = 0; i < twoByte.size(); ++i) {
        out << (i % 12 == 0 ? "\n    " : " ") << hex(twoByte[i]) << ",";
    }
    out << "\n};\n\nconst FourByteRun fourByteRunData[] = {\n";
    for (const Run& run : runs) {
        out << "    {" << run.linear << ", " << hex(run.first) << ", " << run.count << "},\n";
    }
    out << "};\n\nconst FourByteRun fourByteRunByCodePointData[] = {\n";
    for (const Run& run : runsByCodePoint) {
        out << "    {" << run.linear << ", " << hex(run.first) << ", " << run.count << "},\n";
    }
    out << "};\n\nconst Written twoByteCodeData[] = {";
    for (std::size_t i = 0; i < twoByteCodes.size(); ++i) {
        out << (i % 6 == 0 ? "\n    " : " ") << "{" << hex(twoByteCodes[i].cp) << ", "
            << hex(twoByteCodes[i].bytes) << "},";
    }
    out << "\n};\n\nconst Written exceptionData[] = {\n";
    for (const Written& w : exceptions) {
        out << "    {" << hex(w.cp) << ", " << hex(w.bytes) << "},\n";
    }
    // An empty list still needs one element to be an array; it lies beyond every code point.
    if (exceptions.empty()) {
        out << "    {0x110000, 0},\n";
    }
    out << "};\n\n"
           "}  // namespace\n\n"
           "const std::span<const char32_t, kTwoByteCount> kTwoByte(twoByteData);\n"
           "const std::span<const FourByteRun> kFourByteRuns(fourByteRunData);\n"
           "const std::span<const FourByteRun> "
           "kFourByteRunsByCodePoint(fourByteRunByCodePointData);\n"
           "const std::span<const Written> kTwoByteCodes(twoByteCodeData);\n"
           "const std::span<const Written> kWriteExceptions(exceptionData);\n\n"
           "}  // namespace gb18030\n";
    out.close();
    if (!out) {
        fail(std::string("cannot write ") + argv[1]);
    }
    std::printf("gb18030_tablegen: %zu two-byte sequences, %zu four-byte runs, %zu exceptions\n",
                twoByte.size(), runs.size(), exceptions.size());
    return 0;
}
