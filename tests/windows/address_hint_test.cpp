// Vesprad's client box, while empty, tells where receivers reach this computer: the placeholder
// names one address and the port, the tooltip lists them all; both follow the port and the
// computer's addresses, and the box's text stays the receiver's.
#include <QFontMetrics>
#include <QLineEdit>
#include <QStyle>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <memory>

#include "scriptedprompts.h"
#include "sender/addresshint.h"
#include "sender/mainwindow.h"
#include "streamserver.h"
#include "testutil.h"
#include "windowtest.h"

using testutil::waitUntil;

namespace {

// The room for a text in the box, reckoned from the box alone: its width less the frame and the
// two pixels that a line edit keeps clear at each side.
int roomInBox(const QLineEdit* box) {
    const int frame = box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, box);
    return box->width() - 2 * frame - 4;
}

bool fitsWhole(const QLineEdit* box, const QString& text) {
    const QFontMetrics metrics = box->fontMetrics();
    return metrics.horizontalAdvance(text) <= roomInBox(box) &&
           metrics.elidedText(text, Qt::ElideRight, roomInBox(box)) == text;
}

// A port that nobody listens on right now.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::AnyIPv4, 0);
    return probe.serverPort();
}

}  // namespace

class AddressHintTest : public QObject {
    Q_OBJECT

private slots:
    void the_empty_box_shows_where_receivers_connect() {
        ScriptedPrompts prompts;
        vesprad::MainWindow window(prompts, 0);
        QLineEdit* box = window.编辑框客户;
        const QString port = QString::number(window.服务器1->listeningPort());
        QVERIFY(window.服务器1->listeningPort() != 0);
        const QString list = "接收方可在以下地址连接本机：";
        const QString onlyHere = "（仅限本机上的接收方）";

        struct Case {
            const char* what;
            QStringList addresses;
            QString placeholder;
            QString toolTip;
        };
        const Case cases[] = {
            {"no address at all",
             {},
             "本机端口 " + port,
             "本机现在没有可用的 IPv4 地址；接收方连接本机时使用端口 " + port + "。"},
            {"loopback only",
             {"127.0.0.1"},
             "本机 127.0.0.1:" + port,
             list + "\n127.0.0.1:" + port + onlyHere},
            {"one address besides loopback",
             {"127.0.0.1", "10.0.0.20"},
             "本机 10.0.0.20:" + port,
             list + "\n10.0.0.20:" + port + "\n127.0.0.1:" + port + onlyHere},
            {"several: the first that is not loopback, every one in the tooltip",
             {"127.0.0.1", "10.0.0.5", "172.17.0.1", "127.0.1.1"},
             "本机 10.0.0.5:" + port,
             list + "\n10.0.0.5:" + port + "\n172.17.0.1:" + port + "\n127.0.0.1:" + port +
                 onlyHere + "\n127.0.1.1:" + port + onlyHere},
        };
        for (const Case& c : cases) {
            window.addressHint().setAddressSource([&] { return c.addresses; });
            QVERIFY2(box->text().isEmpty(), c.what);
            QCOMPARE(box->placeholderText(), c.placeholder);
            QCOMPARE(box->toolTip(), c.toolTip);
            QVERIFY2(fitsWhole(box, box->placeholderText()), c.what);
        }

        // An address as long as IPv4 addresses go, with a five-digit port: "本机 " would not fit
        // and is dropped, and what is left fits whole.
        window.服务器1->setPort(freePort());
        const QString longPort = QString::number(window.服务器1->listeningPort());
        window.addressHint().setAddressSource([] { return QStringList{"192.168.100.200"}; });
        const QString longAddress = "192.168.100.200:" + longPort;
        if (fitsWhole(box, "本机 " + longAddress)) {
            QSKIP("this font is narrow enough for the prefix with the longest address");
        }
        QCOMPARE(box->placeholderText(), longAddress);
        QVERIFY2(fitsWhole(box, longAddress),
                 qPrintable(QStringLiteral("%1 px in %2 px, font %3")
                                .arg(box->fontMetrics().horizontalAdvance(longAddress))
                                .arg(roomInBox(box))
                                .arg(box->font().toString())));
        QCOMPARE(box->toolTip(), list + "\n" + longAddress);
    }

    void the_hint_follows_a_port_change_and_leaves_the_receiver_shown() {
        ScriptedPrompts prompts;
        vesprad::MainWindow window(prompts, 0);
        window.addressHint().setAddressSource([] { return QStringList{"10.0.0.20"}; });
        const quint16 next = freePort();
        QVERIFY(window.服务器1->setPort(next));
        QCOMPARE(window.编辑框客户->placeholderText(), "本机 10.0.0.20:" + QString::number(next));
        QCOMPARE(window.编辑框客户->toolTip(),
                 "接收方可在以下地址连接本机：\n10.0.0.20:" + QString::number(next));

        // A receiver that enters is shown as the box's text; the hint stays behind it.
        QTcpSocket receiver;
        receiver.connectToHost(QHostAddress::LocalHost, next);
        QVERIFY(waitUntil([&] { return !window.编辑框客户->text().isEmpty(); }));
        QVERIFY(window.编辑框客户->text().startsWith("127.0.0.1:"));
        QCOMPARE(window.编辑框客户->placeholderText(), "本机 10.0.0.20:" + QString::number(next));
    }

    void the_hint_follows_the_computers_addresses() {
        ScriptedPrompts prompts;
        vesprad::MainWindow window(prompts, 0);
        QStringList addresses{"127.0.0.1"};
        window.addressHint().setAddressSource([&] { return addresses; });
        const QString port = QString::number(window.服务器1->listeningPort());
        QCOMPARE(window.编辑框客户->placeholderText(), "本机 127.0.0.1:" + port);
        // A network joined later shows without anything else happening.
        addresses = {"127.0.0.1", "10.1.2.3"};
        QVERIFY(waitUntil(
            [&] { return window.编辑框客户->placeholderText() == "本机 10.1.2.3:" + port; },
            vesprad::AddressHint::kPollMs + 3000));
    }

    void a_sender_that_listens_nowhere_says_so() {
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::AnyIPv4, 0));
        ScriptedPrompts prompts;
        vesprad::MainWindow window(prompts, holder.serverPort());
        window.addressHint().setAddressSource([] { return QStringList{"10.0.0.20"}; });
        QVERIFY(!window.服务器1->isListening());
        QCOMPARE(window.编辑框客户->placeholderText(), "未在监听");
        QVERIFY(fitsWhole(window.编辑框客户, "未在监听"));
        QVERIFY(window.编辑框客户->toolTip().contains("没有在任何端口监听"));
        QVERIFY(window.编辑框客户->text().isEmpty());

        // Once it listens, the address shows.
        holder.close();
        const quint16 next = freePort();
        QVERIFY(window.服务器1->setPort(next));
        QCOMPARE(window.编辑框客户->placeholderText(), "本机 10.0.0.20:" + QString::number(next));
    }

    // The system's own addresses: the placeholder always names one of them, or says there is
    // none; the real interfaces of this computer include loopback whenever it is up.
    void the_systems_addresses_are_read() {
        ScriptedPrompts prompts;
        vesprad::MainWindow window(prompts, 0);
        const QString placeholder = window.编辑框客户->placeholderText();
        QVERIFY2(placeholder.endsWith(":" + QString::number(window.服务器1->listeningPort())) ||
                     placeholder.startsWith("本机端口 "),
                 qPrintable(placeholder));
        QVERIFY(fitsWhole(window.编辑框客户, placeholder));
    }
};

VC_WINDOW_TEST_MAIN(AddressHintTest)
#include "address_hint_test.moc"
