// Finding the senders on the LAN: the real sender window's advertiser and the real receiver
// window's browser against a real Avahi daemon, inside the namespaces that tests/lan/run.sh
// makes. Each phase of that script runs one of the test classes below (VC_LAN_PHASE).
#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <memory>

#include "receiver/mainwindow.h"
#include "receiver/senderlist.h"
#include "scriptedprompts.h"
#include "sender/mainwindow.h"
#include "senderservice.h"
#include "servicebrowser.h"
#include "streamserver.h"
#include "testutil.h"
#include "windowtest.h"

using lan::FoundService;

namespace {

// Every wait for the daemon: it probes a name for about a second before announcing it.
constexpr int kDaemonWait = 20000;

QStringList logged;

void keepMessage(QtMsgType, const QMessageLogContext&, const QString& text) {
    logged << text;
}

// A TCP port that nothing listens on right now.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::AnyIPv4, 0);
    return probe.serverPort();
}

QString address() {
    return qEnvironmentVariable("VC_LAN_ADDRESS");
}

lan::ServiceBrowser* browserOf(corvane::MainWindow& window) {
    return window.findChild<lan::ServiceBrowser*>();
}

QString entriesOf(lan::ServiceBrowser* browser) {
    QStringList out;
    for (const FoundService& s : browser->services()) {
        out << QStringLiteral("%1 %2:%3").arg(s.name, s.address).arg(s.port);
    }
    return out.join(QStringLiteral("; "));
}

// Both programs' windows, as they start.
struct Programs {
    ScriptedPrompts senderPrompts;
    ScriptedPrompts receiverPrompts;
    std::unique_ptr<vesprad::MainWindow> sender =
        std::make_unique<vesprad::MainWindow>(senderPrompts, 0);
    std::unique_ptr<corvane::MainWindow> receiver =
        std::make_unique<corvane::MainWindow>(receiverPrompts);

    quint16 senderPort() const { return sender->服务器1->listeningPort(); }
    FoundService expected() const { return {lan::senderInstanceName(), address(), senderPort()}; }
    lan::ServiceBrowser* browser() { return browserOf(*receiver); }
};

}  // namespace

// No system bus at all: both programs start as they always did, and say nothing.
class WithoutBusTest : public QObject {
    Q_OBJECT
private slots:
    void programs_start_silently_and_offer_nothing() {
        logged.clear();
        qInstallMessageHandler(keepMessage);
        {
            Programs programs;
            QVERIFY(windowtest::showAndActivate(programs.receiver.get()));
            QVERIFY(programs.sender->服务器1->isListening());
            programs.receiver->编辑框IP->setFocus(Qt::TabFocusReason);
            windowtest::key(programs.receiver.get(), Qt::Key_Down);
            testutil::spin(500);
            QVERIFY(programs.browser()->services().isEmpty());
            QVERIFY(!programs.receiver->findChild<corvane::SenderList*>()
                         ->completer()
                         ->popup()
                         ->isVisible());
        }
        qInstallMessageHandler(nullptr);
        QVERIFY2(logged.isEmpty(), qPrintable(logged.join('\n')));
    }
};

// A bus without a daemon: the programs start silently, and find each other once one starts.
class WithoutDaemonTest : public QObject {
    Q_OBJECT
private slots:
    void programs_start_silently_and_find_each_other_once_the_daemon_starts() {
        logged.clear();
        qInstallMessageHandler(keepMessage);
        Programs programs;
        // Long enough for the bus to refuse every call to the missing daemon.
        testutil::spin(1000);
        QVERIFY(programs.browser()->services().isEmpty());
        qInstallMessageHandler(nullptr);
        QVERIFY2(logged.isEmpty(), qPrintable(logged.join('\n')));

        const QString start = qEnvironmentVariable("VC_LAN_START_AVAHI");
        QVERIFY2(!start.isEmpty(), "run this through tests/lan/run.sh");
        QCOMPARE(QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), start}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(programs.browser()->services(),
                                  QList<FoundService>{programs.expected()}, kDaemonWait);
    }
};

// With the daemon running.
class DiscoveryTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Programs> programs;

