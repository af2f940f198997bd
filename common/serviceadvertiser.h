#pragma once

#include <QObject>
#include <QString>

namespace lan {

// Announces one service of this host on the LAN by DNS-SD, on IPv4, on the port it is given;
// port 0 withdraws the announcement, and so does the advertiser's end. Where the platform has
// no way to announce (no backend, no daemon, no bus) it does nothing and says nothing.
class ServiceAdvertiser : public QObject {
    Q_OBJECT
public:
    ~ServiceAdvertiser() override;

    virtual void setPort(quint16 port) = 0;

protected:
    explicit ServiceAdvertiser(QObject* parent);
};

// The advertiser of this build's backend. `type` as "_name._tcp"; `name` the instance name that
// the user sees.
ServiceAdvertiser* newServiceAdvertiser(const QString& type, const QString& name, QObject* parent);

}  // namespace lan
