/*
 * Reads a file through one cached block of up to 64 KiB starting at blockStart_, while position_
 * is where the next read begins. Seeking only moves position_, and readInto refills the block from
 * the system whenever the bytes wanted lie outside it. Moves hand the handle over and leave the
 * source closed and reset.
 */
#include "sourcefile.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "sourcefile_system.h"

SourceFile::~SourceFile() {
    close();
}

SourceFile::SourceFile(SourceFile&& other) noexcept
    : file_(std::exchange(other.file_, sourcefilesystem::kNone)),
      position_(std::exchange(other.position_, 0)),
      block_(std::exchange(other.block_, ByteBuffer())),
      blockStart_(std::exchange(other.blockStart_, 0)) {}

SourceFile& SourceFile::operator=(SourceFile&& other) noexcept {
    if (this != &other) {
        close();
        file_ = std::exchange(other.file_, sourcefilesystem::kNone);
        position_ = std::exchange(other.position_, 0);
        block_ = std::exchange(other.block_, ByteBuffer());
        blockStart_ = std::exchange(other.blockStart_, 0);
    }
    return *this;
}

SourceFile SourceFile::open(const QString& path) {
    if (path.isEmpty()) {
        return {};
    }
    const sourcefilesystem::Handle handle = sourcefilesystem::openForReading(path);
    if (handle == sourcefilesystem::kNone) {
        return {};
    }
    SourceFile file;
    file.file_ = handle;
    return file;
}

std::int64_t SourceFile::length() const {
    if (!isOpen()) {
        return -1;
    }
    return sourcefilesystem::length(file_);
}

void SourceFile::seekToStart() {
    if (isOpen()) {
        position_ = 0;
    }
}

ByteBuffer SourceFile::read(int n) {
    ByteBuffer out;
    if (!isOpen() || n <= 0) {
        return out;
    }
    out.resize(n);
    out.truncate(readInto(out.data(), n));
    return out;
}

int SourceFile::readInto(char* buffer, int n) {
    if (!isOpen() || n <= 0) {
        return 0;
    }
    int got = 0;
    while (got < n) {
        const std::int64_t at = position_ + got;
        // An empty block covers no offset, so after an error or at the end of the file every read
        // asks the system again.
        if (at < blockStart_ || at >= blockStart_ + block_.size()) {
            if (!fillBlock(at)) {
                // On a read error nothing is returned, not even bytes already copied, and the
                // position moves to the file's length unless it is already beyond it.
                position_ = std::max<std::int64_t>(length(), position_);
                return 0;
            }
            if (block_.isEmpty()) {
                break;  // the end of the file
            }
        }
        const qsizetype offset = static_cast<qsizetype>(at - blockStart_);
        // At 70000, with the block starting at 65536, the offset is 4464 and at most 61072 bytes
        // come from this block.
        const int take = static_cast<int>(std::min<qsizetype>(n - got, block_.size() - offset));
        std::memcpy(buffer + got, block_.constData() + offset, static_cast<std::size_t>(take));
        got += take;
    }
    position_ += got;
    return got;
}

bool SourceFile::fillBlock(std::int64_t at) {
    constexpr qsizetype kBlock = 64 * 1024;
    block_.resize(kBlock);
    blockStart_ = at;
    qsizetype got = 0;
    // readAt may return fewer bytes than asked, so it is called until the block is full or it
    // reports the end with 0.
    while (got < kBlock) {
        const std::int64_t r = sourcefilesystem::readAt(
            file_, block_.data() + got, static_cast<std::size_t>(kBlock - got), at + got);
        if (r < 0) {
            block_.clear();
            return false;
        }
        if (r == 0) {
            break;
        }
        got += r;
    }
    block_.truncate(got);
    return true;
}

void SourceFile::close() {
    if (isOpen()) {
        sourcefilesystem::close(file_);
        file_ = sourcefilesystem::kNone;
        position_ = 0;
        block_ = ByteBuffer();
        blockStart_ = 0;
    }
}
