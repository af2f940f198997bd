#include "avahiadvertiser.h"

#include <QByteArrayList>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>

#include "avahibus.h"

namespace lan {

AvahiAdvertiser::AvahiAdvertiser(const QString& type, const QString& name, QObject* parent)
    : ServiceAdvertiser(parent), bus_(avahi::systemBus()), type_(type), name_(name) {
    if (!bus_.isConnected()) {
        return;
    }
    qDBusRegisterMetaType<QByteArrayList>();  // the TXT record, "aay"
    daemonWatcher_ = new QDBusServiceWatcher(avahi::kService, bus_,
                                             QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(daemonWatcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            &AvahiAdvertiser::onDaemonChanged);
}

AvahiAdvertiser::~AvahiAdvertiser() {
    forgetGroup(true);
}

void AvahiAdvertiser::setPort(quint16 port) {
    if (port == port_) {
        return;
    }
    port_ = port;
    ++revision_;
    update();
}

void AvahiAdvertiser::onDaemonChanged() {
    // Whatever the daemon that went had is gone with it; a new one starts from nothing.
    ++epoch_;
    busy_ = false;
    forgetGroup(false);
    doneRevision_ = revision_ - 1;
    update();
}

void AvahiAdvertiser::forgetGroup(bool release) {
    if (group_.isEmpty()) {
        return;
    }
    bus_.disconnect(QString(), group_, avahi::kEntryGroupInterface, QStringLiteral("StateChanged"),
                    this, SLOT(onGroupStateChanged(QDBusMessage)));
    if (release) {
        avahi::send(bus_,
                    avahi::objectCall(group_, avahi::kEntryGroupInterface, QStringLiteral("Free")));
    }
    group_.clear();
}

void AvahiAdvertiser::call(const QDBusMessage& message,
                           void (AvahiAdvertiser::*onReply)(const QDBusMessage&)) {
    avahi::callAsync(bus_, message, this, [this, epoch = epoch_, onReply](const QDBusMessage& r) {
        if (epoch == epoch_) {
            (this->*onReply)(r);
        }
    });
}

void AvahiAdvertiser::update() {
    if (!bus_.isConnected() || busy_ || doneRevision_ == revision_) {
        return;
    }
    if (port_ == 0) {
        forgetGroup(true);
        doneRevision_ = revision_;
        return;
    }
    busy_ = true;
    busyRevision_ = revision_;
    if (group_.isEmpty()) {
        call(avahi::serverCall(QStringLiteral("EntryGroupNew")), &AvahiAdvertiser::onGroupCreated);
    } else {
        call(avahi::objectCall(group_, avahi::kEntryGroupInterface, QStringLiteral("Reset")),
             &AvahiAdvertiser::onGroupReset);
    }
}

void AvahiAdvertiser::onGroupCreated(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        finish(false);  // no daemon: stay quiet, and try again when one appears
        return;
    }
    group_ = reply.arguments().constFirst().value<QDBusObjectPath>().path();
    // Before the commit, so that no collision report can come before the subscription. No
    // service name: matching the daemon's well-known name would make the subscription ask the
    // bus for its owner and wait for the answer.
    bus_.connect(QString(), group_, avahi::kEntryGroupInterface, QStringLiteral("StateChanged"),
                 this, SLOT(onGroupStateChanged(QDBusMessage)));
    addService();
}

void AvahiAdvertiser::onGroupReset(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage) {
        finish(false);
        return;
    }
    addService();
}

void AvahiAdvertiser::addService() {
    busyRevision_ = revision_;
    call(avahi::objectCall(
             group_, avahi::kEntryGroupInterface, QStringLiteral("AddService"),
             {avahi::kAnyInterface, avahi::kIPv4, 0u, name_, type_, QString(), QString(),
              QVariant::fromValue<quint16>(port_), QVariant::fromValue(QByteArrayList())}),
         &AvahiAdvertiser::onServiceAdded);
}

void AvahiAdvertiser::onServiceAdded(const QDBusMessage& reply) {
    if (reply.type() == QDBusMessage::ErrorMessage &&
        reply.errorName() == QStringLiteral("org.freedesktop.Avahi.CollisionError")) {
        takeAlternativeName();  // another service of this daemon has the name
        return;
    }
    if (reply.type() != QDBusMessage::ReplyMessage) {
        finish(false);
        return;
    }
    call(avahi::objectCall(group_, avahi::kEntryGroupInterface, QStringLiteral("Commit")),
         &AvahiAdvertiser::onCommitted);
}

void AvahiAdvertiser::onCommitted(const QDBusMessage& reply) {
    finish(reply.type() == QDBusMessage::ReplyMessage);
}

void AvahiAdvertiser::takeAlternativeName() {
    call(avahi::serverCall(QStringLiteral("GetAlternativeServiceName"), {name_}),
         &AvahiAdvertiser::onAlternativeName);
}

void AvahiAdvertiser::onAlternativeName(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        finish(false);
        return;
    }
    name_ = reply.arguments().constFirst().toString();
    ++revision_;
    // The group holds nothing yet, or only the entry that collided.
    call(avahi::objectCall(group_, avahi::kEntryGroupInterface, QStringLiteral("Reset")),
         &AvahiAdvertiser::onGroupReset);
}

void AvahiAdvertiser::finish(bool done) {
    busy_ = false;
    // A failure gives up on this revision: the next change, or a daemon that appears, tries again.
    doneRevision_ = done ? busyRevision_ : revision_;
    update();
}

void AvahiAdvertiser::onGroupStateChanged(const QDBusMessage& message) {
    if (group_.isEmpty() || message.path() != group_ || message.arguments().isEmpty()) {
        return;
    }
    // Another host took the name while the daemon announced it. Within a chain of our own the
    // group is about to change anyway, and the daemon will report again.
    if (message.arguments().constFirst().toInt() == avahi::kGroupCollision && !busy_) {
        busy_ = true;
        busyRevision_ = revision_;
        takeAlternativeName();
    }
}

}  // namespace lan
