#include "filedrop.h"

#include <QApplication>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <utility>

namespace filedrop {

namespace {

// The action a drop of `event` is taken with: a copy or a link, whichever the source offers.
std::optional<Qt::DropAction> harmlessAction(const QDropEvent& event) {
    if (event.possibleActions() & Qt::CopyAction) {
        return Qt::CopyAction;
    }
    if (event.possibleActions() & Qt::LinkAction) {
        return Qt::LinkAction;
    }
    return std::nullopt;
}

// Watches the window's drag events and applies the rule; the window is the only target, since
// its controls take no drops of their own.
class OneFileTarget : public QObject {
public:
    OneFileTarget(QWidget* window, std::function<void(const QString&)> onFile)
        : QObject(window), onFile_(std::move(onFile)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::DragEnter:
            case QEvent::DragMove: {
                auto* drag = static_cast<QDragMoveEvent*>(event);
                decide(*drag);
                return true;
            }
            case QEvent::Drop: {
                auto* drop = static_cast<QDropEvent*>(event);
                // Checked again: the file may have gone while it was dragged.
                const std::optional<QString> path = decide(*drop);
                if (path) {
                    onFile_(*path);
                }
                return true;
            }
            default:
                return QObject::eventFilter(watched, event);
        }
    }

private:
    std::optional<QString> decide(QDropEvent& event) {
        // A modal window (the port window, a message box) takes the user's input meanwhile.
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal != parent()) {
            event.ignore();
            return std::nullopt;
        }
        const std::optional<Qt::DropAction> action = harmlessAction(event);
        const std::optional<QString> path =
            event.mimeData() ? singleLocalFile(*event.mimeData()) : std::nullopt;
        if (!action || !path) {
            event.ignore();
            return std::nullopt;
        }
        event.setDropAction(*action);
        event.accept();
        return path;
    }

    std::function<void(const QString&)> onFile_;
};

}  // namespace

std::optional<QString> singleLocalFile(const QMimeData& data) {
    const QList<QUrl> urls = data.urls();
    if (urls.size() != 1 || !urls.front().isLocalFile()) {
        return std::nullopt;
    }
    const QString path = urls.front().toLocalFile();
    if (!QFileInfo(path).isFile()) {
        return std::nullopt;
    }
    return path;
}

void takeOneFile(QWidget* window, std::function<void(const QString& path)> onFile) {
    refuseDrops(window);
    window->setAcceptDrops(true);
    window->installEventFilter(new OneFileTarget(window, std::move(onFile)));
}

void refuseDrops(QWidget* window) {
    window->setAcceptDrops(false);
    // A control that takes no drops passes the drag to its window.
    for (QWidget* control : window->findChildren<QWidget*>()) {
        control->setAcceptDrops(false);
    }
}

}  // namespace filedrop
