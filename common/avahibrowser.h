#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>

#include "earlysignals.h"
#include "servicebrowser.h"

class QDBusServiceWatcher;

namespace lan {

// The browser through the Avahi daemon on the system bus. Each service is followed by a resolver
// of its own, so a service that moves to another port or address shows there. Without a system
// bus or an Avahi daemon the list stays empty and nothing is said; a daemon that starts (or
// restarts) later is browsed from then on.
class AvahiBrowser : public ServiceBrowser {
    Q_OBJECT
public:
    explicit AvahiBrowser(const QString& type, QObject* parent = nullptr);
    ~AvahiBrowser() override;

    QList<FoundService> services() const override;

private slots:
    void onItemNew(const QDBusMessage& message);
    void onItemRemove(const QDBusMessage& message);
    void onResolverFound(const QDBusMessage& message);

private:
    struct Item {
        QString resolver;  // the daemon's resolver for it, empty until the daemon answers
        FoundService service;
        bool found = false;
    };

    void onDaemonChanged();
    void start();
    void stop();
    void onBrowserCreated(const QDBusMessage& reply);
    void onResolverCreated(const QString& key, const QDBusMessage& reply);
    bool keepIfEarly(const QDBusMessage& message);
    void replay(const QList<QDBusMessage>& early);
    qint64 now() const { return clock_.elapsed(); }
    void freeResolver(const QString& path);
    void setItems(QHash<QString, Item> items);

    QDBusConnection bus_;
    QDBusServiceWatcher* daemonWatcher_ = nullptr;
    QString type_;
    QString browser_;             // the daemon's browser, empty when there is none
    QHash<QString, Item> items_;  // by interface, protocol, name, type and domain
    EarlySignals early_;          // signals that came before the answer that names their path
    QElapsedTimer clock_;         // for how long early signals are held
    int epoch_ = 0;  // counts the daemons seen; answers from an earlier one are dropped
};

}  // namespace lan
