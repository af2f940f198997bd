#pragma once

#include <QString>

#include "bytebuffer.h"

// File names travel as GB18030 bytes: byte-identical with GBK for every character GBK has, so a
// peer that writes and reads GBK understands us, and a name outside GBK is not lost.
namespace wiretext {

// The charset of names on the wire, as the system's text conversion calls it.
inline constexpr char kCharset[] = "GB18030";

// Whether the system's text conversion from `from` to `to` can be set up. Without it both ways
// for kCharset a name could not be sent or read, so the programs refuse to start.
bool conversionOpens(const char* to, const char* from);

ByteBuffer encodeName(const QString& name);

// Bytes that are not valid GB18030 become U+FFFD; decoding never fails.
QString decodeName(ByteView bytes);

}  // namespace wiretext
