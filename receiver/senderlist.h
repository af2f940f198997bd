#pragma once

#include <QObject>

class QCompleter;
class QLineEdit;
class QStandardItemModel;

namespace lan {
class ServiceBrowser;
}

namespace corvane {

// The senders found on the LAN, offered in a completion list under the address box: it opens
// when the box gets the focus or Down is pressed there, and each entry reads
// "<instance name>（<address>:<port>）". Choosing one (click or Enter) writes its address and
// port into the two boxes and does nothing else. Typed text is left alone: the list neither
// filters on it nor changes it.
class SenderList : public QObject {
    Q_OBJECT
public:
    SenderList(QLineEdit* addressBox, QLineEdit* portBox, QObject* parent = nullptr);

    QCompleter* completer() const { return completer_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onServicesChanged();
    void onChosen(const QModelIndex& index);
    void showList();

    QLineEdit* addressBox_;
    QLineEdit* portBox_;
    lan::ServiceBrowser* browser_;
    QStandardItemModel* model_;
    QCompleter* completer_;
};

}  // namespace corvane
