/*
 * Helpers for tests: a temporary folder whose creation is checked, whole-file reading and writing
 * through QFile, and counts of this process's threads and open descriptors read from /proc.
 */
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace testing_support {

TempDir::TempDir() {
    EXPECT_TRUE(m_dir.isValid());
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as an empty array, the same as an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeFile(const QString& path, std::string_view bytes) {
    QFile file(path);
    // In a void helper, a failed ASSERT ends only this function; the test that called it goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes.data(), static_cast<qint64>(bytes.size())), static_cast<qint64>(bytes.size()));
}

int threadCount() {
    // Each thread is a directory under /proc/self/task; "." and ".." are left out of the count.
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

int openDescriptorCount() {
    // The listing's own descriptor is closed again before the count is returned.
    return static_cast<int>(
               QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::NoDotAndDotDot).size()) -
           1;
}

} // namespace testing_support
