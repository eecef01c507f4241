#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <string_view>

namespace testing_support {

// A private temporary folder that is removed with the object.
class TempDir {
public:
    TempDir();
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

QByteArray readFile(const QString& path);
void writeFile(const QString& path, std::string_view bytes);

// Number of threads of this process, from /proc/self/task.
int threadCount();

// Number of file descriptors this process holds open, from /proc/self/fd.
int openDescriptorCount();

} // namespace testing_support
