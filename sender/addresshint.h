#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

class QLineEdit;
class StreamServer;

namespace vesprad {

// What the client box shows while it is empty, and its tooltip: where receivers reach this
// computer.
struct AddressHintTexts {
    QString placeholder;
    QString toolTip;

    friend bool operator==(const AddressHintTexts&, const AddressHintTexts&) = default;
};

// The texts for this computer's IPv4 `addresses` (dotted, in the system's order) and the
// listening `port` (0: listening nowhere). The placeholder names the first address that is not
// loopback (a loopback one only when there is nothing else) with the port, preceded by "本机 "
// when `fits` says the whole text fits the box; the tooltip lists every address, loopback last.
AddressHintTexts addressHintTexts(const QStringList& addresses, quint16 port,
                                  const std::function<bool(const QString&)>& fits);

// The width in pixels that `box` has for a placeholder drawn whole: its contents rectangle
// within the frame, less its text margins and the few pixels the box keeps clear at each side.
int placeholderRoom(const QLineEdit* box);

// Keeps the placeholder and the tooltip of the client box in step with the server's port and
// with this computer's addresses (read again every few seconds: a cable plugged in, a Wi-Fi
// network joined). The box's text is never touched.
class AddressHint : public QObject {
    Q_OBJECT
public:
    using AddressSource = std::function<QStringList()>;
    static constexpr int kPollMs = 5000;

    // `addresses` is called on every refresh; by default it reads the system's interfaces.
    AddressHint(QLineEdit* box, const StreamServer& server, AddressSource addresses = {},
                QObject* parent = nullptr);

    // Replaces where the addresses come from, and refreshes at once.
    void setAddressSource(AddressSource addresses);
    void refresh();

private:
    QLineEdit* box_;
    const StreamServer& server_;
    AddressSource addresses_;
    QTimer poll_;
};

}  // namespace vesprad
