#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The tables of the GB18030 conversion, generated at build time from the build host's iconv by
// gb18030_tablegen.cpp, so that every platform reads and writes names exactly as glibc does.
namespace gb18030 {

// Two-byte sequences: lead byte 0x81..0xFE, trail byte 0x40..0x7E or 0x80..0xFE, 190 trails per
// lead in that order. The code point each reads as; 0 where it is not a character.
inline constexpr std::size_t kTwoByteCount = 126 * 190;
extern const std::span<const char32_t, kTwoByteCount> kTwoByte;

// Four-byte sequences b0 b1 b2 b3 (b0 and b2 in 0x81..0xFE, b1 and b3 in 0x30..0x39) numbered
// ((b0 - 0x81) * 10 + b1 - 0x30) * 1260 + (b2 - 0x81) * 10 + b3 - 0x30. A run is `count`
// consecutive sequences from `linear` on that read as consecutive code points from `first` on.
// A sequence outside every run is not a character.
struct FourByteRun {
    std::uint32_t linear;
    char32_t first;
    std::uint32_t count;
};
// In the order of `linear`.
extern const std::span<const FourByteRun> kFourByteRuns;
// The same runs in the order of `first`; no two of them hold the same code point.
extern const std::span<const FourByteRun> kFourByteRunsByCodePoint;

// A code point and the bytes it is written as, big-endian (0xB2E2 for B2 E2).
struct Written {
    char32_t cp;
    std::uint32_t bytes;
};
// Every code point written in two bytes, in the order of the code points.
extern const std::span<const Written> kTwoByteCodes;
// The code points from 0x80 on that are written otherwise than their run says, in the order of
// the code points; `bytes` 0 for those that cannot be written at all.
extern const std::span<const Written> kWriteExceptions;

}  // namespace gb18030
