// The programs' start on POSIX systems (X11, Wayland): SIGPIPE, the session bus and a display
// that cannot be opened.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QByteArray>
#include <QList>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <utility>

#include "desktopprogram_system.h"

namespace desktopprogram::systemstart {
namespace {

// Qt picks its platform (X, Wayland, ...) inside QApplication's constructor, and when it can
// open none it ends the program with a fatal message that blames the installation and dumps
// core. While the application is being made, Qt's messages are therefore held: that fatal becomes
// one plain line and exit status 1; any other message is passed on unchanged once the
// application exists (or just before another fatal message).
//
// Watching Qt's own verdict, rather than checking DISPLAY and WAYLAND_DISPLAY beforehand, keeps
// every way Qt has of finding a display (a list of platforms, the session type, a fallback from
// Wayland to X) and every way one can fail (no server at that address, access refused).
class StartMessages {
public:
    explicit StartMessages(const char* argv0) {
        const char* slash = argv0 != nullptr ? std::strrchr(argv0, '/') : nullptr;
        program_ = slash != nullptr ? QByteArray(slash + 1) : QByteArray(argv0);
        instance_ = this;
        previous_ = qInstallMessageHandler(&StartMessages::handle);
    }
    ~StartMessages() {
        qInstallMessageHandler(previous_);
        instance_ = nullptr;
        passOn();
    }
    StartMessages(const StartMessages&) = delete;
    StartMessages& operator=(const StartMessages&) = delete;

private:
    struct Held {
        QtMsgType type;
        QByteArray file, function, category;
        int line;
        QString text;
    };

    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        StartMessages& self = *instance_;
        if (type == QtFatalMsg && text.contains(QLatin1String("platform plugin"))) {
            const QByteArray line = self.program_ + ": " + self.reason() + '\n';
            (void)!::write(STDERR_FILENO, line.constData(), static_cast<size_t>(line.size()));
            ::_exit(1);
        }
        self.held_.append(
            {type, context.file, context.function, context.category, context.line, text});
        if (type == QtFatalMsg) {
            self.passOn();  // the previous handler ends the program as it always did
        }
    }

    QByteArray reason() const {
        const QByteArray asked = qgetenv("QT_QPA_PLATFORM");
        const bool notFound = std::any_of(held_.cbegin(), held_.cend(), [](const Held& held) {
            return held.text.contains(QLatin1String("Could not find the Qt platform plugin"));
        });
        if (notFound && !asked.isEmpty()) {
            return "the graphical platform named by QT_QPA_PLATFORM (\"" + asked +
                   "\") is not available; unset QT_QPA_PLATFORM to use the desktop session's "
                   "display";
        }
        return "no graphical display (DISPLAY or WAYLAND_DISPLAY) could be opened; start it "
               "from a desktop session";
    }

    void passOn() {
        const QList<Held> held = std::exchange(held_, {});
        for (const Held& message : held) {
            const QMessageLogContext context(message.file.constData(), message.line,
                                             message.function.constData(),
                                             message.category.constData());
            previous_(message.type, context, message.text);
        }
    }

    static inline StartMessages* instance_ = nullptr;
    QtMessageHandler previous_ = nullptr;
    QByteArray program_;
    QList<Held> held_;
};

// On X and on Wayland, Qt's bridge to screen readers looks for them on the session bus as soon
// as a window changes. Where no session bus runs, the D-Bus library would start one for it
// (dbus-launch --autolaunch), and that bus outlives the program. A screen reader is reached only
// through a running session bus, so where there is none the library is told so and starts
// nothing; a session bus named in the environment, or the user's bus in the runtime folder, is
// used as before. Discovery needs the system bus only.
void startNoSessionBus() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        return;
    }
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (!runtime.isEmpty() && ::stat((runtime + "/bus").constData(), &st) == 0 &&
        S_ISSOCK(st.st_mode)) {
        return;
    }
    // An address of no transport: the library refuses it without starting anything.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}

}  // namespace

void prepareProcess() {
    // A peer that goes away while bytes are on their way to it must not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    startNoSessionBus();
}

std::unique_ptr<QApplication> makeApplication(int& argc, char** argv) {
    auto startMessages = std::make_unique<StartMessages>(argc > 0 ? argv[0] : "program");
    auto app = std::make_unique<QApplication>(argc, argv);
    startMessages.reset();
    return app;
}

}  // namespace desktopprogram::systemstart
