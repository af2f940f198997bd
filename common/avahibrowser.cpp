#include "avahibrowser.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <algorithm>
#include <utility>

#include "avahibus.h"

namespace lan {
namespace {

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

AvahiBrowser::AvahiBrowser(const QString& type, QObject* parent)
    : ServiceBrowser(parent), bus_(avahi::systemBus()), type_(type) {
    clock_.start();
    if (!bus_.isConnected()) {
        return;
    }
    daemonWatcher_ = new QDBusServiceWatcher(avahi::kService, bus_,
                                             QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(daemonWatcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            &AvahiBrowser::onDaemonChanged);
    // Subscribed before anything is asked of the daemon, on every path: a browser's or a
    // resolver's first signals may come right behind the answer that names its path, before a
    // subscription to that path could be made. No service name either: matching the daemon's
    // well-known name would make each subscription ask the bus for its owner and wait for the
    // answer; the signals are addressed to this connection.
    bus_.connect(QString(), QString(), avahi::kServiceBrowserInterface, QStringLiteral("ItemNew"),
                 this, SLOT(onItemNew(QDBusMessage)));
    bus_.connect(QString(), QString(), avahi::kServiceBrowserInterface,
                 QStringLiteral("ItemRemove"), this, SLOT(onItemRemove(QDBusMessage)));
    bus_.connect(QString(), QString(), avahi::kServiceResolverInterface, QStringLiteral("Found"),
                 this, SLOT(onResolverFound(QDBusMessage)));
    start();
}

AvahiBrowser::~AvahiBrowser() {
    stop();
}

QList<FoundService> AvahiBrowser::services() const {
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

void AvahiBrowser::onDaemonChanged() {
    // What the daemon that went had is gone with it; a new one is browsed from the start.
    stop();
    ++epoch_;
    start();
}

void AvahiBrowser::start() {
    early_.expectAnswer();
    avahi::callAsync(bus_,
                     avahi::serverCall(QStringLiteral("ServiceBrowserNew"),
                                       {avahi::kAnyInterface, avahi::kIPv4, type_, QString(), 0u}),
                     this, [this, epoch = epoch_](const QDBusMessage& reply) {
                         if (epoch == epoch_) {
                             onBrowserCreated(reply);
                         }
                     });
}

void AvahiBrowser::onBrowserCreated(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        early_.answer({}, now());
        return;  // no daemon: the list stays empty
    }
    browser_ = reply.arguments().constFirst().value<QDBusObjectPath>().path();
    replay(early_.answer(browser_, now()));
}

void AvahiBrowser::stop() {
    if (!browser_.isEmpty()) {
        avahi::send(bus_, avahi::objectCall(browser_, avahi::kServiceBrowserInterface,
                                            QStringLiteral("Free")));
        browser_.clear();
    }
    for (const Item& item : std::as_const(items_)) {
        freeResolver(item.resolver);
    }
    early_.clear();
    setItems({});
}

bool AvahiBrowser::keepIfEarly(const QDBusMessage& message) {
    // From an object of ours whose path the daemon's answer has not told yet. Anything else on
    // the bus that browses or resolves sends its signals to its own connection, not to ours.
    const bool known = message.path() == browser_ ||
                       std::any_of(items_.cbegin(), items_.cend(), [&](const Item& item) {
                           return item.resolver == message.path();
                       });
    if (known) {
        return false;
    }
    early_.offer(message, now());
    return true;
}

void AvahiBrowser::replay(const QList<QDBusMessage>& early) {
    for (const QDBusMessage& message : early) {
        if (message.interface() == avahi::kServiceResolverInterface) {
            onResolverFound(message);
        } else if (message.member() == QStringLiteral("ItemNew")) {
            onItemNew(message);
        } else {
            onItemRemove(message);
        }
    }
}

void AvahiBrowser::onItemNew(const QDBusMessage& message) {
    const QVariantList args = message.arguments();
    if (args.size() < 5 || keepIfEarly(message)) {
        return;
    }
    const QString key = itemKey(args);
    if (items_.contains(key)) {
        return;
    }
    Item item;
    item.service.name = args.at(2).toString();
    items_.insert(key, item);
    early_.expectAnswer();
    // A resolver of its own follows the service: it answers again whenever the service's port
    // or address changes.
    avahi::callAsync(bus_,
                     avahi::serverCall(QStringLiteral("ServiceResolverNew"),
                                       {args.at(0), args.at(1), args.at(2), args.at(3), args.at(4),
                                        avahi::kIPv4, 0u}),
                     this, [this, key, epoch = epoch_](const QDBusMessage& reply) {
                         if (epoch == epoch_) {
                             onResolverCreated(key, reply);
                         }
                     });
}

void AvahiBrowser::onResolverCreated(const QString& key, const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        early_.answer({}, now());
        return;
    }
    const QString path = reply.arguments().constFirst().value<QDBusObjectPath>().path();
    auto it = items_.find(key);
    if (it == items_.end() || !it->resolver.isEmpty()) {
        // The service left while its resolver was being made: what it said is of no use.
        early_.answer(path, now());
        freeResolver(path);
        return;
    }
    it->resolver = path;
    replay(early_.answer(path, now()));
}

void AvahiBrowser::onResolverFound(const QDBusMessage& message) {
    // interface, protocol, name, type, domain, host, aprotocol, address, port, txt, flags
    const QVariantList args = message.arguments();
    if (args.size() < 9 || keepIfEarly(message)) {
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

void AvahiBrowser::onItemRemove(const QDBusMessage& message) {
    const QVariantList args = message.arguments();
    if (args.size() < 5 || keepIfEarly(message)) {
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

void AvahiBrowser::freeResolver(const QString& path) {
    if (path.isEmpty()) {
        return;
    }
    avahi::send(bus_,
                avahi::objectCall(path, avahi::kServiceResolverInterface, QStringLiteral("Free")));
    early_.forget(path, now());
}

void AvahiBrowser::setItems(QHash<QString, Item> items) {
    const QList<FoundService> before = services();
    items_ = std::move(items);
    if (services() != before) {
        emit servicesChanged();
    }
}

}  // namespace lan
