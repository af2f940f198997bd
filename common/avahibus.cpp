/*
 * Builds Avahi D-Bus method calls and sends them without blocking. serverCall addresses the server
 * object at the root path and objectCall any object; callAsync hands the reply to a callback
 * through a watcher owned by `context`, while send drops any reply.
 */
#include "avahibus.h"

#include <QDBusPendingCallWatcher>
#include <QObject>

namespace avahi {

QDBusConnection systemBus() {
    return QDBusConnection::systemBus();
}

QDBusMessage serverCall(const QString& method, const QVariantList& arguments) {
    return objectCall(QStringLiteral("/"), kServerInterface, method, arguments);
}

QDBusMessage objectCall(const QString& path, const QString& interface, const QString& method,
                        const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, path, interface, method);
    call.setArguments(arguments);
    // A daemon that is not running is not started on our behalf: the program goes on without.
    call.setAutoStartService(false);
    return call;
}

void callAsync(const QDBusConnection& bus, const QDBusMessage& call, QObject* context,
               std::function<void(const QDBusMessage&)> done) {
    // The watcher is a child of `context`, so if `context` is destroyed first the watcher goes
    // with it and `done` never runs.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [watcher, done = std::move(done)] {
                         // deleteLater rather than delete, because the watcher is still emitting
                         // finished; its reply stays readable until the event loop deletes it.
                         watcher->deleteLater();
                         done(watcher->reply());
                     });
}

void send(const QDBusConnection& bus, const QDBusMessage& call) {
    bus.send(call);
}

}  // namespace avahi
