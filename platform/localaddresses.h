#pragma once

#include <QStringList>

namespace lan {

// The IPv4 addresses of this computer's interfaces that are up, dotted, in the order of the
// interfaces; loopback addresses included. Reads the system's table each time (cheap: no
// traffic, no name lookup).
QStringList localIPv4Addresses();

}  // namespace lan
