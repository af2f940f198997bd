/*
 * Tells a POSIX build that its paths and file names follow the Posix rules.
 */
#include "filesystemkind.h"

FileSystemKind thisFileSystem() {
    return FileSystemKind::Posix;
}
