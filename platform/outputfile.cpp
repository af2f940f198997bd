/*
 * Gathers written bytes in one 64 KiB block and hands each full block to the platform's pending
 * file; commit writes the last partial block before the platform puts the file in place. After any
 * failed block, failed_ stays set, and every later write and commit return false.
 */
#include "outputfile.h"

#include <QFileInfo>
#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;

}  // namespace

OutputFile::OutputFile(outputfilesystem::PendingFile file, QString target)
    : file_(std::move(file)), target_(std::move(target)), block_(kBlockSize) {}

OutputFile::~OutputFile() {
    discard();
}

std::unique_ptr<OutputFile> OutputFile::create(const QString& path) {
    if (path.isEmpty() || QFileInfo(path).isDir()) {
        return nullptr;
    }
    outputfilesystem::PendingFile file = outputfilesystem::create(path);
    if (!file) {
        return nullptr;
    }
    return std::unique_ptr<OutputFile>(new OutputFile(std::move(file), path));
}

bool OutputFile::write(ByteView bytes) {
    if (failed_ || !file_) {
        return false;
    }
    const char* from = bytes.data();
    auto left = static_cast<std::size_t>(bytes.size());
    while (left > 0) {
        // Each pass fills at most the room left: 150 KiB into an empty block writes two full
        // blocks and leaves 22 KiB waiting.
        const std::size_t n = std::min(left, block_.size() - blockUsed_);
        std::memcpy(block_.data() + blockUsed_, from, n);
        blockUsed_ += n;
        taken_ += static_cast<std::int64_t>(n);
        from += n;
        left -= n;
        if (blockUsed_ == block_.size() && !writeBlock()) {
            return false;
        }
    }
    return true;
}

bool OutputFile::writeBlock() {
    if (blockUsed_ == 0) {
        return true;
    }
    const auto size = static_cast<std::int64_t>(blockUsed_);
    // Emptied before the write, so a block that fails is dropped rather than offered again.
    blockUsed_ = 0;
    if (!outputfilesystem::write(*file_, block_.data(), size)) {
        failed_ = true;
    }
    return !failed_;
}

bool OutputFile::commit() {
    if (!file_) {
        return false;
    }
    if (failed_ || !writeBlock()) {
        discard();
        return false;
    }
    const bool ok = outputfilesystem::commit(*file_);
    file_.reset();
    return ok;
}

void OutputFile::discard() {
    file_.reset();
}
