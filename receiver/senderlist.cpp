#include "senderlist.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStandardItemModel>
#include <memory>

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
      browser_(new lan::ServiceBrowser(lan::kSenderServiceType, this)),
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
    if (model_->rowCount() > 0 && !completer_->popup()->isVisible()) {
        completer_->complete();
    }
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
    // The list would take Esc to close itself; Esc closes the window wherever the focus is.
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        completer_->popup()->hide();
        std::unique_ptr<QEvent> copy(event->clone());
        QApplication::sendEvent(addressBox_, copy.get());
        return true;
    }
    return false;
}

}  // namespace corvane
