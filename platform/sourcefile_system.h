#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>

// The system's side of SourceFile, one variant per platform (sourcefile_posix.cpp,
// sourcefile_windows.cpp): opening, the length, reading at an offset, closing.
namespace sourcefilesystem {

// An open file: a descriptor on POSIX systems, a HANDLE on Windows; kNone for none.
using Handle = std::intptr_t;
inline constexpr Handle kNone = -1;

// Opens `path` (not empty) for reading without creating it, not inherited by child processes,
// others still free to read, write, rename or delete the file. kNone when the path is missing,
// not readable or not a regular file (a folder, a device, a pipe).
Handle openForReading(const QString& path);
// The length in bytes as the file system reports it now; -1 when it cannot be had.
std::int64_t length(Handle file);
// Reads up to `size` bytes from `offset` on, leaving no position behind that matters: the number
// of bytes read, 0 at the end of the file, -1 when the read fails.
std::int64_t readAt(Handle file, char* buffer, std::size_t size, std::int64_t offset);
void close(Handle file);

}  // namespace sourcefilesystem
