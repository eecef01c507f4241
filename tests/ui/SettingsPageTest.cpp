/*
 * Checks the settings page's boxes against a settings file: how they are ticked and enabled after
 * loading, how a click on one box unticks or disables others, and what restoring defaults and
 * saving write or show. Fixture gives each test its own temporary folder, store and main window,
 * and reports the page as two strings of '1' and '0', one character per switch in switchAt order,
 * so a whole page is compared at once. A table of file texts drives a parameterized test that also
 * checks that the Switches object handed to the window agrees with the ticks.
 */
#include "ui/SettingsPage.h"
#include "settings/SettingsStore.h"
#include "support/TestEnvironment.h"
#include "toolkit/MessageBox.h"
#include "ui/MainWindow.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using settings::Switch;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// A main window over a settings folder of its own, showing the settings page.
struct Fixture {
    explicit Fixture(std::string_view fileText = {}) {
        // An empty text writes no file, so the empty_file case loads with no settings file
        // present.
        if (!fileText.empty())
            writeFile(store.filePath(), fileText);
        window.settingsPage().load(store.loadSwitches());
        window.show();
        window.showPage(ui::Page::Settings);
    }
    ui::SettingsPage& page() { return window.settingsPage(); }
    // Character i is switch switchAt(i); "11110001000" means boxes 1 to 4 and box 8 are ticked.
    std::string tickedString() {
        std::string s;
        for (std::size_t i = 0; i < settings::kSwitchCount; ++i)
            s += page().box(settings::switchAt(i))->isChecked() ? '1' : '0';
        return s;
    }
    std::string enabledString() {
        std::string s;
        for (std::size_t i = 0; i < settings::kSwitchCount; ++i)
            s += page().box(settings::switchAt(i))->isEnabled() ? '1' : '0';
        return s;
    }
    void click(Switch s) { QTest::mouseClick(page().box(s), Qt::LeftButton); }

    // Members are built in declaration order: dir before store, which takes its path, and store
    // and switches before window, which takes both.
    TempDir dir;
    settings::SettingsStore store{dir.path()};
    settings::Switches switches;
    ui::MainWindow window{store, switches};
};

struct LoadCase {
    const char* name;
    const char* file;
    // Eleven characters in tickedString's format; the enabled string below has the same format.
    const char* ticked;  // boxes 1..11
    const char* enabled; // boxes 1..11
};

// Makes gtest print only the case name when a parameter is shown in a failure.
void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << c.name;
}

// Loading keeps a tick even where its box ends up disabled: in process_off_suspend_on box 9 stays
// ticked but disabled because box 8 is off. In crlf_bom_and_junk the only change from the defaults
// is box 5 ticked, so the 删除=假 before the section header is ignored and the later 弹窗提示=假 does not
// undo the first 真.
const LoadCase kLoadCases[] = {
    {"empty_file", "", "11110001000", "11111111101"},
    {"all_on",
     "[设置]\n创建=真\n删除=真\n修改=真\n重命名=真\n弹窗提示=真\n询问撤销=真\n保存上次监控路径=真\n"
     "进程创建=真\n自动暂停新创建的进程=真\n自动拒绝指定进程创建=真\n自动拒绝指定文件创建=真\n",
     "11111111111", "11111111111"},
    {"all_off",
     "[设置]\n创建=假\n删除=假\n修改=假\n重命名=假\n弹窗提示=假\n询问撤销=假\n保存上次监控路径=假\n"
     "进程创建=假\n自动暂停新创建的进程=假\n自动拒绝指定进程创建=假\n自动拒绝指定文件创建=假\n",
     "00000000000", "11111111000"},
    {"process_off_suspend_on", "[设置]\n进程创建=假\n自动暂停新创建的进程=真\n", "11110000100",
     "11111111011"},
    {"create_off_deny_file_on", "[设置]\n创建=假\n自动拒绝指定文件创建=真\n", "01110001001", "11111111100"},
    {"deny_process_without_suspend", "[设置]\n自动拒绝指定进程创建=真\n", "11110001010", "11111111101"},
    {"only_exact_true_text_is_on", "[设置]\n弹窗提示=1\n询问撤销=true\n创建=真 \n删除=TRUE\n重命名=\n",
     "10100001000", "11111111101"},
    {"crlf_bom_and_junk",
     "\xEF\xBB\xBF\x01\x02junk\r\n删除=假\r\n[设置]\r\n弹窗提示=真\r\n弹窗提示=假\r\nnoequals\r\n",
     "11111001000", "11111111101"},
};

class SettingsLoadTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(SettingsLoadTest, BoxesFollowFileAndInterlocks) {
    Fixture f(GetParam().file);
    EXPECT_EQ(f.tickedString(), GetParam().ticked);
    EXPECT_EQ(f.enabledString(), GetParam().enabled);
    // The window's Switches must match the ticks, including ticked boxes that are disabled.
    for (std::size_t i = 0; i < settings::kSwitchCount; ++i)
        EXPECT_EQ(f.switches.on(settings::switchAt(i)), GetParam().ticked[i] == '1') << i;
}

