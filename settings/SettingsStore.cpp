/*
 * Locates the settings folder and reads and writes single text values in one section of its
 * config.ini through ProfileFile, building the file path from the folder on every call. Reads
 * return a fallback when a key is absent. Every write first makes sure the folder exists, and
 * switch values go in as one batch.
 */
#include "settings/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace settings {

SettingsStore::SettingsStore(QString folder) : m_folder(std::move(folder)) {}

QString SettingsStore::defaultFolder() {
    // APPDATA wins when set; otherwise XDG_CONFIG_HOME is used only if absolute, so
    // XDG_CONFIG_HOME=cfg gives the home folder's .config/Qelvane.
    QString base = qEnvironmentVariable("APPDATA");
    if (base.isEmpty()) {
        // XDG says a relative value is invalid and must be ignored.
        const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
        base = (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) ? xdg
                                                             : QDir::homePath() + QStringLiteral("/.config");
    }
    return base + QStringLiteral("/Qelvane");
}

QString SettingsStore::filePath() const {
    return m_folder + QStringLiteral("/config.ini");
}

bool SettingsStore::ensureFileExists() const {
    // A path that exists as a regular file fails mkpath, so false is returned and no file is made.
    if (!QFileInfo(m_folder).isDir() && !QDir().mkpath(m_folder))
        return false;
    QFile file(filePath());
    if (file.exists())
        return true;
    // NewOnly opens only a file that does not yet exist, so settings written in the meantime are
    // never truncated; the QFile closes when it goes out of scope, leaving an empty file.
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
}

std::string SettingsStore::read(std::string_view key, std::string_view fallback) const {
    return platform::ProfileFile::read(filePath(), kSettingsSection, key, fallback);
}

SettingsWriteResult SettingsStore::write(std::vector<std::pair<std::string, std::string>> entries) const {
    if (!QFileInfo(m_folder).isDir() && !QDir().mkpath(m_folder))
        return {false, m_folder + QStringLiteral(": the folder cannot be created")};
    return platform::ProfileFile::write(filePath(), kSettingsSection, entries);
}

StoredSwitches SettingsStore::loadSwitches() const {
    StoredSwitches texts;
    // A missing key yields the text form of that switch's whenMissing default.
    for (std::size_t i = 0; i < kSwitchCount; ++i)
        texts[i] = read(kSwitches[i].key, switchText(kSwitches[i].whenMissing));
    return texts;
}

SettingsWriteResult SettingsStore::saveSwitches(const std::array<bool, kSwitchCount>& values) const {
    std::vector<std::pair<std::string, std::string>> entries;
    for (std::size_t i = 0; i < kSwitchCount; ++i)
        entries.emplace_back(kSwitches[i].key, switchText(values[i]));
    return write(std::move(entries));
}

std::string SettingsStore::lastPath() const {
    return read(kLastPathKey, "");
}

SettingsWriteResult SettingsStore::writeLastPath(const std::string& path) const {
    return write({{std::string(kLastPathKey), path}});
}

std::string SettingsStore::interceptListText() const {
    return read(kInterceptListKey, "");
}

SettingsWriteResult SettingsStore::writeInterceptListText(const std::string& text) const {
    return write({{std::string(kInterceptListKey), text}});
}

std::string SettingsStore::cloudHost() const {
    return read(kCloudHostKey, "");
}

SettingsWriteResult SettingsStore::writeCloudHost(const std::string& host) const {
    return write({{std::string(kCloudHostKey), host}});
}

bool SettingsStore::systemJournal() const {
    return isOnText(read(kSystemJournalKey, kOffText));
}

} // namespace settings
