/*
 * Tests SourceFile, a file read on demand by byte count. A read returns at most what is left, and
 * a count of zero or less returns nothing. The position advances by what was read and stops at the
 * end. A default or closed object answers -1 for length and position. Opening refuses anything
 * that is not an existing regular file, and the open file stays free for others to change, rename
 * or remove.
 */
#include "sourcefile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "testsystem.h"
#include "testutil.h"

namespace {

TEST(SourceFile, reads_on_demand_up_to_its_end) {
    QTemporaryDir dir;
    const QString path = dir.filePath("f.bin");
    testutil::writeFile(path, "0123456789");
    SourceFile f = SourceFile::open(path);
    ASSERT_TRUE(f.isOpen());
    EXPECT_EQ(f.length(), 10);
    EXPECT_EQ(f.read(4), QByteArray("0123"));
    EXPECT_EQ(f.position(), 4);
    EXPECT_EQ(f.read(0), QByteArray());
    // Counts of zero and below both return an empty array and leave the position at 4.
    EXPECT_EQ(f.read(-3), QByteArray());
    // Only 6 bytes remain, so a request for 100 returns "456789" and the position stops at the
    // length, 10; later reads there return nothing and leave it at 10.
    EXPECT_EQ(f.read(100), QByteArray("456789"));
    EXPECT_EQ(f.position(), 10);
    EXPECT_EQ(f.read(1), QByteArray());
    EXPECT_EQ(f.position(), 10);
    f.seekToStart();
    EXPECT_EQ(f.position(), 0);
    f.close();
    // A second close on an already closed file is harmless.
    f.close();
}

TEST(SourceFile, reads_across_block_boundaries_return_the_file_exactly) {
    QTemporaryDir dir;
    const QString path = dir.filePath("f.bin");
    const QByteArray data = testutil::randomBytes(200 * 1000 + 17, 4);
    testutil::writeFile(path, data);
    SourceFile f = SourceFile::open(path);
    QByteArray back;
    // The running totals are 1000, then exactly 65536, then 66536 and 136536, so reads end exactly
    // on the 65536 mark and also straddle it.
    for (int n : {1, 999, 65536 - 1000, 1000, 70000}) {
        back += f.read(n);
    }
    // Stops at the first empty read, which the first test shows comes only at the end; here that
    // is after the remaining 63481 bytes.
    for (QByteArray got; !(got = f.read(1000)).isEmpty();) {
        back += got;
    }
    EXPECT_TRUE(back == data);
    EXPECT_EQ(f.position(), data.size());
    f.seekToStart();
    EXPECT_EQ(f.read(5), data.first(5));
}

TEST(SourceFile, none_and_closed_files_answer_alike) {
    QTemporaryDir dir;
    testutil::writeFile(dir.filePath("f"), "abc");
    SourceFile closed = SourceFile::open(dir.filePath("f"));
    closed.close();
    SourceFile none;
    // A default-constructed object and a closed one give the same answers: -1 length and position,
    // empty reads, and harmless seekToStart and close.
    for (SourceFile* f : {&none, &closed}) {
        EXPECT_EQ(f->length(), -1);
        EXPECT_EQ(f->position(), -1);
        EXPECT_EQ(f->read(10), QByteArray());
        f->seekToStart();
        f->close();
        EXPECT_EQ(f->position(), -1);
    }
}

TEST(SourceFile, refuses_what_is_not_a_regular_file) {
    QTemporaryDir dir;
    const testsystem::SpecialFiles special(dir.path());
    QStringList paths = special.paths();
    // An empty path and a name that does not exist are refused just like the special files.
    paths << QString() << dir.filePath("missing");
    for (const QString& path : paths) {
        const SourceFile f = SourceFile::open(path);
        EXPECT_FALSE(f.isOpen()) << path.toStdString();
        EXPECT_EQ(f.length(), -1) << path.toStdString();
    }
}

TEST(SourceFile, length_of_a_file_beyond_32_bits_is_not_wrapped) {
    QTemporaryDir dir;
    const QString path = dir.filePath("sparse");
    testutil::writeFile(path, {});
    // 4294967296 + 5 is 2^32 + 5; a length cut to 32 bits would read back as 5. The resized file
    // holds only zeros, so the first 3 bytes read back as zeros.
    ASSERT_TRUE(QFile::resize(path, 4294967296LL + 5));
    SourceFile f = SourceFile::open(path);
    EXPECT_EQ(f.length(), 4294967296LL + 5);
    f.seekToStart();
    EXPECT_EQ(f.read(3), QByteArray(3, '\0'));
}

// Chinese names, and a path longer than Windows' plain limit of 260 characters.
TEST(SourceFile, opens_paths_of_any_characters_and_length) {
    QTemporaryDir dir;
    // Two 120-character directory names plus a 40-character file name under the temporary
    // directory push the full path past 260 characters, which the check at the end confirms.
    const QString deep = dir.filePath(QString(120, u'd') + "/" + QString(120, u'e'));
    ASSERT_TRUE(QDir().mkpath(deep));
    const QString paths[] = {
        dir.filePath(QStringLiteral("测试文件.txt")),
        dir.filePath(QStringLiteral("文件夹/报告 (1).txt")),
        deep + "/" + QString(40, u'f'),
    };
    // The Chinese-named folder must exist before the second path can be written.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("文件夹")));
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        // Each file holds its own path in UTF-8, so the expected length and content both follow
        // from the path.
        testutil::writeFile(path, path.toUtf8());
        SourceFile f = SourceFile::open(path);
        ASSERT_TRUE(f.isOpen());
        EXPECT_EQ(f.length(), path.toUtf8().size());
        EXPECT_EQ(f.read(1000), path.toUtf8());
    }
    EXPECT_GT(paths[2].size(), 260);
}

// The file being sent stays the user's: it can be written, shortened, renamed and removed while
// it is open, and the reads see what is there.
TEST(SourceFile, others_may_change_rename_and_remove_the_open_file) {
    QTemporaryDir dir;
    const QString path = dir.filePath("f.bin");
    testutil::writeFile(path, "0123456789");
    SourceFile f = SourceFile::open(path);
    ASSERT_TRUE(f.isOpen());
    // The file is shortened under the open handle; length then reports the current 4 bytes, and a
    // read of 10 returns only those.
    ASSERT_TRUE(QFile::resize(path, 4));
    EXPECT_EQ(f.length(), 4);
    EXPECT_EQ(f.read(10), QByteArray("0123"));
    const QString moved = dir.filePath("g.bin");
    EXPECT_TRUE(QFile::rename(path, moved));
    EXPECT_TRUE(QFile::remove(moved));
    f.close();  // Windows may keep a removed file's name until its last handle closes
    // An empty directory after close shows the rename and removal went through and nothing was
    // left behind.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

}  // namespace
