// What a screen reader hears in each window, and what the windows do with things dragged onto
// them from other programs.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWindow>
#include <functional>

#include "allwindows.h"
#include "sender/senderengine.h"
#include "testutil.h"
#include "windowtest.h"

namespace {

// Copy, move and link together are offered by default, so a window that takes a drop shows by its
// chosen action which of the three it picks.
constexpr Qt::DropActions kFileManagerActions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

// Keeps each stage's answer apart, so a test can tell a refusal at the enter from a refusal at the
// drop.
struct DragOutcome {
    bool entered = false;  // the drag-enter was accepted: the cursor shows that it may drop
    // Read back from the enter event after the window handled it; the Vesprad test requires
    // Qt::CopyAction here even though move is also offered.
    Qt::DropAction enterAction = Qt::IgnoreAction;
    bool dropped = false;  // the drop was accepted
};

// Drags `data` onto `window` at `at` (in the window's coordinates) and lets go, through the
// window system's handling of a drag, which picks the control under the cursor as a real drag
// does. With `dropAnyway`, the drop is delivered even when the enter was refused, to show that
// it changes nothing.
DragOutcome dragAndDrop(QWidget* window, QPoint at, const QMimeData& data,
                        Qt::DropActions actions = kFileManagerActions, bool dropAnyway = false) {
    // The event goes to the native window rather than the widget, so the window must already be
    // shown; init shows all three before any test runs.
    QWindow* handle = window->windowHandle();
    DragOutcome outcome;
    QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &enter);
    outcome.entered = enter.isAccepted();
    outcome.enterAction = enter.dropAction();
    // With a refused enter and no dropAnyway, no move or drop is sent and `dropped` stays false.
    if (!outcome.entered && !dropAnyway) {
        return outcome;
    }
    // A move comes between the enter and the drop, in the same order a real drag delivers them,
    // all at the same point.
    QDragMoveEvent move(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    QDropEvent drop(QPointF(at), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &drop);
    // Read after delivery, so it reflects whichever control the window system routed the drop to
    // under `at`.
    outcome.dropped = drop.isAccepted();
    return outcome;
}

// What a file manager drags: the URLs, and the same as plain text, which an edit box would take.
std::unique_ptr<QMimeData> urls(const QList<QUrl>& list) {
    auto data = std::make_unique<QMimeData>();
    data->setUrls(list);
    QStringList lines;
    for (const QUrl& url : list) {
        lines << url.toString();
    }
    // With an empty list no text is set either, so the "no URL at all" case carries neither URLs
    // nor text.
    if (!lines.isEmpty()) {
        data->setText(lines.join('\n'));
    }
    return data;
}

QPoint centreOf(QWidget* control) {
    // The geometry is in the parent's coordinates, so this equals a point in the window only for a
    // control whose parent is the window itself.
    return control->geometry().center();
}

// The text of every edit box of a window, to show that a refused drop changed none.
QStringList boxTexts(QWidget* window) {
    QStringList texts;
    for (const QLineEdit* box : window->findChildren<QLineEdit*>()) {
        // The object name goes before each text, so a mismatch shows which box changed; the order
        // is the same on every call, so two lists can be compared directly.
        texts << box->objectName() + "=" + box->text();
    }
    return texts;
}

}  // namespace

class WindowAccessTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test: all three windows are shown and active, and two small files are
    // written afresh; the first file's name has non-ASCII characters and a space.
    void init() {
        windows.openWindows();
        QVERIFY(windowtest::showAndActivate(windows.vesprad.get()));
        QVERIFY(windowtest::showAndActivate(windows.corvane.get()));
        QVERIFY(windowtest::showAndActivate(windows.portWindow.get()));
        // Checked before filePath is used, since the files are written into this folder.
        QVERIFY(dir.isValid());
        file = dir.filePath("要发送的 文件.bin");
        testutil::writeFile(file, "abc");
        other = dir.filePath("other.bin");
        testutil::writeFile(other, "def");
    }
    // Closing after each test means the next init opens fresh windows with default contents.
    void cleanup() { windows.closeWindows(); }

    void controls_are_heard_by_name_and_boxes_by_their_captions() {
        struct Row {
            QString window;
            QString control;
            QString name;
            QAccessible::Role role;
            QString caption;  // the label that labels it, or empty
        };
        using R = QAccessible::Role;
        // An empty caption means the control must carry no label relation at all; a non-empty one
        // names the QLabel that must label it.
        const Row rows[] = {
            {"Vesprad", "编辑框路径", "文件路径", R::EditableText, "透明标签文件路径"},
            {"Vesprad", "编辑框客户", "接收客户", R::EditableText, "透明标签客户"},
            {"Vesprad", "编辑框大小", "文件大小", R::EditableText, "透明标签文件大小"},
            {"Vesprad", "进度条1", "发送进度", R::ProgressBar, ""},
            {"Vesprad", "按钮浏览", "浏览", R::Button, ""},
            {"Vesprad", "按钮发送", "发送", R::Button, ""},
            {"Vesprad", "按钮设置端口", "设置端口", R::Button, ""},
            {"PortWindow", "编辑框port", "端口", R::EditableText, ""},
            {"PortWindow", "按钮设置", "设置", R::Button, ""},
            {"Corvane", "编辑框IP", "服务端IP", R::EditableText, "透明标签IP"},
            {"Corvane", "编辑框端口", "端口", R::EditableText, "透明标签端口"},
            {"Corvane", "编辑框文件名", "文件名", R::EditableText, "透明标签文件名"},
            {"Corvane", "编辑框文件大小", "文件大小", R::EditableText, "透明标签文件大小"},
            {"Corvane", "进度条1", "接收进度", R::ProgressBar, ""},
            {"Corvane", "按钮连接", "连接", R::Button, ""},
            {"Corvane", "按钮断开", "断开", R::Button, ""},
        };
        for (const Row& row : rows) {
            const QString where = row.window + "/" + row.control;
            QWidget* control = windows.window(row.window)->findChild<QWidget*>(row.control);
            QVERIFY2(control, qPrintable(where));
            QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(control);
            // A null or invalid interface stops the row before text() or role() is called on it.
            QVERIFY2(heard && heard->isValid(), qPrintable(where));
            QCOMPARE(heard->text(QAccessible::Name), row.name);
            QCOMPARE(heard->role(), row.role);

            // Each entry pairs the related interface with its relation flags; only the interface
            // (`first`) is checked.
            const auto labels = heard->relations(QAccessible::Label);
            if (row.caption.isEmpty()) {
                QVERIFY2(labels.isEmpty(), qPrintable(where));
                continue;
            }
            auto* label = windows.window(row.window)->findChild<QLabel*>(row.caption);
            QVERIFY2(label, qPrintable(where));
            // Exactly one label: a second caption pointing at the same control would fail here.
            QCOMPARE(labels.size(), 1);
            QCOMPARE(labels.front().first->object(), label);
            // Also checks the label's buddy, so the heard relation is tied to the widget link as
            // well as to the accessibility answer.
            QCOMPARE(label->buddy(), control);
            // And from the caption's side: it labels the box.
            const auto labelled =
                QAccessible::queryAccessibleInterface(label)->relations(QAccessible::Labelled);
            // The same pair seen from the label: it must label this control and no other.
            QCOMPARE(labelled.size(), 1);
            QCOMPARE(labelled.front().first->object(), control);
        }
    }

    void a_file_dropped_anywhere_on_vesprad_fills_the_path_box_and_sends_nothing() {
        vesprad::MainWindow& w = *windows.vesprad;
        // The points cover the background, all three edit boxes, a button, a label and the
        // progress bar; a drop at any of them must land in the path box alone.
        const QPoint places[] = {
            {2, 2},  // the window's own background
            centreOf(w.编辑框路径),
            centreOf(w.编辑框客户),
            centreOf(w.编辑框大小),
            centreOf(w.按钮发送),
            centreOf(w.透明标签单位),
            centreOf(w.进度条1),
        };
        const auto data = urls({QUrl::fromLocalFile(file)});
        // The three boxes are reset before every drop, so a drop that wrote into the wrong box, or
        // into two, shows up.
        for (const QPoint at : places) {
            w.编辑框路径->setText("before");
            w.编辑框客户->setText("client");
            w.编辑框大小->setText("size");
            const DragOutcome outcome = dragAndDrop(&w, at, *data);
            QVERIFY2(outcome.entered, qPrintable(QString("at %1,%2").arg(at.x()).arg(at.y())));
            // Never a move: the file manager must not delete what was dropped.
            QCOMPARE(outcome.enterAction, Qt::CopyAction);
            QVERIFY(outcome.dropped);
            QCOMPARE(w.编辑框路径->text(), file);
            QCOMPARE(w.编辑框客户->text(), "client");
            QCOMPARE(w.编辑框大小->text(), "size");
        }
        // A source that offers only a link is taken too; one that offers only a move is not.
        w.编辑框路径->setText("before");
        // With only a link offered the drop is still taken.
        QVERIFY(dragAndDrop(&w, {2, 2}, *data, Qt::LinkAction).dropped);
        QCOMPARE(w.编辑框路径->text(), file);
        w.编辑框路径->setText("before");
        // With only a move offered, dropAnyway delivers the drop despite the refused enter, and
        // the path must stay "before".
        QVERIFY(!dragAndDrop(&w, {2, 2}, *data, Qt::MoveAction, true).dropped);
        QCOMPARE(w.编辑框路径->text(), "before");

        // While the port window is open, Vesprad takes nothing, as it takes no clicks.
        w.编辑框路径->setText("before");
        // whileModal is given the button that opens the port window, and the drag runs inside its
        // callback, while the dialog is up.
        QVERIFY(windowtest::whileModal(w.按钮设置端口, [&](QWidget*) {
            QVERIFY(!dragAndDrop(&w, {2, 2}, *data, kFileManagerActions, true).dropped);
        }));
        QCOMPARE(w.编辑框路径->text(), "before");

        // Taking a file only fills the path box: no prompt was shown, no source file was opened
        // and no progress tooltip was set.
        QVERIFY(windows.prompts.messages.empty());
        QVERIFY(!w.engine().state().sourceFile.isOpen());
        QVERIFY(w.进度条1->toolTip().isEmpty());
    }

    void vesprad_refuses_anything_but_one_local_file_and_changes_nothing() {
        vesprad::MainWindow& w = *windows.vesprad;
        // The folder is made here, and only for the "a folder" case below.
        QVERIFY(QDir(dir.path()).mkdir("folder"));
        auto text = std::make_unique<QMimeData>();
        // Text that looks like a local file URL but carries no URL list, so a window reading URLs
        // finds none.
        text->setText("file://" + file);
        struct Case {
            const char* what;
            std::unique_ptr<QMimeData> data;
        };
        Case cases[] = {
            {"two files", urls({QUrl::fromLocalFile(file), QUrl::fromLocalFile(other)})},
            {"a folder", urls({QUrl::fromLocalFile(dir.filePath("folder"))})},
            {"a file that does not exist", urls({QUrl::fromLocalFile(dir.filePath("gone"))})},
            {"a web address", urls({QUrl("https://example.org/file.bin")})},
            {"a remote file", urls({QUrl("sftp://host/home/user/file.bin")})},
            {"no URL at all", urls({})},
            {"plain text", std::move(text)},
        };
        const QPoint places[] = {{2, 2}, centreOf(w.编辑框路径), centreOf(w.编辑框大小)};
        w.编辑框路径->setText("before");
        w.编辑框大小->setText("size");
        // Taken once before the loop; every refused drop in every case and at every point is
        // compared with it.
        const QStringList before = boxTexts(&w);
        for (const Case& c : cases) {
            for (const QPoint at : places) {
                // dropAnyway is true, so the drop is delivered even after a refused enter and must
                // also be refused.
                const DragOutcome outcome = dragAndDrop(&w, at, *c.data, kFileManagerActions, true);
                const QString where = QString("%1 at %2,%3").arg(c.what).arg(at.x()).arg(at.y());
                QVERIFY2(!outcome.entered, qPrintable(where));
                QVERIFY2(!outcome.dropped, qPrintable(where));
                QCOMPARE(boxTexts(&w), before);
            }
        }
        QVERIFY(windows.prompts.messages.empty());
    }

    void corvane_and_the_port_window_take_no_drops() {
        const auto file_ = urls({QUrl::fromLocalFile(file)});
        auto text = std::make_unique<QMimeData>();
        // Digits a port box would accept if the window let the text through.
        text->setText("12345");
        for (const QString which : {"Corvane", "PortWindow"}) {
            QWidget* window = windows.window(which);
            // The background first, then each box's centre, with each box set to "kept" so any
            // write is visible.
            QList<QPoint> places{{2, 2}};
            for (QLineEdit* box : window->findChildren<QLineEdit*>()) {
                box->setText("kept");
                places << centreOf(box);
            }
            const QStringList before = boxTexts(window);
            for (const QPoint at : places) {
                for (const QMimeData* data : {file_.get(), text.get()}) {
                    // dropAnyway is left false, so after a refused enter no drop is sent and
                    // `dropped` is false without the window being asked.
                    const DragOutcome outcome = dragAndDrop(window, at, *data);
                    const QString where = QString("%1 at %2,%3").arg(which).arg(at.x()).arg(at.y());
                    QVERIFY2(!outcome.entered, qPrintable(where));
                    QVERIFY2(!outcome.dropped, qPrintable(where));
                    QCOMPARE(boxTexts(window), before);
                }
            }
        }
    }

private:
    // Opened in init and closed in cleanup, so each test gets new windows.
    windowtest::AllWindows windows;
    // Created with the test object, before any init runs, and holds both written files.
    QTemporaryDir dir;
    // Both paths are set in init and rewritten before each test.
    QString file;
    QString other;
};

VC_WINDOW_TEST_MAIN(WindowAccessTest)
#include "window_access_test.moc"
