#include "servicebrowser.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <algorithm>

#include "avahibus.h"

namespace lan {
namespace {

const QString kItemNew = QStringLiteral("ItemNew");
const QString kItemRemove = QStringLiteral("ItemRemove");
const QString kFound = QStringLiteral("Found");

// The browser's ItemNew and ItemRemove begin with interface, protocol, name, type and domain;
// together they name one service as seen on one interface.
QString itemKey(const QVariantList& args) {
    QStringList parts;
    for (int i = 0; i < 5 && i < args.size(); ++i) {
        parts << args.at(i).toString();
    }
    return parts.join(QChar(0));
}

}  // namespace

ServiceBrowser::ServiceBrowser(const QString& type, QObject* parent)
    : QObject(parent), bus_(avahi::systemBus()), type_(type) {
    if (!bus_.isConnected()) {
        return;
    }
    daemonWatcher_ = new QDBusServiceWatcher(avahi::kService, bus_,
                                             QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(daemonWatcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            &ServiceBrowser::onDaemonChanged);
    start();
}

ServiceBrowser::~ServiceBrowser() {
    stop();
}

QList<FoundService> ServiceBrowser::services() const {
    QList<FoundService> out;
    for (const Item& item : items_) {
        if (item.found && !out.contains(item.service)) {
            out << item.service;
        }
    }
    std::sort(out.begin(), out.end(), [](const FoundService& a, const FoundService& b) {
        return std::tie(a.name, a.address, a.port) < std::tie(b.name, b.address, b.port);
    });
    return out;
}

void ServiceBrowser::onDaemonChanged() {
    // What the daemon that went had is gone with it; a new one is browsed from the start.
    stop();
    ++epoch_;
    start();
}

void ServiceBrowser::start() {
    // Prepare, subscribe, then Start: the browser's first signals may follow its creation at
    // once, and must not come before there is a subscription to its path.
    avahi::callAsync(bus_,
                     avahi::serverCall(QStringLiteral("ServiceBrowserPrepare"),
                                       {avahi::kAnyInterface, avahi::kIPv4, type_, QString(), 0u}),
                     this, [this, epoch = epoch_](const QDBusMessage& reply) {
                         if (epoch == epoch_) {
                             onBrowserPrepared(reply);
                         }
                     });
}

void ServiceBrowser::onBrowserPrepared(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return;  // no daemon (or one too old): the list stays empty
    }
    browser_ = reply.arguments().constFirst().value<QDBusObjectPath>().path();
    connectObject(browser_, avahi::kServiceBrowserInterface, kItemNew, SLOT(onItemNew(QDBusMessage)));
    connectObject(browser_, avahi::kServiceBrowserInterface, kItemRemove,
                  SLOT(onItemRemove(QDBusMessage)));
    avahi::send(bus_,
                avahi::objectCall(browser_, avahi::kServiceBrowserInterface, QStringLiteral("Start")));
}

void ServiceBrowser::stop() {
    if (!browser_.isEmpty()) {
        disconnectObject(browser_, avahi::kServiceBrowserInterface, kItemNew,
                         SLOT(onItemNew(QDBusMessage)));
        disconnectObject(browser_, avahi::kServiceBrowserInterface, kItemRemove,
                         SLOT(onItemRemove(QDBusMessage)));
        avahi::send(bus_,
                    avahi::objectCall(browser_, avahi::kServiceBrowserInterface, QStringLiteral("Free")));
        browser_.clear();
    }
    for (const Item& item : std::as_const(items_)) {
        freeResolver(item.resolver);
    }
    setItems({});
}

void ServiceBrowser::onItemNew(const QDBusMessage& message) {
    const QVariantList args = message.arguments();
    if (message.path() != browser_ || args.size() < 5) {
        return;
    }
    const QString key = itemKey(args);
    if (items_.contains(key)) {
        return;
    }
    Item item;
    item.service.name = args.at(2).toString();
    items_.insert(key, item);
    // A resolver of its own follows the service: it answers again whenever the service's port
    // or address changes.
    avahi::callAsync(bus_,
                     avahi::serverCall(QStringLiteral("ServiceResolverPrepare"),
                                       {args.at(0), args.at(1), args.at(2), args.at(3), args.at(4),
                                        avahi::kIPv4, 0u}),
                     this, [this, key, epoch = epoch_](const QDBusMessage& reply) {
                         if (epoch == epoch_) {
                             onResolverPrepared(key, reply);
                         }
                     });
}

void ServiceBrowser::onResolverPrepared(const QString& key, const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return;
    }
    const QString path = reply.arguments().constFirst().value<QDBusObjectPath>().path();
    auto it = items_.find(key);
    if (it == items_.end() || !it->resolver.isEmpty()) {
        // The service left while its resolver was being made.
        avahi::send(bus_, avahi::objectCall(path, avahi::kServiceResolverInterface,
                                            QStringLiteral("Free")));
        return;
    }
    it->resolver = path;
    connectObject(path, avahi::kServiceResolverInterface, kFound,
                  SLOT(onResolverFound(QDBusMessage)));
    avahi::send(bus_,
                avahi::objectCall(path, avahi::kServiceResolverInterface, QStringLiteral("Start")));
}

void ServiceBrowser::onResolverFound(const QDBusMessage& message) {
    // interface, protocol, name, type, domain, host, aprotocol, address, port, txt, flags
    const QVariantList args = message.arguments();
    if (args.size() < 9) {
        return;
    }
    QHash<QString, Item> items = items_;
    for (Item& item : items) {
        if (!item.resolver.isEmpty() && item.resolver == message.path()) {
            item.found = true;
            item.service.address = args.at(7).toString();
            item.service.port = static_cast<quint16>(args.at(8).toUInt());
        }
    }
    setItems(std::move(items));
}

void ServiceBrowser::onItemRemove(const QDBusMessage& message) {
    const QVariantList args = message.arguments();
    if (message.path() != browser_ || args.size() < 5) {
        return;
    }
    QHash<QString, Item> items = items_;
    const auto it = items.constFind(itemKey(args));
    if (it == items.cend()) {
        return;
    }
    freeResolver(it->resolver);
    items.erase(it);
    setItems(std::move(items));
}

void ServiceBrowser::freeResolver(const QString& path) {
    if (path.isEmpty()) {
        return;
    }
    disconnectObject(path, avahi::kServiceResolverInterface, kFound,
                     SLOT(onResolverFound(QDBusMessage)));
    avahi::send(bus_,
                avahi::objectCall(path, avahi::kServiceResolverInterface, QStringLiteral("Free")));
}

void ServiceBrowser::setItems(QHash<QString, Item> items) {
    const QList<FoundService> before = services();
    items_ = std::move(items);
    if (services() != before) {
        emit servicesChanged();
    }
}

// No service name: matching the daemon's well-known name would make each subscription ask the
// bus for its owner and wait for the answer. The paths are the daemon's own, and the signals
// it sends them are addressed to this connection.
void ServiceBrowser::connectObject(const QString& path, const QString& interface,
                                   const QString& signal, const char* slot) {
    bus_.connect(QString(), path, interface, signal, this, slot);
}

void ServiceBrowser::disconnectObject(const QString& path, const QString& interface,
                                      const QString& signal, const char* slot) {
    bus_.disconnect(QString(), path, interface, signal, this, slot);
}

}  // namespace lan
