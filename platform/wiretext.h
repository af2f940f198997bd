#pragma once

#include <QString>

#include "bytebuffer.h"

// File names travel as GB18030 bytes: byte-identical with GBK for every character GBK has, so a
// peer that writes and reads GBK understands us, and a name outside GBK is not lost.
namespace wiretext {

// The charset of names on the wire, by the name iconv gives it.
//
// The conversion is the program's own, from tables made out of glibc's iconv when the programs
// are built (gb18030tables.h): a name becomes the same bytes on every platform, also where the
// system has no GB18030 of its own.
inline constexpr char kCharset[] = "GB18030";

// Whether text can be converted from the charset `from` to `to`: kCharset and "UTF-8", either way.
bool conversionOpens(const char* to, const char* from);

// A character that GB18030 cannot write (a few private-use ones) becomes one "?" for each byte of
// its UTF-8 form, and a lone surrogate one "?".
ByteBuffer encodeName(const QString& name);

// Each byte that starts no GB18030 character becomes U+FFFD and the reading goes on after it;
// decoding never fails. A byte-order mark that opens the name is dropped.
QString decodeName(ByteView bytes);

}  // namespace wiretext
