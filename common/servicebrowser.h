#pragma once

#include <QList>
#include <QObject>
#include <QString>

namespace lan {

// One service found on the LAN: its instance name and where it listens.
struct FoundService {
    QString name;
    QString address;  // dotted IPv4
    quint16 port = 0;

    friend bool operator==(const FoundService&, const FoundService&) = default;
};

// Keeps the list of the services of one DNS-SD type that are up on the LAN now, with their IPv4
// address and port. Where the platform has no way to browse (no backend, no daemon, no bus) the
// list stays empty and nothing is said.
class ServiceBrowser : public QObject {
    Q_OBJECT
public:
    ~ServiceBrowser() override;

    // Ordered by name, then address and port; a service seen on several interfaces at the same
    // address and port is listed once.
    virtual QList<FoundService> services() const = 0;

signals:
    void servicesChanged();

protected:
    explicit ServiceBrowser(QObject* parent);
};

// The browser of this build's backend, for services of `type` ("_name._tcp").
ServiceBrowser* newServiceBrowser(const QString& type, QObject* parent);

}  // namespace lan
