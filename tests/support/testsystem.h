#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

// What the tests ask of the system, one variant per platform (testsystem_posix.cpp,
// testsystem_windows.cpp).
namespace testsystem {

// Before a test program's application exists: the offscreen platform unless another was asked
// for, and no end of the program by SIGPIPE where the system has it.
void prepareProcess();

// Paths that exist but name no regular file: a folder, a device and a pipe. The pipe lasts as
// long as the object.
class SpecialFiles {
public:
    explicit SpecialFiles(const QString& folder);
    ~SpecialFiles();
    SpecialFiles(const SpecialFiles&) = delete;
    SpecialFiles& operator=(const SpecialFiles&) = delete;
    const QStringList& paths() const { return paths_; }

private:
    QStringList paths_;
    // The server end of the pipe where the system needs one (Windows; a FIFO needs none).
    [[maybe_unused]] std::intptr_t pipe_ = -1;
};

// Makes files larger than `bytes` fail to grow, as a full disk does, for as long as it lives.
// Only POSIX systems have such a limit (RLIMIT_FSIZE); elsewhere available() is false.
class FileSizeLimit {
public:
    static bool available();
    explicit FileSizeLimit(std::int64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool ok() const { return ok_; }

private:
    struct Saved;
    std::unique_ptr<Saved> saved_;
    bool ok_ = false;
};

}  // namespace testsystem
