#include "platform/ProfileFile.h"

#include "platform/linux/IniDocument.h"

#include <QFile>
#include <QSaveFile>

namespace platform {
namespace {

struct FileBytes {
    bool exists = false;
    bool readable = false;
    QString error;
    QByteArray bytes;
};

FileBytes readAll(const QString& path) {
    FileBytes result;
    QFile file(path);
    result.exists = file.exists();
    if (!result.exists)
        return result;
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = file.errorString();
        return result;
    }
    result.bytes = file.readAll();
    result.readable = file.error() == QFileDevice::NoError;
    if (!result.readable)
        result.error = file.errorString();
    return result;
}

ProfileWriteResult failure(const QString& path, const QString& reason) {
    return ProfileWriteResult{false, path + ": " + reason};
}

} // namespace

std::string ProfileFile::read(const QString& path, std::string_view section, std::string_view key,
                              std::string_view fallback) {
    const FileBytes file = readAll(path);
    if (!file.readable)
        return std::string(fallback);
    const auto doc = IniDocument::parse(std::string_view(file.bytes.constData(), file.bytes.size()));
    const auto value = doc.value(section, key);
    return value ? *value : std::string(fallback);
}

ProfileWriteResult ProfileFile::write(const QString& path, std::string_view section,
                                      const std::vector<std::pair<std::string, std::string>>& entries) {
    for (const auto& [key, value] : entries) {
        if (!IniDocument::storable(value))
            return failure(path, QStringLiteral("the value of %1 contains a line break")
                                     .arg(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()))));
    }
    // An existing file that cannot be read is left alone: rewriting it from nothing would
    // lose every key it holds.
    const FileBytes existing = readAll(path);
    if (existing.exists && !existing.readable)
        return failure(path, existing.error);
    auto doc = IniDocument::parse(std::string_view(existing.bytes.constData(), existing.bytes.size()));
    for (const auto& [key, value] : entries)
        doc.set(section, key, value);
    const std::string text = doc.serialize();

    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return failure(path, out.errorString());
    // The flush is checked here: QSaveFile's commit ignores a failure of its own last flush (a
    // full disk, say) and puts the short file in place of the old one.
    if (out.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
        !out.flush()) {
        const QString reason = out.errorString();
        out.cancelWriting();
        return failure(path, reason);
    }
    if (!out.commit())
        return failure(path, out.errorString());
    return {};
}

} // namespace platform
