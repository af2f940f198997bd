// No LAN discovery: nothing is announced and no sender is ever found. Receivers reach a sender
// by its typed address.
#include "serviceadvertiser.h"
#include "servicebrowser.h"

namespace lan {
namespace {

class NoAdvertiser : public ServiceAdvertiser {
public:
    explicit NoAdvertiser(QObject* parent) : ServiceAdvertiser(parent) {}
    void setPort(quint16) override {}
};

class NoBrowser : public ServiceBrowser {
public:
    explicit NoBrowser(QObject* parent) : ServiceBrowser(parent) {}
    QList<FoundService> services() const override { return {}; }
};

}  // namespace

ServiceAdvertiser* newServiceAdvertiser(const QString&, const QString&, QObject* parent) {
    return new NoAdvertiser(parent);
}

ServiceBrowser* newServiceBrowser(const QString&, QObject* parent) {
    return new NoBrowser(parent);
}

}  // namespace lan
