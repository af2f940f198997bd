/*
 * Gathers the IPv4 addresses of interfaces both up and running, in the system's order of
 * interfaces and then entries.
 */
#include "localaddresses.h"

#include <QHostAddress>
#include <QNetworkInterface>

namespace lan {

QStringList localIPv4Addresses() {
    QStringList out;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& interface : interfaces) {
        if (!interface.flags().testFlag(QNetworkInterface::IsUp) ||
            !interface.flags().testFlag(QNetworkInterface::IsRunning)) {
            continue;
        }
        const auto entries = interface.addressEntries();
        for (const QNetworkAddressEntry& entry : entries) {
            const QHostAddress address = entry.ip();
            // IPv6 entries are passed over, and an address already listed on an earlier interface
            // is not added again.
            if (address.protocol() == QAbstractSocket::IPv4Protocol &&
                !out.contains(address.toString())) {
                out << address.toString();
            }
        }
    }
    return out;
}

}  // namespace lan
