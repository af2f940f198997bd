#include "senderlist.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QStyle>
#include <algorithm>

#include "senderservice.h"
#include "servicebrowser.h"

namespace corvane {
namespace {

constexpr int kAddressRole = Qt::UserRole;
constexpr int kPortRole = Qt::UserRole + 1;

}  // namespace

SenderList::SenderList(QLineEdit* addressBox, QLineEdit* portBox, QObject* parent)
    : QObject(parent),
      addressBox_(addressBox),
      portBox_(portBox),
      browser_(lan::newServiceBrowser(lan::kSenderServiceType, this)),
      model_(new QStandardItemModel(this)),
      completer_(new QCompleter(model_, this)) {
    // Attached to the box with setWidget rather than QLineEdit::setCompleter: the box's text is
    // the user's, and the list only fills it when an entry is chosen.
    completer_->setWidget(addressBox_);
    completer_->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    connect(completer_, qOverload<const QModelIndex&>(&QCompleter::activated), this,
            &SenderList::onChosen);
    connect(browser_, &lan::ServiceBrowser::servicesChanged, this, &SenderList::onServicesChanged);
    addressBox_->installEventFilter(this);
    completer_->popup()->installEventFilter(this);
}

void SenderList::onServicesChanged() {
    model_->clear();
    for (const lan::FoundService& s : browser_->services()) {
        auto* item =
            new QStandardItem(QStringLiteral("%1（%2:%3）").arg(s.name, s.address).arg(s.port));
        item->setData(s.address, kAddressRole);
        item->setData(s.port, kPortRole);
        item->setEditable(false);
        model_->appendRow(item);
    }
    if (model_->rowCount() == 0) {
        completer_->popup()->hide();
    }
}

void SenderList::showList() {
    if (model_->rowCount() == 0 || completer_->popup()->isVisible()) {
        return;
    }
    // Under the box, and wide enough for the longest entry: the box alone is too narrow for a
    // host name with its address and port.
    QAbstractItemView* list = completer_->popup();
    const int entries = list->sizeHintForColumn(0) + 2 * list->frameWidth() +
                        list->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8;
    completer_->complete(
        QRect(0, 0, std::max(addressBox_->width(), entries), addressBox_->height()));
}

void SenderList::onChosen(const QModelIndex& index) {
    addressBox_->setText(index.data(kAddressRole).toString());
    portBox_->setText(QString::number(index.data(kPortRole).toUInt()));
}

bool SenderList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == addressBox_) {
        if (event->type() == QEvent::FocusIn) {
            // The user brought the focus here; not when it comes back from the list itself or
            // with the window.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
                showList();
            }
        } else if (event->type() == QEvent::KeyPress &&
                   static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down &&
                   model_->rowCount() > 0) {
            showList();
            return true;
        }
        return false;
    }
    // Esc closes the open list and goes no further: a user who dismisses a list of suggestions
    // does not mean to close the program. The next Esc closes the window, as anywhere in it.
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        completer_->popup()->hide();
        return true;
    }
    return false;
}

}  // namespace corvane
