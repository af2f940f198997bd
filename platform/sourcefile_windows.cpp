// The file being sent on Windows: a HANDLE opened by its wide-character path, and reads at an
// offset given with each read, so that no file position is shared between reads.
#include <windows.h>

#include <algorithm>
#include <limits>
#include <string>

#include "sourcefile_system.h"
#include "widepath.h"

namespace sourcefilesystem {
namespace {

HANDLE toHandle(Handle file) {
    return reinterpret_cast<HANDLE>(file);
}

}  // namespace

Handle openForReading(const QString& path) {
    // Sharing read, write and delete leaves others as free as a POSIX system does; without
    // inheritance the handle goes to no child process, like O_CLOEXEC. Folders are refused by
    // the open itself (they need FILE_FLAG_BACKUP_SEMANTICS); devices and pipes by their type.
    const HANDLE file = ::CreateFileW(widePath(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return kNone;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        ::CloseHandle(file);
        return kNone;
    }
    return reinterpret_cast<Handle>(file);
}

std::int64_t length(Handle file) {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(toHandle(file), &size)) {
        return -1;
    }
    return static_cast<std::int64_t>(size.QuadPart);
}

std::int64_t readAt(Handle file, char* buffer, std::size_t size, std::int64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    const auto wanted =
        static_cast<DWORD>(std::min<std::size_t>(size, std::numeric_limits<DWORD>::max()));
    DWORD got = 0;
    if (!::ReadFile(toHandle(file), buffer, wanted, &got, &at)) {
        // A read that starts at or past the end reports the end as an error.
        return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    }
    return static_cast<std::int64_t>(got);
}

void close(Handle file) {
    ::CloseHandle(toHandle(file));
}

}  // namespace sourcefilesystem
