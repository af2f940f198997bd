// LAN discovery through the Avahi daemon on the system bus.
#include "avahiadvertiser.h"
#include "avahibrowser.h"

namespace lan {

ServiceAdvertiser* newServiceAdvertiser(const QString& type, const QString& name, QObject* parent) {
    return new AvahiAdvertiser(type, name, parent);
}

ServiceBrowser* newServiceBrowser(const QString& type, QObject* parent) {
    return new AvahiBrowser(type, parent);
}

}  // namespace lan
