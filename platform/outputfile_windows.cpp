// The file being received on Windows. The bytes go to a temporary file of a short name of its
// own in the target's folder ("~" and eight hexadecimal digits, ".tmp"), so that a target name of
// the full 255 characters still leaves room for it. Right after it is made, the file is marked
// for deletion: should the program end any way at all before the commit, even killed, the system
// removes it when its handle closes. The commit puts the bytes on the disk, lifts the mark,
// closes the file and moves it over the target in one step (MoveFileExW), so that the target is
// either the old file or the complete new one.
//
// What differs from Linux, where the temporary file has no name until it is complete: while
// the transfer runs, the temporary file is listed in its folder (and cannot be opened by others);
// and between lifting the mark and the move a program killed leaves it behind, under its own name
// and never under the target's.
#include <windows.h>

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <string>

#include "outputfile_system.h"
#include "widepath.h"

namespace outputfilesystem {

struct Pending {
    HANDLE file = INVALID_HANDLE_VALUE;
    std::wstring path;  // of the temporary file
    std::wstring target;
    bool deletedOnClose = false;
};

namespace {

bool markForDeletion(HANDLE file, bool deleted) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = deleted ? TRUE : FALSE;
    return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                        sizeof disposition) != 0;
}

// Closes the temporary file and makes sure it is gone.
void removeTemporary(Pending& pending) {
    if (pending.file != INVALID_HANDLE_VALUE) {
        ::CloseHandle(pending.file);
        pending.file = INVALID_HANDLE_VALUE;
        if (pending.deletedOnClose) {
            return;
        }
    }
    ::DeleteFileW(pending.path.c_str());
}

}  // namespace

void PendingDeleter::operator()(Pending* pending) const {
    if (pending->file != INVALID_HANDLE_VALUE) {
        removeTemporary(*pending);
    }
    delete pending;
}

PendingFile create(const QString& target) {
    const QFileInfo info(target);
    PendingFile pending(new Pending);
    pending->target = widePath(info.absoluteFilePath());
    // A name already taken (by a transfer of another receiver into the same folder) is passed
    // over for another; anything else ends the attempt.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = QStringLiteral("~%1.tmp").arg(QRandomGenerator::global()->generate(),
                                                           8, 16, QLatin1Char('0'));
        pending->path = widePath(info.absoluteDir().absoluteFilePath(name));
        // No sharing: nobody else opens the file while it is written. Without inheritance the
        // handle goes to no child process.
        pending->file = ::CreateFileW(pending->path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (pending->file != INVALID_HANDLE_VALUE) {
            pending->deletedOnClose = markForDeletion(pending->file, true);
            return pending;
        }
        if (::GetLastError() != ERROR_FILE_EXISTS) {
            break;
        }
    }
    return nullptr;
}

bool write(Pending& file, const char* bytes, std::int64_t size) {
    while (size > 0) {
        const auto part = static_cast<DWORD>(std::min<std::int64_t>(size, 1 << 30));
        DWORD written = 0;
        if (!::WriteFile(file.file, bytes, part, &written, nullptr) || written == 0) {
            return false;
        }
        bytes += written;
        size -= written;
    }
    return true;
}

bool commit(Pending& file) {
    if (file.file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool written = ::FlushFileBuffers(file.file) != 0 &&
                         (!file.deletedOnClose || markForDeletion(file.file, false));
    if (!written) {
        removeTemporary(file);
        return false;
    }
    file.deletedOnClose = false;
    ::CloseHandle(file.file);
    file.file = INVALID_HANDLE_VALUE;
    if (!::MoveFileExW(file.path.c_str(), file.target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ::DeleteFileW(file.path.c_str());
        return false;
    }
    return true;
}

}  // namespace outputfilesystem
