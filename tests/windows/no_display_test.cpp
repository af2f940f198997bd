// Both programs started where no graphical display can be opened say so in one line and end
// with status 1, without a crash; on a display that works (offscreen) they start and stay up.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include "windowtest.h"

namespace {

struct Program {
    const char* name;
    QString path;
};

const Program kPrograms[] = {
    {"vesprad", QStringLiteral(VESPRAD_PATH)},
    {"corvane", QStringLiteral(CORVANE_PATH)},
};

// Nothing from the test's own environment but PATH, plus a home of its own.
QProcessEnvironment bareEnvironment(const QString& home) {
    QProcessEnvironment env;
    env.insert("PATH", qEnvironmentVariable("PATH", "/usr/bin:/bin"));
    env.insert("HOME", home);
    return env;
}

}  // namespace

class NoDisplayTest : public QObject {
    Q_OBJECT

private slots:
    void without_a_display_each_program_says_so_and_ends_with_status_1() {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QTemporaryDir runtime;  // a runtime folder with no Wayland socket in it
        QVERIFY(runtime.isValid());
        struct Case {
            const char* what;
            QList<QPair<QString, QString>> variables;
        };
        // No X server listens on display 97 here: its socket does not exist.
        QVERIFY(!QFile::exists("/tmp/.X11-unix/X97"));
        const Case cases[] = {
            {"no display variable at all", {}},
            {"a DISPLAY with no server behind it", {{"DISPLAY", ":97"}}},
            {"X asked for by name, no server", {{"DISPLAY", ":97"}, {"QT_QPA_PLATFORM", "xcb"}}},
            {"a Wayland session whose compositor is gone",
             {{"WAYLAND_DISPLAY", "wayland-97"},
              {"XDG_RUNTIME_DIR", runtime.path()},
              {"XDG_SESSION_TYPE", "wayland"}}},
        };
        for (const Program& program : kPrograms) {
            for (const Case& c : cases) {
                const QString where = QString("%1, %2").arg(program.name, c.what);
                QProcessEnvironment env = bareEnvironment(home.path());
                for (const auto& [name, value] : c.variables) {
                    env.insert(name, value);
                }
                QProcess process;
                process.setProcessEnvironment(env);
                process.start(program.path, {});
                QVERIFY2(process.waitForFinished(20000), qPrintable(where));
                // A normal exit: no abort, no signal, so no core dump either.
                QCOMPARE(process.exitStatus(), QProcess::NormalExit);
                QVERIFY2(process.exitCode() == 1, qPrintable(where));
                const QString expected =
                    QString(
                        "%1: no graphical display (DISPLAY or WAYLAND_DISPLAY) could be "
                        "opened; start it from a desktop session\n")
                        .arg(program.name);
                QCOMPARE(QString::fromLocal8Bit(process.readAllStandardError()), expected);
                QVERIFY2(process.readAllStandardOutput().isEmpty(), qPrintable(where));
            }
        }
    }

    void a_platform_that_does_not_exist_is_named() {
        QTemporaryDir home;
        QProcessEnvironment env = bareEnvironment(home.path());
        env.insert("QT_QPA_PLATFORM", "nosuchplatform");
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(kPrograms[1].path, {});
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 1);
        QCOMPARE(QString::fromLocal8Bit(process.readAllStandardError()),
                 "corvane: the graphical platform named by QT_QPA_PLATFORM (\"nosuchplatform\") "
                 "is not available; unset QT_QPA_PLATFORM to use the desktop session's display\n");
    }

    void on_a_display_that_opens_both_programs_start_and_stay_up() {
        QTemporaryDir home;
        for (const Program& program : kPrograms) {
            QProcessEnvironment env = bareEnvironment(home.path());
            env.insert("QT_QPA_PLATFORM", "offscreen");
            QProcess process;
            process.setProcessEnvironment(env);
            process.start(program.path, {});
            QVERIFY2(process.waitForStarted(10000), program.name);
            // Still running after a while: it got past its start and waits for its user.
            QVERIFY2(!process.waitForFinished(1500), program.name);
            QVERIFY(!process.readAllStandardError().contains("no graphical display"));
            process.kill();
            QVERIFY(process.waitForFinished(10000));
        }
    }
};

VC_WINDOW_TEST_MAIN(NoDisplayTest)
#include "no_display_test.moc"
