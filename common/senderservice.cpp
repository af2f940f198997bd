/*
 * Builds the instance name from this machine's host name.
 */
#include "senderservice.h"

#include <QSysInfo>

namespace lan {

QString senderInstanceName() {
    return QSysInfo::machineHostName() + QStringLiteral(" 的 Vesprad");
}

}  // namespace lan
