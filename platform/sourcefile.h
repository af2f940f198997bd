#pragma once

#include <QString>
#include <cstdint>

#include "bytebuffer.h"

// The file being sent: opened for reading only, bytes unchanged, read on demand in blocks of
// 64 KiB, so that a transfer costs one read of the system per 65 chunks of 1000 bytes and memory
// stays the same whatever the file's size. A SourceFile that is not open (the open failed, or it
// was closed) answers length -1 and position -1, reads no bytes and ignores seek and close.
class SourceFile {
public:
    SourceFile() = default;
    ~SourceFile();
    SourceFile(SourceFile&& other) noexcept;
    SourceFile& operator=(SourceFile&& other) noexcept;
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    // Never creates a file. Folders, devices and pipes are refused: only a regular file has a
    // length that can be announced. Not open when the path is empty, missing, not a regular file
    // or not readable.
    static SourceFile open(const QString& path);

    bool isOpen() const { return file_ != -1; }
    // The length in bytes as the file system reports it now. It is 64-bit so that a file too
    // large for the wire is seen as such, never as a wrapped 32-bit value.
    std::int64_t length() const;
    std::int64_t position() const { return isOpen() ? position_ : -1; }
    void seekToStart();
    // Up to n bytes from the position, which advances past them. A read that fails returns no
    // bytes and moves the position to the end.
    ByteBuffer read(int n);
    // The same into `buffer`, which has room for n bytes; returns the number of bytes read.
    int readInto(char* buffer, int n);
    void close();

private:
    // Reads the block that begins at `at`; false when the read fails.
    bool fillBlock(std::int64_t at);

    std::intptr_t file_ = -1;  // the system's handle (sourcefile_system.h)
    std::int64_t position_ = 0;
    ByteBuffer block_;  // the file's bytes from blockStart_ on
    std::int64_t blockStart_ = 0;
};