// The generator names each instance after its case, so test names read
// Files/SettingsLoadTest.BoxesFollowFileAndInterlocks/all_on.
INSTANTIATE_TEST_SUITE_P(Files, SettingsLoadTest, ::testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

// Unlike loading, a click that unticks Create also unticks and disables DenyFile; ticking Create
// again enables DenyFile but leaves it unticked.
TEST(SettingsPage, CreateInterlockGovernsDenyFile) {
    Fixture f("[设置]\n自动拒绝指定文件创建=真\n");
    ASSERT_TRUE(f.page().ticked(Switch::DenyFile));
    f.click(Switch::Create);
    EXPECT_FALSE(f.page().ticked(Switch::DenyFile));
    EXPECT_FALSE(f.page().box(Switch::DenyFile)->isEnabled());
    EXPECT_FALSE(f.switches.on(Switch::DenyFile));
    f.click(Switch::Create);
    EXPECT_TRUE(f.page().box(Switch::DenyFile)->isEnabled());
    EXPECT_FALSE(f.page().ticked(Switch::DenyFile));
}

TEST(SettingsPage, ProcessInterlocksChainDownwards) {
    Fixture f("[设置]\n进程创建=假\n");
    // Counts processWatchSwitched emissions; each carries one bool argument, read with
    // at(0).toBool().
    QSignalSpy watch(&f.page(), &ui::SettingsPage::processWatchSwitched);
    ASSERT_EQ(f.enabledString(), "11111111001");

    f.click(Switch::ProcessCreate);
    EXPECT_EQ(f.enabledString(), "11111111101"); // only 选择框9 becomes usable
    ASSERT_EQ(watch.count(), 1);
    EXPECT_TRUE(watch.at(0).at(0).toBool());

    f.click(Switch::AutoSuspend);
    f.click(Switch::DenyProcess);
    EXPECT_EQ(f.tickedString(), "11110001110");
    EXPECT_TRUE(f.switches.on(Switch::DenyProcess));

    // Unticking AutoSuspend also unticks DenyProcess and disables box 10 again.
    f.click(Switch::AutoSuspend);
    EXPECT_EQ(f.tickedString(), "11110001000");
    EXPECT_EQ(f.enabledString(), "11111111101");

    f.click(Switch::AutoSuspend);
    // Unticking ProcessCreate clears box 9 and disables boxes 9 and 10, and the signal fires a
    // second time with false.
    f.click(Switch::ProcessCreate);
    EXPECT_EQ(f.tickedString(), "11110000000");
    EXPECT_EQ(f.enabledString(), "11111111001");
    ASSERT_EQ(watch.count(), 2);
    EXPECT_FALSE(watch.at(1).at(0).toBool());
}

TEST(SettingsPage, RestoreDefaultsSetsValuesWithoutWriting) {
    const char* file = "[设置]\n创建=假\n弹窗提示=真\n询问撤销=真\n进程创建=真\n自动暂停新创建的进程="
                       "真\n自动拒绝指定进程创建=真\n";
    Fixture f(file);
    QSignalSpy watch(&f.page(), &ui::SettingsPage::processWatchSwitched);
    QTest::mouseClick(f.window.form().超级按钮1, Qt::LeftButton);
    // The restored defaults differ from those of an empty file: box 7 ticked and box 8 unticked,
    // against "11110001000" on load.
    EXPECT_EQ(f.tickedString(), "11110010000");
    EXPECT_EQ(f.enabledString(), "11111111001");
    ASSERT_EQ(watch.count(), 1);
    EXPECT_FALSE(watch.at(0).at(0).toBool());
    // The file keeps its earlier text byte for byte, and no box is shown.
    EXPECT_EQ(testing_support::readFile(f.store.filePath()).toStdString(), file);
    EXPECT_TRUE(toolkit::MessageBox::takeShown().empty());
}

TEST(SettingsPage, SaveWritesBoxesAndConfirms) {
    Fixture f;
    f.click(Switch::Popup);
    QTest::mouseClick(f.window.form().按钮4, Qt::LeftButton);
    const auto shown = toolkit::MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "设置已保存");
    EXPECT_EQ(shown[0].title, "提示");
    EXPECT_EQ(shown[0].icon, toolkit::MessageIcon::Information);
    const auto stored = f.store.loadSwitches();
    // Values are stored as the text 真 or 假: Popup was clicked on from its default off, while
    // AskUndo stays at its default.
    EXPECT_EQ(stored[static_cast<std::size_t>(Switch::Popup)], "真");
    EXPECT_EQ(stored[static_cast<std::size_t>(Switch::AskUndo)], "假");
}

TEST(SettingsPage, SaveFailureIsReportedNotConfirmed) {
    Fixture f;
    // The settings file's place is taken by a folder, which no write can replace.
    ASSERT_TRUE(QDir().mkpath(f.store.filePath()));
    QTest::mouseClick(f.window.form().按钮4, Qt::LeftButton);
    const auto shown = toolkit::MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].text, "设置已保存");
    EXPECT_TRUE(shown[0].text.contains(f.store.filePath())) << shown[0].text.toStdString();
    EXPECT_EQ(shown[0].title, "警告");
    EXPECT_EQ(shown[0].icon, toolkit::MessageIcon::Warning);
}
