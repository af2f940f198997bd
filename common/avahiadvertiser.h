#pragma once

#include <QDBusConnection>
#include <QString>

#include "serviceadvertiser.h"

class QDBusMessage;
class QDBusServiceWatcher;

namespace lan {

// The advertiser through the Avahi daemon on the system bus. When another service has the name,
// Avahi's alternative name is taken ("… #2"). Without a system bus or an Avahi daemon it does
// nothing and says nothing; a daemon that starts (or restarts) later gets the announcement then.
class AvahiAdvertiser : public ServiceAdvertiser {
    Q_OBJECT
public:
    // `type` as "_name._tcp"; `name` the instance name that the user sees.
    AvahiAdvertiser(const QString& type, const QString& name, QObject* parent = nullptr);
    ~AvahiAdvertiser() override;

    void setPort(quint16 port) override;

private slots:
    void onGroupStateChanged(const QDBusMessage& message);

private:
    void onDaemonChanged();
    void update();
    void addService();
    void takeAlternativeName();
    void finish(bool done);
    void forgetGroup(bool release);
    void call(const QDBusMessage& message, void (AvahiAdvertiser::*onReply)(const QDBusMessage&));
    void onGroupCreated(const QDBusMessage& reply);
    void onGroupReset(const QDBusMessage& reply);
    void onServiceAdded(const QDBusMessage& reply);
    void onCommitted(const QDBusMessage& reply);
    void onAlternativeName(const QDBusMessage& reply);

    QDBusConnection bus_;
    QDBusServiceWatcher* daemonWatcher_ = nullptr;
    QString type_;
    QString name_;  // the one asked for, or Avahi's alternative after a collision
    quint16 port_ = 0;
    QString group_;         // the daemon's entry group, empty when there is none
    bool busy_ = false;     // a chain of calls is under way; changes wait for its end
    int revision_ = 0;      // counts the changes of port and name
    int doneRevision_ = 0;  // the revision that the daemon has
    int busyRevision_ = 0;  // the revision that the chain under way publishes
    int epoch_ = 0;         // counts the daemons seen; answers from an earlier one are dropped
};

}  // namespace lan
