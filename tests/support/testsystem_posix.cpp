/*
 * Prepares a POSIX test process and makes the special paths and the file-size limit that the tests
 * use. The file-size limit lowers only the soft RLIMIT_FSIZE and ignores SIGXFSZ, and both are put
 * back when the object goes.
 */
#include <sys/resource.h>
#include <sys/stat.h>

#include <QDir>
#include <csignal>
#include <cstdlib>

#include "testsystem.h"

namespace testsystem {

// The zero last argument to setenv keeps a QT_QPA_PLATFORM that is already set.
void prepareProcess() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // With SIGPIPE ignored, a write to a closed socket fails with EPIPE instead of ending the test
    // program.
    std::signal(SIGPIPE, SIG_IGN);
}

SpecialFiles::SpecialFiles(const QString& folder) {
    const QString fifo = QDir(folder).filePath("pipe");
    // If mkfifo fails, for example because "pipe" already exists in the folder, the pipe is left
    // out and only the folder and the device are listed.
    if (::mkfifo(fifo.toLocal8Bit().constData(), 0600) == 0) {
        paths_ << fifo;
    }
    paths_ << folder << QStringLiteral("/dev/zero");
}

SpecialFiles::~SpecialFiles() = default;

struct FileSizeLimit::Saved {
    rlimit limit{};
    void (*handler)(int) = nullptr;
};

bool FileSizeLimit::available() {
    return true;
}

FileSizeLimit::FileSizeLimit(std::int64_t bytes) : saved_(std::make_unique<Saved>()) {
    // Ignoring SIGXFSZ makes a write past the limit fail with EFBIG instead of killing the
    // process; the old handler is kept for the destructor.
    saved_->handler = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &saved_->limit);
    rlimit limit = saved_->limit;
    // Only the soft limit changes; a value above the hard limit makes setrlimit fail, which ok()
    // then reports as false.
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    ok_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

// The limit is lifted before the handler returns, so no write can raise SIGXFSZ while the old
// handler is already back.
FileSizeLimit::~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_->limit);
    std::signal(SIGXFSZ, saved_->handler);
}

}  // namespace testsystem
