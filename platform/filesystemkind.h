#pragma once

// The two families of file systems the programs read from and save to. They differ in what
// separates the folders of a path and in what a file name may hold:
// - Posix: "/" separates folders; a name holds anything but "/" and the zero character, in at
//   most 255 bytes of UTF-8.
// - Windows: "\" and "/" separate folders; a name holds no <>:"/\|?* and no control character,
//   ends in neither a dot nor a space, is no device (CON, NUL, COM1, ...), and has at most 255
//   UTF-16 units.
enum class FileSystemKind { Posix, Windows };

// The kind of the system the program was built for (filesystemkind_posix.cpp,
// filesystemkind_windows.cpp).
FileSystemKind thisFileSystem();
