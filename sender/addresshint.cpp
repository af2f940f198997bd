#include "addresshint.h"

#include <QHostAddress>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

#include "localaddresses.h"
#include "streamserver.h"

namespace vesprad {
namespace {

const QString kHere = QStringLiteral("本机 ");

// A line edit keeps this many pixels clear inside its contents at the left and at the right.
constexpr int kLineEditSideMargin = 2;

bool isLoopback(const QString& address) {
    return QHostAddress(address).isLoopback();
}

}  // namespace

AddressHintTexts addressHintTexts(const QStringList& addresses, quint16 port,
                                  const std::function<bool(const QString&)>& fits) {
    if (port == 0) {
        return {QStringLiteral("未在监听"),
                QStringLiteral("Vesprad 现在没有在任何端口监听，接收方无法连接；"
                               "请点击“设置端口”另选端口。")};
    }
    const QString portText = QString::number(port);
    if (addresses.isEmpty()) {
        const QString full = QStringLiteral("本机端口 ") + portText;
        return {fits(full) ? full : QStringLiteral("端口 ") + portText,
                QStringLiteral("本机现在没有可用的 IPv4 地址；接收方连接本机时使用端口 ") +
                    portText + QStringLiteral("。")};
    }
    // Receivers on other computers can use only the addresses that are not loopback, so these
    // come first; a loopback address serves a receiver on this computer alone.
    QStringList ordered;
    QStringList loopback;
    for (const QString& address : addresses) {
        (isLoopback(address) ? loopback : ordered) << address;
    }
    ordered << loopback;

    const QString first = ordered.constFirst() + QLatin1Char(':') + portText;
    AddressHintTexts texts;
    texts.placeholder = fits(kHere + first) ? kHere + first : first;
    texts.toolTip = QStringLiteral("接收方可在以下地址连接本机：");
    for (const QString& address : std::as_const(ordered)) {
        texts.toolTip += QLatin1Char('\n') + address + QLatin1Char(':') + portText;
        if (isLoopback(address)) {
            texts.toolTip += QStringLiteral("（仅限本机上的接收方）");
        }
    }
    return texts;
}

int placeholderRoom(const QLineEdit* box) {
    // The frame as the box itself describes it to the style when it paints.
    QStyleOptionFrame option;
    option.initFrom(box);
    option.rect = box->contentsRect();
    option.lineWidth =
        box->hasFrame() ? box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, box) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    const QRect contents = box->style()->subElementRect(QStyle::SE_LineEditContents, &option, box);
    const QMargins margins = box->textMargins();
    return contents.width() - margins.left() - margins.right() - 2 * kLineEditSideMargin;
}

AddressHint::AddressHint(QLineEdit* box, const StreamServer& server, AddressSource addresses,
                         QObject* parent)
    : QObject(parent),
      box_(box),
      server_(server),
      addresses_(addresses ? std::move(addresses) : AddressSource(lan::localIPv4Addresses)) {
    connect(&server_, &StreamServer::listeningChanged, this, &AddressHint::refresh);
    // Reading the interfaces costs a few system calls; every few seconds is cheap enough and
    // soon enough for a user who just joined a network.
    poll_.setInterval(kPollMs);
    connect(&poll_, &QTimer::timeout, this, &AddressHint::refresh);
    poll_.start();
    refresh();
}

void AddressHint::setAddressSource(AddressSource addresses) {
    addresses_ = std::move(addresses);
    refresh();
}

void AddressHint::refresh() {
    const int room = placeholderRoom(box_);
    const QFontMetrics metrics = box_->fontMetrics();
    const AddressHintTexts texts = addressHintTexts(
        addresses_(), server_.listeningPort(),
        [&](const QString& text) { return metrics.horizontalAdvance(text) <= room; });
    if (box_->placeholderText() != texts.placeholder) {
        box_->setPlaceholderText(texts.placeholder);
    }
    if (box_->toolTip() != texts.toolTip) {
        box_->setToolTip(texts.toolTip);
    }
}

}  // namespace vesprad
