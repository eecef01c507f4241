/*
 * Tests for SettingsStore, which reads and writes a sectioned key file. The tests cover how the
 * default folder is chosen from environment variables, what is read when no file exists, and how
 * saving keeps keys it does not own. They also check that long or oddly quoted values read back
 * unchanged, how a folder that cannot be made is reported, and the strict reading of the journal
 * flag. EnvGuard changes variables for one case and puts them back when it goes out of scope.
 */
#include "settings/SettingsStore.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using settings::SettingsStore;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// Sets environment variables for one test and puts the old values back.
class EnvGuard {
public:
    ~EnvGuard() {
        // Restoring newest-first means a name set twice ends with its first saved value, which is
        // the one from before the guard.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second)
                qputenv(it->first.constData(), *it->second);
            else
                qunsetenv(it->first.constData());
        }
    }
    void set(const char* name, const char* value) {
        // An unset variable is kept as nullopt, apart from one set to empty, so the destructor can
        // tell whether to unset it or put the old value back.
        m_saved.emplace_back(name,
                             qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        if (value == nullptr)
            qunsetenv(name);
        else
            qputenv(name, value);
    }

private:
    // Each pair is a variable name and its earlier value, in the order set() was called.
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> m_saved;
};

} // namespace

TEST(SettingsStore, FolderFollowsAppDataThenXdgThenHome) {
    struct Case {
        const char* appData;
        const char* xdg;
        QString expected;
    };
    const QString home = QDir::homePath();
    // An empty APPDATA falls through like an unset one. A relative XDG_CONFIG_HOME is passed over
    // for the home folder's .config.
    const Case cases[] = {
        {"/data/app", "/xdg", "/data/app/Qelvane"},
        {nullptr, "/xdg", "/xdg/Qelvane"},
        {"", "/xdg", "/xdg/Qelvane"},
        {nullptr, "relative/xdg", home + "/.config/Qelvane"},
        {nullptr, nullptr, home + "/.config/Qelvane"},
    };
    for (const auto& c : cases) {
        // A fresh guard for each case restores the environment before the next case sets its own
        // values.
        EnvGuard env;
        env.set("APPDATA", c.appData);
        env.set("XDG_CONFIG_HOME", c.xdg);
        EXPECT_EQ(SettingsStore::defaultFolder(), c.expected);
    }
}

TEST(SettingsStore, MissingFileGivesMissingKeyDefaults) {
    TempDir dir;
    const SettingsStore store(dir.file("Qelvane"));
    const auto stored = store.loadSwitches();
    const std::array<const char*, 11> expected = {"真", "真", "真", "真", "假", "假",
                                                  "假", "真", "假", "假", "假"};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(stored[i], expected[i]) << i;
    EXPECT_EQ(store.lastPath(), "");
    EXPECT_EQ(store.interceptListText(), "");
    EXPECT_FALSE(QFileInfo::exists(store.folder())); // reading creates nothing
}

TEST(SettingsStore, EnsureFileCreatesFolderAndEmptyFileOnce) {
    TempDir dir;
    const SettingsStore store(dir.file("a/b/Qelvane"));
    ASSERT_TRUE(store.ensureFileExists());
    EXPECT_TRUE(QFileInfo(store.filePath()).isFile());
    EXPECT_EQ(QFileInfo(store.filePath()).size(), 0);
    writeFile(store.filePath(), "[设置]\n创建=假\n");
    // A second call must leave existing content alone rather than emptying the file again.
    ASSERT_TRUE(store.ensureFileExists());
    EXPECT_EQ(readFile(store.filePath()).toStdString(), "[设置]\n创建=假\n");
}

TEST(SettingsStore, SaveWritesElevenKeysInOrderAndKeepsOtherKeys) {
    TempDir dir;
    const SettingsStore store(dir.path());
    // The keys already in the file stay first. The eleven switches are appended after them in a
    // fixed order.
    writeFile(store.filePath(), "[设置]\n拦截列表=A|分||隔|x|结||束|\n上次监控路径=/w\n");
    const auto result =
        store.saveSwitches({true, false, true, false, true, false, true, false, true, false, true});
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(readFile(store.filePath()).toStdString(),
              "[设置]\n拦截列表=A|分||隔|x|结||束|\n上次监控路径=/w\n"
              "创建=真\n删除=假\n修改=真\n重命名=假\n弹窗提示=真\n询问撤销=假\n保存上次监控路径=真\n"
              "进程创建=假\n自动暂停新创建的进程=真\n自动拒绝指定进程创建=假\n自动拒绝指定文件创建=真\n");
}

