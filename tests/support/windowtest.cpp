/*
 * Delivers the window tests' input through Qt's test functions. Clicks and keys go to the window's
 * handle, and text goes as key clicks or as input method commits. whileModal polls with a timer
 * for a new modal window and runs the body inside the modal loop that `open` starts.
 */
#include "windowtest.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "desktoplook.h"
#include "testsystem.h"
#include "testutil.h"

namespace windowtest {

void prepareApplication() {
    testsystem::prepareProcess();
}

void applyLook(QApplication& app) {
    desktoplook::apply(app);
}

void click(QWidget* control) {
    QWidget* window = control->window();
    // The centre is mapped into window coordinates because the click goes to the window handle,
    // which lets a modal window in front take it.
    const QPoint centre = control->mapTo(window, control->rect().center());
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, centre);
}

void key(QWidget* anyControlOfTheWindow, int key, int modifiers) {
    QTest::keyClick(anyControlOfTheWindow->window()->windowHandle(), static_cast<Qt::Key>(key),
                    Qt::KeyboardModifiers(modifiers));
}

void type(QWidget* box, const QString& text) {
    for (const QChar c : text) {
        // The range 33 to 126 leaves out the space and control characters, which go as commits
        // like any non-ASCII character; 'a' (97) is a key click.
        if (c.unicode() > 32 && c.unicode() < 127) {
            QTest::keyClick(box, c.toLatin1());
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(c);
            QApplication::sendEvent(box, &commit);
        }
    }
}

void paste(QLineEdit* box, const QString& text) {
    QGuiApplication::clipboard()->setText(text);
    // The box takes the focus first, so the Ctrl+V it receives pastes into it.
    box->setFocus();
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
}

bool whileModal(const std::function<void()>& open,
                const std::function<void(QWidget* modal)>& body) {
    // A modal window that is already active is ignored, so only one that `open` brings up counts.
    QWidget* before = QApplication::activeModalWidget();
    bool opened = false;
    int polls = 0;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == before) {
            // At 10 ms per poll, 500 polls give about five seconds before the timer stops itself
            // with `opened` still false.
            if (++polls > 500) {
                poll.stop();
            }
            return;
        }
        // The poll stops before the body runs, so a body that runs events cannot enter this
        // handler again.
        poll.stop();
        opened = true;
        // The guard covers a body that closes or deletes the modal window; the window is closed
        // only when it still exists and is visible.
        QPointer<QWidget> guard(modal);
        body(modal);
        if (guard && guard->isVisible()) {
            guard->close();
        }
    });
    poll.start();
    open();
    // `open` returns once the modal window has closed; when none opened, wait out the poll.
    testutil::waitUntil([&] { return opened || !poll.isActive(); }, 6000);
    // This also stops the timer when waitUntil ran out its 6000 ms.
    poll.stop();
    return opened;
}

bool whileModal(QWidget* opener, const std::function<void(QWidget* modal)>& body) {
    return whileModal([opener] { click(opener); }, body);
}

bool showAndActivate(QWidget* window) {
    window->show();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window, 5000);
}

QString focusName(QWidget* window) {
    QWidget* focus = window->focusWidget();
    return focus ? focus->objectName() : QString();
}

}  // namespace windowtest
