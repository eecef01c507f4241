/*
 * Tests of FileOperations::removeTree and exists on real temporary trees. Links inside a tree, or
 * given as the tree itself, must be removed as links, with their targets left in place. The empty
 * path and spellings of the root must be refused. A failure must name the path it happened on. In
 * the last test a second thread keeps swapping a directory for a link during removal, and no file
 * outside the tree may be deleted.
 */
#include "platform/FileOperations.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

using platform::FileOperations;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

std::string bytePath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

} // namespace

// The tree holds a link to an outside directory, a link to an outside file and a dangling link.
// Everything outside must survive the removal.
TEST(FileOperations, RemoveTreeTakesLinksAsLinksAndLeavesTheirTargets) {
    TempDir dir;
    const QString outside = dir.file(QStringLiteral("outside"));
    QDir().mkpath(outside + QStringLiteral("/keep"));
    writeFile(outside + QStringLiteral("/keep/precious.txt"), "precious");
    writeFile(outside + QStringLiteral("/alone.txt"), "alone");

    const QString tree = dir.file(QStringLiteral("tree"));
    QDir().mkpath(tree + QStringLiteral("/a/b/c"));
    writeFile(tree + QStringLiteral("/a/b/c/deep.txt"), "x");
    writeFile(tree + QStringLiteral("/top.txt"), "y");
    ASSERT_EQ(::symlink(bytePath(outside).c_str(), bytePath(tree + QStringLiteral("/a/to-outside")).c_str()),
              0);
    ASSERT_EQ(::symlink(bytePath(outside + QStringLiteral("/alone.txt")).c_str(),
                        bytePath(tree + QStringLiteral("/a/b/file-link")).c_str()),
              0);
    // A dangling link must be removable even though its target does not exist.
    ASSERT_EQ(::symlink("/nowhere/at/all", bytePath(tree + QStringLiteral("/dangling")).c_str()), 0);

    std::string error;
    EXPECT_TRUE(FileOperations::removeTree(bytePath(tree), &error)) << error;
    EXPECT_FALSE(FileOperations::exists(bytePath(tree)));
    EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/keep/precious.txt")));
    EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/alone.txt")));

    // A link given as the tree itself goes as a link.
    const QString link = dir.file(QStringLiteral("link-to-outside"));
    ASSERT_EQ(::symlink(bytePath(outside).c_str(), bytePath(link).c_str()), 0);
    EXPECT_TRUE(FileOperations::removeTree(bytePath(link), &error)) << error;
    EXPECT_FALSE(FileOperations::exists(bytePath(link)));
    EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/keep/precious.txt")));
}

TEST(FileOperations, RemoveTreeRefusesTheRootAndTheEmptyPath) {
    std::string error;
    // Each of these names no path or the root. Each must fail with a message.
    for (const char* path : {"", "/", "//", "/."}) {
        error.clear();
        EXPECT_FALSE(FileOperations::removeTree(path, &error)) << path;
        EXPECT_FALSE(error.empty()) << path;
    }
}

TEST(FileOperations, RemoveTreeSaysWhereAndWhyItFailed) {
    std::string error;
    // Even root cannot unlink a file of /proc.
    EXPECT_FALSE(FileOperations::removeTree("/proc/self/status", &error));
    // rfind at position 0 is a prefix test: the error must start with the failing path and ": ".
    EXPECT_EQ(error.rfind("/proc/self/status: ", 0), 0u) << error;
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may delete anywhere: the permission failure needs another user";
    TempDir dir;
    const QString locked = dir.file(QStringLiteral("locked"));
    QDir().mkpath(locked + QStringLiteral("/inner"));
    writeFile(locked + QStringLiteral("/inner/f"), "f");
    // With write permission dropped on inner, a non-root user cannot unlink inner/f, and the error
    // must name it. The permission is restored afterwards so the tree can be removed again.
    QFile::setPermissions(locked + QStringLiteral("/inner"), QFile::ReadOwner | QFile::ExeOwner);
    error.clear();
    EXPECT_FALSE(FileOperations::removeTree(bytePath(locked), &error));
    EXPECT_NE(error.find("inner/f"), std::string::npos) << error;
    QFile::setPermissions(locked + QStringLiteral("/inner"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(FileOperations, RemoveTreeNeverLeavesTheTreeWhileADirectoryIsSwappedForALink) {
    TempDir dir;
    // The outside folder holds files of the same names as the swapped directory, so a delete
    // that resolves a path through the link meanwhile removes one of them.
    constexpr int kFiles = 50;
    const QString outside = dir.file(QStringLiteral("outside"));
    QDir().mkpath(outside);
    for (int i = 0; i < kFiles; ++i)
        writeFile(outside + QStringLiteral("/n%1").arg(i), "keep");

    // Thirty rounds give the swap many chances to land in the middle of a removal.
    for (int round = 0; round < 30; ++round) {
        const QString tree = dir.file(QStringLiteral("tree%1").arg(round));
        const QString sub = tree + QStringLiteral("/sub");
        QDir().mkpath(sub);
        for (int i = 0; i < kFiles; ++i)
            writeFile(sub + QStringLiteral("/n%1").arg(i), "n");
        const std::string subPath = bytePath(sub);
        const std::string aside = bytePath(tree + QStringLiteral("/aside"));
        const std::string outsidePath = bytePath(outside);

        std::atomic<bool> stop{false};
        // Keeps turning "sub" into a link to the outside folder and back into a directory.
        std::thread swapper([&] {
            // If sub exists, it is renamed aside and replaced by a link to outside, then put back.
            // If the rename fails because sub is gone, an empty directory is made so the removal
            // keeps meeting one.
            while (!stop.load()) {
                if (::rename(subPath.c_str(), aside.c_str()) == 0) {
                    ::symlink(outsidePath.c_str(), subPath.c_str());
                    std::this_thread::yield();
                    ::unlink(subPath.c_str());
                    ::rename(aside.c_str(), subPath.c_str());
                } else {
                    ::mkdir(subPath.c_str(), 0700);
                }
            }
        });
        std::string error;
        // The result is ignored, since the race may make this removal fail; only the outside files
        // matter.
        FileOperations::removeTree(bytePath(tree), &error);
        stop = true;
        swapper.join();
        // Once the swapper has stopped, a second removal clears whatever is left, including the
        // aside directory.
        FileOperations::removeTree(bytePath(tree), &error);

        // Every outside file must still exist after each round.
        for (int i = 0; i < kFiles; ++i)
            ASSERT_TRUE(QFile::exists(outside + QStringLiteral("/n%1").arg(i)))
                << "round " << round << " file " << i;
    }
}
