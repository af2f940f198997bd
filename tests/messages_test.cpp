/*
 * Checks the wire format helpers against fixed bytes: buildHeader's output is read back with
 * parseHeader, 32-bit integers are written and read little-endian, and a chunk is the marker
 * followed by its data. Sizes are pinned by arithmetic, since a header is 20 fixed bytes plus the
 * name plus the first chunk. The last test pins what parseHeader returns when the name-length
 * field disagrees with the bytes that follow it.
 */
#include "messages.h"

#include <gtest/gtest.h>

#include "testutil.h"

namespace {

// Lets bytes above 0x7F be listed as plain integers; each value is narrowed to char, keeping its
// low eight bits.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values) {
        out.append(static_cast<char>(v));
    }
    return out;
}

TEST(Messages, header_for_hello_is_the_thirty_byte_example) {
    const QByteArray expected = bytes({0x5E, 0x26, 0x2A, 0x05, 0x00, 0x00, 0x00, 0x5E, 0x26, 0x2A,
                                       0x05, 0x00, 0x00, 0x00, 0x5E, 0x26, 0x2A, 0x61, 0x2E, 0x74,
                                       0x78, 0x74, 0x5E, 0x26, 0x2A, 0x68, 0x65, 0x6C, 0x6C, 0x6F});
    const QByteArray header = wire::buildHeader(5, "a.txt", "hello");
    // 20 fixed bytes plus the five-byte name and the five-byte first chunk make the 30; comparing
    // as hex shows where the two differ on failure.
    EXPECT_EQ(testutil::hex(header), testutil::hex(expected));
    const wire::HeaderFields f = wire::parseHeader(header);
    EXPECT_EQ(f.fileLength, 5);
    EXPECT_EQ(f.nameLength, 5);
    EXPECT_EQ(f.name, QByteArrayView("a.txt"));
    EXPECT_EQ(f.firstChunk, QByteArrayView("hello"));
}

TEST(Messages, integers_are_signed_little_endian) {
    struct Case {
        std::int32_t value;
        QByteArray encoded;
    };
    const Case cases[] = {
        {0, bytes({0, 0, 0, 0})},
        {-1, bytes({0xFF, 0xFF, 0xFF, 0xFF})},
        {1000, bytes({0xE8, 0x03, 0, 0})},
        {2147483647, bytes({0xFF, 0xFF, 0xFF, 0x7F})},
        {-2147483647 - 1, bytes({0, 0, 0, 0x80})},
    };
    for (const Case& c : cases) {
        QByteArray out;
        wire::appendInt32(out, c.value);
        EXPECT_EQ(out, c.encoded) << c.value;
        // Decoding the expected bytes must give the value back, so each case checks both
        // directions.
        EXPECT_EQ(wire::readInt32(c.encoded, 0), c.value);
    }
    // Bytes past the end count as zero.
    EXPECT_EQ(wire::readInt32(bytes({0x34, 0x12}), 0), 0x1234);
}

TEST(Messages, empty_file_header_ends_with_fourth_marker) {
    // 20 fixed bytes plus the one-byte name and no data give 21, so the header ends on the marker
    // that would precede the data.
    const QByteArray header = wire::buildHeader(0, "e", {});
    EXPECT_EQ(header.size(), 21);
    EXPECT_TRUE(header.endsWith("^&*"));
    EXPECT_TRUE(wire::parseHeader(header).firstChunk.isEmpty());
}

TEST(Messages, chinese_name_length_counts_bytes) {
    const QByteArray gbkName = bytes({0xB2, 0xE2, 0xCA, 0xD4, 0xCE, 0xC4});  // three characters
    const QByteArray header = wire::buildHeader(3, gbkName, "abc");
    // The field holds the byte count, 6, not the character count, and the total is 20 + 6 + 3 =
    // 29.
    EXPECT_EQ(wire::readInt32(header, wire::kNameLengthOffset), 6);
    EXPECT_EQ(header.size(), 20 + 6 + 3);
}

TEST(Messages, chunk_is_marker_then_data) {
    EXPECT_EQ(wire::buildChunk("x"), QByteArray("^&*x"));
    // The three-byte marker adds 3, so 1000 data bytes give 1003.
    EXPECT_EQ(wire::buildChunk(QByteArray(1000, 'z')).size(), 1003);
}

TEST(Messages, a_name_length_is_possible_from_0_to_4096_bytes) {
    const std::pair<std::int32_t, bool> cases[] = {
        {0, true},      {1, true},           {4096, true},
        {4097, false},  {-1, false},         {-5, false},
        {70000, false}, {2000000000, false}, {-2147483647 - 1, false},
    };
    for (const auto& [length, possible] : cases) {
        // Lengths from 0 through 4096 inclusive are possible; any negative length or any above
        // 4096 is not.
        EXPECT_EQ(wire::possibleNameLength(length), possible) << length;
    }
}

TEST(Messages, header_fields_located_by_arithmetic) {
    struct Case {
        const char* name;
        QByteArray message;
        QByteArray expectedName;
        QByteArray expectedChunk;
    };
    QByteArray withZero = wire::buildHeader(2, QByteArray("ab\0cd", 5), "xy");
    // The name-length field says 9 but only 3 name bytes follow: the name runs on into the rest
    // and the payload is what the field leaves over.
    QByteArray longField = wire::buildHeader(4, "abc", "WXYZ");
    // Only the low byte changes; the other three bytes of the field stay zero, so it reads as 9.
    longField[wire::kNameLengthOffset] = 9;
    QByteArray negative = wire::buildHeader(3, "n", "abc");
    negative[wire::kNameLengthOffset] = static_cast<char>(0xFF);
    negative[wire::kNameLengthOffset + 1] = static_cast<char>(0xFF);
    negative[wire::kNameLengthOffset + 2] = static_cast<char>(0xFF);
    negative[wire::kNameLengthOffset + 3] = static_cast<char>(0x7F);  // 2^31 - 1
    const Case cases[] = {
        {"zero byte cuts the name", withZero, "ab", "xy"},
        {"name length past the name", longField, "abc^&*WXY", ""},
        {"huge name length", negative, "n^&*abc", ""},
    };
    // The first chunk is placed by the length field, not by searching for the marker: with 9 the
    // chunk would start past the end, so it is empty, and 2^31 - 1 runs the name to the end. A
    // zero byte ends the returned name, yet the chunk is still found at xy.
    for (const Case& c : cases) {
        const wire::HeaderFields f = wire::parseHeader(c.message);
        EXPECT_EQ(f.name, QByteArrayView(c.expectedName)) << c.name;
        EXPECT_EQ(f.firstChunk, QByteArrayView(c.expectedChunk)) << c.name;
    }
}

}  // namespace
