#pragma once

#include <QString>
#include <cstdint>
#include <memory>

// The system's side of OutputFile, one variant per platform (outputfile_posix.cpp,
// outputfile_windows.cpp): the temporary file beside the target and its move into the target's
// place.
namespace outputfilesystem {

struct Pending;
struct PendingDeleter {
    // Throws the bytes away unless they were committed; nothing is left behind.
    void operator()(Pending* pending) const;
};
using PendingFile = std::unique_ptr<Pending, PendingDeleter>;

// The temporary file for `target` (a path that is not empty and names no folder); nullptr when
// it cannot be made (missing folder, no access).
PendingFile create(const QString& target);
// Hands `size` bytes to the system; false unless all of them were written.
bool write(Pending& file, const char* bytes, std::int64_t size);
// Puts the written bytes on the disk and the file in the target's place, replacing what was
// there. False when either fails; the target is then as it was and the temporary file gone.
bool commit(Pending& file);

}  // namespace outputfilesystem
