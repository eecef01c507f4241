#pragma once

#include "platform/ProfileFile.h"
#include "settings/Switch.h"

#include <QString>

#include <array>
#include <string>

namespace settings {

// The eleven switch texts as read from the settings file.
using StoredSwitches = std::array<std::string, kSwitchCount>;
using SettingsWriteResult = platform::ProfileWriteResult;

// The settings file "config.ini" in the folder "Qelvane" of the user's configuration
// directory. All keys live in section "设置".
class SettingsStore {
public:
    // `folder` is the "Qelvane" folder itself.
    explicit SettingsStore(QString folder);

    // $APPDATA if set, else $XDG_CONFIG_HOME, else ~/.config; followed by "/Qelvane".
    static QString defaultFolder();

    const QString& folder() const { return m_folder; }
    QString filePath() const;

    // Creates the folder and an empty file where they are missing. False when either could
    // not be created; the program then runs on with the defaults.
    bool ensureFileExists() const;

    StoredSwitches loadSwitches() const;
    // Writes the eleven switches in one replacement of the file, creating the folder if needed.
    SettingsWriteResult saveSwitches(const std::array<bool, kSwitchCount>& values) const;

    std::string lastPath() const;
    SettingsWriteResult writeLastPath(const std::string& path) const;

    std::string interceptListText() const;
    SettingsWriteResult writeInterceptListText(const std::string& text) const;

    // The host of the cloud reputation service, as the user typed it; "" when not set.
    std::string cloudHost() const;
    SettingsWriteResult writeCloudHost(const std::string& host) const;

    // Whether every log row is also written to the system journal: only "真" turns it on, and
    // it is off when the key is missing. Read at start-up; there is no control for it.
    bool systemJournal() const;

private:
    std::string read(std::string_view key, std::string_view fallback) const;
    SettingsWriteResult write(std::vector<std::pair<std::string, std::string>> entries) const;

    QString m_folder;
};

inline constexpr std::string_view kSettingsSection = "设置";
inline constexpr std::string_view kLastPathKey = "上次监控路径";
inline constexpr std::string_view kInterceptListKey = "拦截列表";
inline constexpr std::string_view kCloudHostKey = "云查询服务器";
inline constexpr std::string_view kSystemJournalKey = "写入系统日志";

} // namespace settings
