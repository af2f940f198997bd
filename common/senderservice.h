#pragma once

#include <QString>

// How a sender shows itself on the LAN.
namespace lan {

inline const QString kSenderServiceType = QStringLiteral("_vesprad._tcp");

// "<host name> 的 Vesprad".
QString senderInstanceName();

}  // namespace lan
