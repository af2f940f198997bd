// The file being received on POSIX systems: the toolkit's QSaveFile, which on Linux writes to an
// unnamed file in the target's folder (O_TMPFILE) that gets a name only when it is complete, so
// that nothing is left behind even when the program is killed.
#include <QSaveFile>

#include "outputfile_system.h"

namespace outputfilesystem {

struct Pending {
    QSaveFile file;
};

void PendingDeleter::operator()(Pending* pending) const {
    if (pending->file.isOpen()) {
        pending->file.cancelWriting();
        pending->file.commit();  // with writing cancelled this only removes the temporary file
    }
    delete pending;
}

PendingFile create(const QString& target) {
    PendingFile pending(new Pending);
    pending->file.setFileName(target);
    // Unbuffered: the block of OutputFile is the only buffer, so every write of it reaches the
    // system and its result is seen. (With the toolkit's own buffer, a write that fails while
    // that buffer is flushed at the commit would go unnoticed and the commit would succeed.)
    if (!pending->file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return nullptr;
    }
    return pending;
}

bool write(Pending& file, const char* bytes, std::int64_t size) {
    return file.file.write(bytes, size) == size;
}

bool commit(Pending& file) {
    return file.file.isOpen() && file.file.commit();
}

}  // namespace outputfilesystem
