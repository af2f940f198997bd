// The common start of both programs: a system service that is missing stops the program with its
// message and status 1 before any window is made; with everything there the main window opens
// and the program runs until it closes.
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <memory>
#include <optional>

#include "desktopprogram.h"
#include "prompts.h"
#include "startcheck.h"
#include "windowtest.h"

namespace {

// Keeps the messages a person would have read; the start never opens a file dialog.
class RecordedPrompts final : public Prompts {
public:
    std::optional<QString> chooseFileToOpen(const QString&) override { return std::nullopt; }
    std::optional<QString> chooseFileToSave(const QString&) override { return std::nullopt; }
    void showMessage(const QString& text, const QString& title) override {
        messages.append({text, title});
    }
    QList<QPair<QString, QString>> messages;
};

// Probes that answer yes except where told: the conversion to or from one charset, or the
// number locale.
startcheck::Probes probesLacking(const char* to, const char* from, bool locale) {
    return {[to, from](const char* asked_to, const char* asked_from) {
                return !(to != nullptr && std::strcmp(asked_to, to) == 0 &&
                         std::strcmp(asked_from, from) == 0);
            },
            [locale] { return locale; }};
}

}  // namespace

class ProgramStartTest : public QObject {
    Q_OBJECT

private slots:
    void a_missing_service_stops_the_program_with_its_message_and_status_1() {
        const QString noConversion =
            QStringLiteral("无法建立文件名的编码转换（GB18030），程序无法运行。");
        const QString noLocale = QStringLiteral("无法建立读取数字所需的区域设置，程序无法运行。");
        struct Case {
            const char* what;
            startcheck::Probes probes;
            QString message;
        };
        const Case cases[] = {
            {"names cannot be written to the wire", probesLacking("GB18030", "UTF-8", true),
             noConversion},
            {"names cannot be read from the wire", probesLacking("UTF-8", "GB18030", true),
             noConversion},
            {"numbers cannot be read", probesLacking(nullptr, nullptr, false), noLocale},
            {"both missing: the conversion is named", probesLacking("UTF-8", "GB18030", false),
             noConversion},
        };
        for (const Case& c : cases) {
            RecordedPrompts prompts;
            bool windowMade = false;
            const int status = desktopprogram::start(
                [&](Prompts&) {
                    // Should the start go on, the window closes at once and the program ends.
                    windowMade = true;
                    auto window = std::make_unique<QWidget>();
                    QTimer::singleShot(0, window.get(), &QWidget::close);
                    return window;
                },
                c.probes, prompts);
            QVERIFY2(status == 1, c.what);
            QVERIFY2(!windowMade, c.what);
            QCOMPARE(prompts.messages.size(), 1);
            QCOMPARE(prompts.messages.first().first, c.message);
            QCOMPARE(prompts.messages.first().second, QStringLiteral("提示"));
        }
    }

    void with_every_service_there_the_window_opens_and_the_program_runs_until_it_closes() {
        RecordedPrompts prompts;
        Prompts* windowPrompts = nullptr;
        QPointer<QWidget> shown;
        // Ends the loop with another status should the window never close.
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, [] { QApplication::exit(2); });
        guard.start(10000);
        const int status = desktopprogram::start(
            [&](Prompts& p) {
                windowPrompts = &p;
                auto window = std::make_unique<QWidget>();
                shown = window.get();
                QTimer::singleShot(0, window.get(), [&] {
                    QVERIFY(shown->isVisible());
                    shown->close();
                });
                return window;
            },
            probesLacking(nullptr, nullptr, true), prompts);
        QCOMPARE(status, 0);
        QCOMPARE(windowPrompts, &prompts);
        QVERIFY(prompts.messages.isEmpty());
        QVERIFY(shown.isNull());  // the window went with the program's end
    }

    void the_systems_own_answers_let_the_programs_start() {
        QVERIFY(startcheck::problem().isEmpty());
    }
};

VC_WINDOW_TEST_MAIN(ProgramStartTest)
#include "program_start_test.moc"
