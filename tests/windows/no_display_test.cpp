// Both programs started where no graphical display can be opened say so in one line and end
// with status 1, without a crash; on a display that works (offscreen) they start and stay up.
// Started without a session bus, they start none.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "testutil.h"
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

// An X server of the test's own, on a display that the server picks among the free ones.
class XServer {
public:
    ~XServer() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(5000)) {
                process_.kill();
                process_.waitForFinished(5000);
            }
        }
    }

    // The display (":n"), or empty when Xvfb is missing or did not start within ten seconds.
    QString start() {
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        int fds[2];
        if (xvfb.isEmpty() || ::pipe2(fds, O_CLOEXEC) != 0) {
            return {};
        }
        // The server writes the display's number to the pipe once it takes connections.
        const int writeEnd = fds[1];
        process_.setChildProcessModifier([writeEnd] { ::fcntl(writeEnd, F_SETFD, 0); });
        process_.start(xvfb, {"-displayfd", QString::number(writeEnd), "-nolisten", "tcp"});
        ::close(writeEnd);
        QByteArray number;
        pollfd readable{fds[0], POLLIN, 0};
        while (!number.endsWith('\n') && ::poll(&readable, 1, 10000) == 1) {
            char c = 0;
            if (::read(fds[0], &c, 1) != 1) {
                break;
            }
            number += c;
        }
        ::close(fds[0]);
        return number.endsWith('\n') ? ':' + QString::fromLatin1(number.trimmed()) : QString();
    }

    qint64 pid() const { return process_.processId(); }

private:
    QProcess process_;
};

// The processes whose parent is this one, other than `known` ones: what a program that has
// ended left behind, since this process takes in the orphans of its descendants.
QStringList strayChildren(const QList<qint64>& known) {
    QStringList found;
    const QByteArray me = QByteArray::number(::getpid());
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid || known.contains(pid)) {
            continue;
        }
        QFile status("/proc/" + entry + "/status");
        if (!status.open(QIODevice::ReadOnly) ||
            !status.readAll().contains("\nPPid:\t" + me + '\n')) {
            continue;
        }
        QFile comm("/proc/" + entry + "/comm");
        found << (comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll().trimmed())
                                                 : entry);
        // Ours to end: it outlived the program that started it.
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        ::waitpid(static_cast<pid_t>(pid), nullptr, 0);
    }
    return found;
}

// Starts each program with no session bus (none named, no runtime folder) on the platform that
// `variables` choose, leaves it running for three seconds and ends it. It must neither call
// dbus-launch (a folder of the test's own, first in PATH, has one that notes each call) nor
// leave any process behind (a dbus-daemon that dbus-launch started from elsewhere).
void checkNoSessionBusStarted(const QList<QPair<QString, QString>>& variables,
                              const QList<qint64>& known) {
    QTemporaryDir home;
    QTemporaryDir tools;
    QVERIFY(home.isValid() && tools.isValid());
    const QString calls = tools.filePath("dbus-launch-calls");
    QFile fake(tools.filePath("dbus-launch"));
    QVERIFY(fake.open(QIODevice::WriteOnly));
    fake.write("#!/bin/sh\necho \"$*\" >> '" + calls.toLocal8Bit() + "'\nexit 1\n");
    fake.close();
    QVERIFY(fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Every orphan of the programs' descendants comes to this process.
    QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    for (const Program& program : kPrograms) {
        QProcessEnvironment env = bareEnvironment(home.path());
        env.insert("PATH", tools.path() + ':' + env.value("PATH"));
        for (const auto& [name, value] : variables) {
            env.insert(name, value);
        }
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(program.path, {});
        QVERIFY2(process.waitForStarted(10000), program.name);
        QVERIFY2(!process.waitForFinished(3000), program.name);
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            QVERIFY(process.waitForFinished(10000));
        }
        QVERIFY2(!QFile::exists(calls),
                 qPrintable(QString("%1 ran dbus-launch %2")
                                .arg(program.name,
                                     QString::fromLocal8Bit(testutil::readFile(calls).trimmed()))));
        const QStringList left = strayChildren(known);
        QVERIFY2(left.isEmpty(),
                 qPrintable(QString("%1 left %2 behind").arg(program.name, left.join(", "))));
    }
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

    void started_without_a_session_bus_offscreen_neither_program_starts_one() {
        checkNoSessionBusStarted({{"QT_QPA_PLATFORM", "offscreen"}}, {});
    }

    // On X the toolkit's bridge to screen readers asks for the session bus.
    void started_without_a_session_bus_on_x_neither_program_starts_one() {
        XServer server;
        const QString display = server.start();
        if (display.isEmpty()) {
            QSKIP("no X server of the test's own: Xvfb is not installed or did not start");
        }
        checkNoSessionBusStarted({{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", display}},
                                 {server.pid()});
    }
};

VC_WINDOW_TEST_MAIN(NoDisplayTest)
#include "no_display_test.moc"
