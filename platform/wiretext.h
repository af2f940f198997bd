#pragma once

#include <QString>

#include "bytebuffer.h"

// File names travel as GB18030 bytes: byte-identical with GBK for every character GBK has, so a
// peer that writes and reads GBK understands us, and a name outside GBK is not lost.
namespace wiretext {

// The system's text conversion is set up for GB18030 (both ways): without it a name could not be
// sent or read, so the programs refuse to start. `charset` is for tests.
bool conversionAvailable(const char* charset = "GB18030");

ByteBuffer encodeName(const QString& name);

// Bytes that are not valid GB18030 become U+FFFD; decoding never fails.
QString decodeName(ByteView bytes);

}  // namespace wiretext