private slots:
    void init() {
        programs = std::make_unique<Programs>();
        QTRY_COMPARE_WITH_TIMEOUT(programs->browser()->services(),
                                  QList<FoundService>{programs->expected()}, kDaemonWait);
    }
    void cleanup() { programs.reset(); }

    // The sender follows its port: a new port replaces the old entry, and a port that cannot be
    // listened on changes nothing, the entry included.
    void the_list_follows_the_senders_port() {
        StreamServer* server = programs->sender->服务器1;
        lan::ServiceBrowser* browser = programs->browser();

        QVERIFY(server->setPort(freePort()));
        QTRY_COMPARE_WITH_TIMEOUT(browser->services(), QList<FoundService>{programs->expected()},
                                  kDaemonWait);

        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::AnyIPv4, 0));
        QVERIFY(!server->setPort(taken.serverPort()));
        QVERIFY(server->isListening());
        QTest::qWait(1000);
        QCOMPARE(browser->services(), QList<FoundService>{programs->expected()});
    }

    // A sender that could not listen at its start is not announced until it listens.
    void a_sender_listening_nowhere_is_announced_once_it_listens() {
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::AnyIPv4, 0));
        ScriptedPrompts prompts;
        vesprad::MainWindow nowhere(prompts, taken.serverPort());
        QVERIFY(!nowhere.服务器1->isListening());
        QTest::qWait(1000);
        QCOMPARE(programs->browser()->services(), QList<FoundService>{programs->expected()});

        QVERIFY(nowhere.服务器1->setPort(freePort()));
        const QList<FoundService> both{programs->expected(),
                                       {lan::senderInstanceName() + QStringLiteral(" #2"),
                                        address(), nowhere.服务器1->listeningPort()}};
        QTRY_COMPARE_WITH_TIMEOUT(programs->browser()->services(), both, kDaemonWait);
    }

    // Closing the sender's window and ending it withdraws the entry.
    void the_senders_exit_withdraws_it() {
        programs->sender->close();
        programs->sender.reset();
        lan::ServiceBrowser* browser = programs->browser();
        QTRY_VERIFY2_WITH_TIMEOUT(browser->services().isEmpty(), qPrintable(entriesOf(browser)),
                                  kDaemonWait);
    }

    // Two senders on one host: the second takes Avahi's alternative name, and both are listed.
    void a_second_sender_on_the_host_is_renamed() {
        ScriptedPrompts prompts;
        vesprad::MainWindow second(prompts, 0);
        const QString name = lan::senderInstanceName();
        const QList<FoundService> both{
            programs->expected(),
            {name + QStringLiteral(" #2"), address(), second.服务器1->listeningPort()}};
        QTRY_COMPARE_WITH_TIMEOUT(programs->browser()->services(), both, kDaemonWait);
    }

    // The list under 编辑框IP: it opens on the focus and on Down, shows the sender, and choosing
    // an entry by Enter or by click fills both boxes and connects nothing. Typing stays typing,
    // and Esc closes the list first and then the window.
    void the_completion_list_offers_the_sender_and_fills_both_boxes() {
        corvane::MainWindow& window = *programs->receiver;
        QAbstractItemView* list = window.findChild<corvane::SenderList*>()->completer()->popup();
        const QString port = QString::number(programs->senderPort());
        const QString entry =
            QStringLiteral("%1（%2:%3）").arg(lan::senderInstanceName(), address(), port);
        QVERIFY(windowtest::showAndActivate(&window));

        // Tab from the last control brings the focus to 编辑框IP, and the list opens.
        window.按钮断开->setFocus();
        windowtest::key(&window, Qt::Key_Tab);
        QCOMPARE(windowtest::focusName(&window), QStringLiteral("编辑框IP"));
        QTRY_VERIFY(list->isVisible());
        QCOMPARE(list->model()->rowCount(), 1);
        QCOMPARE(list->model()->index(0, 0).data().toString(), entry);

        windowtest::key(&window, Qt::Key_Down);
        windowtest::key(&window, Qt::Key_Return);
        QTRY_VERIFY(!list->isVisible());
        QCOMPARE(window.编辑框IP->text(), address());
        QCOMPARE(window.编辑框端口->text(), port);
        QCOMPARE(windowtest::focusName(&window), QStringLiteral("编辑框IP"));

        // Down opens it again; typing goes into the box as typed; a click chooses.
        window.编辑框IP->clear();
        window.编辑框端口->clear();
        windowtest::key(&window, Qt::Key_Down);
        QTRY_VERIFY(list->isVisible());
        windowtest::type(window.编辑框IP, QStringLiteral("10.x"));
        QCOMPARE(window.编辑框IP->text(), QStringLiteral("10.x"));
        QVERIFY(list->isVisible());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                          list->visualRect(list->model()->index(0, 0)).center());
        QTRY_VERIFY(!list->isVisible());
        QCOMPARE(window.编辑框IP->text(), address());
        QCOMPARE(window.编辑框端口->text(), port);

        // Choosing connected nothing and showed nothing.
        QVERIFY(window.按钮连接->isEnabled());
        QVERIFY(programs->receiverPrompts.messages.empty());
        QVERIFY(programs->sender->服务器1->clientAddresses().isEmpty());

        // The list is wide enough to read its entries whole.
        windowtest::key(&window, Qt::Key_Down);
        QTRY_VERIFY(list->isVisible());
        QVERIFY2(list->viewport()->width() >= list->sizeHintForColumn(0),
                 qPrintable(QStringLiteral("%1 < %2")
                                .arg(list->viewport()->width())
                                .arg(list->sizeHintForColumn(0))));

        // Esc with the list open closes the list, as it does in every completion list; the
        // next Esc closes the window, as Esc does anywhere in it.
        windowtest::key(&window, Qt::Key_Escape);
        QTRY_VERIFY(!list->isVisible());
        QTest::qWait(100);
        QVERIFY(window.isVisible());
        QCOMPARE(window.编辑框IP->text(), address());
        windowtest::key(&window, Qt::Key_Escape);
        QTRY_VERIFY(!window.isVisible());
    }
};

int main(int argc, char** argv) {
    windowtest::prepareApplication();
    QApplication app(argc, argv);
    windowtest::applyLook(app);
    const QString phase = qEnvironmentVariable("VC_LAN_PHASE");
    if (phase == QStringLiteral("no-bus")) {
        WithoutBusTest test;
        return QTest::qExec(&test, argc, argv);
    }
    if (phase == QStringLiteral("no-daemon")) {
        WithoutDaemonTest test;
        return QTest::qExec(&test, argc, argv);
    }
    if (phase == QStringLiteral("daemon")) {
        DiscoveryTest test;
        return QTest::qExec(&test, argc, argv);
    }
    qCritical("FAIL: run this through tests/lan/run.sh, which sets VC_LAN_PHASE");
    return 1;
}

#include "lan_discovery_test.moc"
