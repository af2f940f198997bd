#include "outputfile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "testutil.h"

namespace {

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// The target is the old file or the complete new one, never a part, and nothing else is left in
// its folder; this holds for names of any characters up to the longest a file system keeps.
TEST(OutputFile, only_a_commit_puts_the_file_in_the_targets_place) {
    QTemporaryDir dir;
    struct Case {
        QString name;
        bool replaces;  // a file of that name is there before
    };
    // On Linux the toolkit replaces a file through a temporary name 7 characters longer than the
    // target's, so a name of the full 255 bytes can be created but not replaced.
    const Case cases[] = {
        {QStringLiteral("报告.txt"), true},
        {QString(200, u'n'), true},
        {QString(255, u'n'), false},
    };
    const QByteArray data = testutil::randomBytes(200 * 1000 + 3, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString target = dir.filePath(c.name);
        const QByteArray before = c.replaces ? QByteArray("old") : QByteArray();
        for (const bool keep : {false, true}) {
            if (c.replaces) {
                testutil::writeFile(target, before);
            }
            std::unique_ptr<OutputFile> file = OutputFile::create(target);
            ASSERT_TRUE(file);
            ASSERT_TRUE(file->write(data.first(1000)));
            ASSERT_TRUE(file->write(data.sliced(1000)));
            EXPECT_EQ(file->position(), data.size());
            EXPECT_EQ(testutil::readFile(target), before);
            if (keep) {
                EXPECT_TRUE(file->commit());
                EXPECT_FALSE(file->commit()) << "a file is committed once";
                EXPECT_FALSE(file->write("more"));
            } else {
                file->discard();
            }
            file.reset();
            EXPECT_TRUE(testutil::readFile(target) == (keep ? data : before));
            EXPECT_EQ(entries(dir.path()),
                      (keep || c.replaces) ? QStringList{c.name} : QStringList());
        }
        QFile::remove(target);
    }
}

// A file given up (the program ends, the connection breaks) before its commit leaves nothing.
TEST(OutputFile, a_file_never_committed_leaves_nothing) {
    QTemporaryDir dir;
    {
        std::unique_ptr<OutputFile> file = OutputFile::create(dir.filePath("new.bin"));
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->write(testutil::randomBytes(100000, 6)));
    }
    EXPECT_TRUE(entries(dir.path()).isEmpty());
}

TEST(OutputFile, what_cannot_be_a_file_is_refused_and_a_lost_place_fails_the_commit) {
    QTemporaryDir dir;
    testutil::writeFile(dir.filePath("plain"), "x");
    for (const QString& path :
         {QString(), dir.path(), dir.filePath("missing/f"), dir.filePath("plain/f")}) {
        EXPECT_FALSE(OutputFile::create(path)) << path.toStdString();
    }
    std::unique_ptr<OutputFile> file = OutputFile::create(dir.filePath("t"));
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write("abc"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("t"));  // a folder took the target's name meanwhile
    EXPECT_FALSE(file->commit());
    EXPECT_EQ(entries(dir.path()), (QStringList{"plain", "t"}));
}

}  // namespace
