// The file being sent on POSIX systems: a descriptor, pread and fstat.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "sourcefile_system.h"

namespace sourcefilesystem {

Handle openForReading(const QString& path) {
    const QByteArray native = path.toLocal8Bit();
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return kNone;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return kNone;
    }
    // O_NONBLOCK only kept the open itself from hanging on a special file; regular files ignore it.
    return fd;
}

std::int64_t length(Handle file) {
    struct stat st {};
    if (::fstat(static_cast<int>(file), &st) != 0) {
        return -1;
    }
    return static_cast<std::int64_t>(st.st_size);
}

std::int64_t readAt(Handle file, char* buffer, std::size_t size, std::int64_t offset) {
    for (;;) {
        const ssize_t r = ::pread(static_cast<int>(file), buffer, size, static_cast<off_t>(offset));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        return r < 0 ? -1 : static_cast<std::int64_t>(r);
    }
}

void close(Handle file) {
    ::close(static_cast<int>(file));
}

}  // namespace sourcefilesystem
