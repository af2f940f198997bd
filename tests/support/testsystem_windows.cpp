/*
 * Prepares a Windows test process and makes the special paths the tests use: a named pipe owned by
 * the object, the folder, and the NUL device in two spellings. The file-size limit does nothing
 * here, and available() reports it as missing.
 */
#include <windows.h>

#include <QCoreApplication>
#include <QtGlobal>

#include "testsystem.h"

namespace testsystem {

void prepareProcess() {
    // Windows has no SIGPIPE: a send to a peer that left fails with an error.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
}

SpecialFiles::SpecialFiles(const QString& folder) {
    // The process id in the pipe name keeps test programs that run at the same time from sharing a
    // pipe.
    const QString pipe = QStringLiteral("\\\\.\\pipe\\vesprad-corvane-test-%1")
                             .arg(QCoreApplication::applicationPid());
    const HANDLE server =
        ::CreateNamedPipeW(reinterpret_cast<const wchar_t*>(pipe.utf16()), PIPE_ACCESS_DUPLEX,
                           PIPE_TYPE_BYTE, PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
    // When creation fails, pipe_ stays -1, the pipe is left out of paths_, and the destructor
    // closes nothing.
    if (server != INVALID_HANDLE_VALUE) {
        pipe_ = reinterpret_cast<std::intptr_t>(server);
        paths_ << pipe;
    }
    paths_ << folder << QStringLiteral("NUL") << QStringLiteral("\\\\.\\NUL");
}

// Closing the only server handle removes the pipe name, so the path exists only while the object
// does.
SpecialFiles::~SpecialFiles() {
    if (pipe_ != -1) {
        ::CloseHandle(reinterpret_cast<HANDLE>(pipe_));
    }
}

struct FileSizeLimit::Saved {};

bool FileSizeLimit::available() {
    return false;
}

FileSizeLimit::FileSizeLimit(std::int64_t) {}

FileSizeLimit::~FileSizeLimit() = default;

}  // namespace testsystem
