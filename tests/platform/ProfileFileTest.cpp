/*
 * Exercises whole-file reads and writes of an INI profile on disk. read falls back to a default
 * when the file is absent, and write edits only the named keys of one section, keeping the rest of
 * the file byte for byte. Failed writes report the path followed by a reason and leave the
 * existing file as it was, even when only one value of the batch cannot be stored. Repeated writes
 * replace the file without leaving temporary files beside it.
 */
#include "platform/ProfileFile.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using platform::ProfileFile;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

TEST(ProfileFile, MissingFileGivesFallback) {
    TempDir dir;
    EXPECT_EQ(ProfileFile::read(dir.file("none.ini"), "s", "k", "dflt"), "dflt");
}

TEST(ProfileFile, WriteKeepsTheRestOfTheFile) {
    TempDir dir;
    const QString path = dir.file("a.ini");
    writeFile(path, "; hand-written\r\n[设置]\r\n创建=假\r\n[其他]\r\nx=1\r\n");
    const auto result = ProfileFile::write(path, "设置", {{"创建", "真"}, {"上次监控路径", "/tmp/a b"}});
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(readFile(path).toStdString(),
              "; hand-written\r\n[设置]\r\n创建=真\r\n上次监控路径=/tmp/a b\r\n[其他]\r\nx=1\r\n");
    EXPECT_EQ(ProfileFile::read(path, "设置", "上次监控路径", ""), "/tmp/a b");
}

TEST(ProfileFile, RefusedWriteLeavesFileUntouched) {
    TempDir dir;
    const QString path = dir.file("a.ini");
    writeFile(path, "[设置]\nk=old\n");
    // The first pair is fine but the second holds a line break, so the whole batch is refused and
    // the good pair is not written either.
    const auto result = ProfileFile::write(path, "设置", {{"other", "fine"}, {"k", "two\nlines"}});
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.contains(path));
    EXPECT_EQ(readFile(path).toStdString(), "[设置]\nk=old\n");
}

TEST(ProfileFile, WriteFailureNamesPathAndReason) {
    TempDir dir;
    // A file standing where the folder should be: no permission bits can stop root, this can.
    writeFile(dir.file("blocker"), "");
    const QString path = dir.file("blocker/config.ini");
    const auto result = ProfileFile::write(path, "s", {{"k", "v"}});
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.startsWith(path + ": ")) << result.error.toStdString();
    // The error must go on past the path and ': ', so it carries a reason and not just the prefix.
    EXPECT_GT(result.error.size(), path.size() + 2);
}

TEST(ProfileFile, ReplacesAtomicallyWithoutTempLeftovers) {
    TempDir dir;
    const QString path = dir.file("a.ini");
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(ProfileFile::write(path, "s", {{"k", std::to_string(i)}}).ok);
    EXPECT_EQ(ProfileFile::read(path, "s", "k", ""), "19");
    // Only a.ini remains after twenty replacements, so whatever temporary file each write uses is
    // gone afterwards.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("a.ini")});
}

TEST(ProfileFile, UnreadableExistingFileIsNotOverwritten) {
    TempDir dir;
    // A directory in the file's place cannot be read as a file; it must not be replaced.
    const QString path = dir.file("config.ini");
    ASSERT_TRUE(QDir().mkpath(path));
    EXPECT_FALSE(ProfileFile::write(path, "s", {{"k", "v"}}).ok);
    EXPECT_TRUE(QFileInfo(path).isDir());
}
