#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <functional>

class QObject;

// The few pieces of Avahi's D-Bus interface that the advertiser and the browser share. Every
// call is asynchronous: a program must start at once and silently when the system bus or the
// daemon is missing, so no call here ever waits for an answer.
namespace avahi {

inline const QString kService = QStringLiteral("org.freedesktop.Avahi");
inline const QString kServerInterface = QStringLiteral("org.freedesktop.Avahi.Server");
inline const QString kEntryGroupInterface = QStringLiteral("org.freedesktop.Avahi.EntryGroup");
inline const QString kServiceBrowserInterface =
    QStringLiteral("org.freedesktop.Avahi.ServiceBrowser");
inline const QString kServiceResolverInterface =
    QStringLiteral("org.freedesktop.Avahi.ServiceResolver");

// AVAHI_IF_UNSPEC and AVAHI_PROTO_INET: every interface, IPv4 only (the endpoints are IPv4).
constexpr int kAnyInterface = -1;
constexpr int kIPv4 = 0;
// AVAHI_ENTRY_GROUP_COLLISION: another host took the name while it was being announced.
constexpr int kGroupCollision = 3;

// The system bus; not connected when there is none.
QDBusConnection systemBus();

QDBusMessage serverCall(const QString& method, const QVariantList& arguments = {});
QDBusMessage objectCall(const QString& path, const QString& interface, const QString& method,
                        const QVariantList& arguments = {});

// Sends `call` and runs `done` with the reply (or the error) on `context`'s thread, unless
// `context` is gone by then.
void callAsync(const QDBusConnection& bus, const QDBusMessage& call, QObject* context,
               std::function<void(const QDBusMessage&)> done);

// Sends `call` and forgets it: for the releases that need no answer.
void send(const QDBusConnection& bus, const QDBusMessage& call);

}  // namespace avahi