TEST(SettingsStore, LongValuesReadBackWhole) {
    TempDir dir;
    const SettingsStore store(dir.path());
    std::string list;
    // Each entry is about 60 bytes: 32 letters, 16 bytes of separators and label, one to three
    // digits, then 10 more bytes. So 1000 entries come to roughly 60 KB.
    for (int i = 0; i < 1000; ++i)
        list += std::string(32, 'A' + i % 6) + "|分||隔|描述" + std::to_string(i) + "|结||束|";
    ASSERT_GT(list.size(), 10240u);
    ASSERT_TRUE(store.writeInterceptListText(list).ok);
    EXPECT_EQ(store.interceptListText(), list);
}

TEST(SettingsStore, PathsWithBlanksAndQuotesRoundTrip) {
    TempDir dir;
    const SettingsStore store(dir.path());
    // Leading and trailing blanks, quotes, '=' and ';' must all survive a write and read back; so
    // must the empty path.
    for (const std::string path : {" /lead", "/trail ", "\"/quoted\"", "/中文 路径/a=b;c", ""}) {
        ASSERT_TRUE(store.writeLastPath(path).ok);
        EXPECT_EQ(store.lastPath(), path);
    }
}

TEST(SettingsStore, SaveCreatesMissingFolderButReportsImpossibleOne) {
    TempDir dir;
    const SettingsStore fresh(dir.file("new/Qelvane"));
    EXPECT_TRUE(fresh.writeLastPath("/x").ok);
    EXPECT_EQ(fresh.lastPath(), "/x");

    // A plain file stands where the folder should go, so the folder cannot be made, and the error
    // text must name the intended path.
    writeFile(dir.file("file"), "");
    const SettingsStore blocked(dir.file("file/Qelvane"));
    const auto result = blocked.saveSwitches({});
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.contains(dir.file("file/Qelvane"))) << result.error.toStdString();
}

TEST(SettingsStore, CloudHostIsAKeyOfItsOwnAndLeavesTheRestAlone) {
    TempDir dir;
    const SettingsStore store(dir.path());
    writeFile(store.filePath(),
              "; kept\n[设置]\n创建=假\n拦截列表=A|分||隔|x|结||束|\n[其他]\n云查询服务器=other\n");
    EXPECT_EQ(store.cloudHost(), "");
    ASSERT_TRUE(store.writeCloudHost("https://scan.example:8443").ok);
    EXPECT_EQ(store.cloudHost(), "https://scan.example:8443");
    EXPECT_EQ(readFile(store.filePath()).toStdString(),
              "; kept\n[设置]\n创建=假\n拦截列表=A|分||隔|x|结||束|\n云查询服务器=https://scan.example:8443\n"
              "[其他]\n云查询服务器=other\n");
    EXPECT_EQ(store.loadSwitches()[0], "假");
}

TEST(SettingsStore, SystemJournalIsOnOnlyForTrueInItsSection) {
    // Only the exact value 真 under [设置] turns the journal on. "1", an empty value, another section
    // or no file all leave it off.
    const struct {
        const char* text; // nullptr: no settings file
        bool on;
    } cases[] = {
        {nullptr, false},
        {"[设置]\n写入系统日志=真\n", true},
        {"[设置]\n写入系统日志=假\n", false},
        {"[设置]\n写入系统日志=1\n", false},
        {"[设置]\n写入系统日志=\n", false},
        {"[其他]\n写入系统日志=真\n", false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const SettingsStore store(dir.path());
        if (c.text)
            writeFile(store.filePath(), c.text);
        EXPECT_EQ(store.systemJournal(), c.on) << (c.text ? c.text : "no file");
    }
}
