#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QMimeData;
class QWidget;

// What a window does with things dragged onto it from other programs.
namespace filedrop {

// The path of the one local regular file that a drag carries, or nothing: several URLs, a
// folder, a file that does not exist and a URL that is not a local file are refused.
std::optional<QString> singleLocalFile(const QMimeData& data);

// Every drop anywhere on `window`, its edit boxes included, obeys one rule: a drag that carries
// one local regular file may be dropped, and `onFile` gets its path; anything else (several
// files, a folder, another URL, plain text) is refused at once, so the cursor shows that it
// cannot be dropped, and nothing changes. While another modal window is open, nothing is taken.
// The file is only read, never moved: the drop is a copy
// or a link, never a move, which would let the program it came from delete it.
void takeOneFile(QWidget* window, std::function<void(const QString& path)> onFile);

// `window` and all its controls take no drops; an edit box does not take dragged text either.
void refuseDrops(QWidget* window);

}  // namespace filedrop
