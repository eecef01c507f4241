/*
 * Tests of FileHold, which keeps other processes from opening a file until it is released. The
 * holding tests need root and are skipped without it. Each hold gets a number, and holds on the
 * same file stack. release ends one number, and releaseAll or the end of the FileHold frees the
 * rest. Blocking is checked from a forked child, since the holding process itself can still open
 * the file.
 */
#include "platform/FileHold.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QProcess>

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

using platform::FileHold;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// Local byte form of a Qt path, for the POSIX calls.
std::string bytePath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// errno of an open of `path` by a child process, 0 when it opened.
int openErrorInAnotherProcess(const std::string& path) {
    // The child reports errno through its exit status. The parent gives -1 when the child did not
    // exit normally.
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        ::_exit(fd >= 0 ? 0 : errno);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(FileHold, OtherProcessesCannotOpenAHeldFileUntilItIsReleased) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "holding a file needs root (fanotify permission events)";
    TempDir dir;
    const std::string a = bytePath(dir.file("a"));
    const std::string b = bytePath(dir.file("b"));
    writeFile(dir.file("a"), "a");
    writeFile(dir.file("b"), "b");
    FileHold hold;
    const auto heldA = hold.hold(a);
    ASSERT_GT(heldA.number, 0) << heldA.error;
    // A second hold of the same file gets a number of its own; the release steps below rely on
    // that.
    const auto heldA2 = hold.hold(a);
    ASSERT_GT(heldA2.number, 0) << heldA2.error;
    const auto heldB = hold.hold(b);
    ASSERT_GT(heldB.number, 0) << heldB.error;
    EXPECT_EQ(openErrorInAnotherProcess(a), EPERM);
    EXPECT_EQ(openErrorInAnotherProcess(b), EPERM);
    // This process still opens it.
    EXPECT_EQ(testing_support::readFile(dir.file("a")), "a");

    // A second hold of the same file keeps it held when the first goes.
    EXPECT_TRUE(hold.release(heldA.number));
    // A number that was already released is refused.
    EXPECT_FALSE(hold.release(heldA.number));
    EXPECT_EQ(openErrorInAnotherProcess(a), EPERM);
    EXPECT_TRUE(hold.release(heldA2.number));
    EXPECT_EQ(openErrorInAnotherProcess(a), 0);
    EXPECT_EQ(openErrorInAnotherProcess(b), EPERM);

    hold.releaseAll();
    EXPECT_EQ(openErrorInAnotherProcess(b), 0);
    EXPECT_FALSE(hold.holds(heldB.number));
}

TEST(FileHold, TheEndOfTheHolderLetsEveryFileGo) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "holding a file needs root (fanotify permission events)";
    TempDir dir;
    writeFile(dir.file("a"), "a");
    // Counting descriptors before and after the scope shows that ending the hold closes what it
    // opened.
    const int descriptors = testing_support::openDescriptorCount();
    {
        FileHold hold;
        ASSERT_GT(hold.hold(bytePath(dir.file("a"))).number, 0);
        EXPECT_EQ(openErrorInAnotherProcess(bytePath(dir.file("a"))), EPERM);
    }
    EXPECT_EQ(openErrorInAnotherProcess(bytePath(dir.file("a"))), 0);
    EXPECT_EQ(testing_support::openDescriptorCount(), descriptors);
}

TEST(FileHold, WhatCannotBeHeldIsRefusedWithTheReason) {
    TempDir dir;
    FileHold hold;
    // A missing path and a directory are both refused with number 0 and a non-empty reason.
    const auto missing = hold.hold(bytePath(dir.file("missing")));
    EXPECT_EQ(missing.number, 0);
    EXPECT_FALSE(missing.error.empty());
    const auto folder = hold.hold(bytePath(dir.path()));
    EXPECT_EQ(folder.number, 0);
    EXPECT_FALSE(folder.error.empty());

    // Without root: a child that gives root up is told that root is needed.
    writeFile(dir.file("f"), "f");
    const std::string path = bytePath(dir.file("f"));
    const pid_t child = ::fork();
    if (child == 0) {
        // As root, the child first drops to uid 65534. A failed drop exits with 2, which the
        // parent's check for 0 rejects.
        if (::geteuid() == 0 && ::setuid(65534) != 0)
            ::_exit(2);
        FileHold unprivileged;
        const auto result = unprivileged.hold(path);
        ::_exit(result.number == 0 && result.error.find("root") != std::string::npos ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
