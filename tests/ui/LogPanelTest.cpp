/*
 * Tests how LogPanel carries LogStore state into the main window: counters into labels and chart
 * items, status images into list icons, the last operation into its label, column layout, header
 * sorting, and CSV export through LogExporter, including a failed write and a shutdown mid-export.
 * Running starts a full application over a temp directory; pie and bar read the first series of
 * each chart. Export files land in the working directory, which InDirectory sets and restores
 * around those tests. barAxisMaximum's bands are checked on their own at the end.
 */
#include "ui/LogPanel.h"
#include "app/Application.h"
#include "log/CsvExport.h"
#include "log/OperationKind.h"
#include "support/TestEnvironment.h"
#include "toolkit/MessageBox.h"
#include "ui/CounterViews.h"
#include "ui/LogExporter.h"
#include "ui/MainWindow.h"

#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QPieSeries>
#include <QPieSlice>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace eventlog;

namespace {

struct Running {
    Running() { application.start(); }
    Ui::MainWindow& form() { return application.mainWindow()->form(); }
    ui::LogPanel& panel() { return *application.logPanel(); }
    void refresh() { panel().model().refresh(); }
    QString label(const char* name) { return application.mainWindow()->findChild<QLabel*>(name)->text(); }
    // Reads the value of pie slice item, assuming the chart's first series is a QPieSeries.
    double pie(int item) {
        auto* series = static_cast<QPieSeries*>(form().饼形图控件1->chart()->series().first());
        return series->slices().at(item)->value();
    }
    // Reads entry item of the first bar set.
    double bar(int item) {
        auto* series = static_cast<QBarSeries*>(form().柱状图控件1->chart()->series().first());
        return series->barSets().first()->at(item);
    }

    testing_support::TempDir dir;
    app::Application application{dir.path()};
};

// Restores the working directory after an export test.
struct InDirectory {
    // The previous directory is saved before switching and restored on destruction, even when an
    // ASSERT ends the test early.
    explicit InDirectory(const QString& path) : previous(QDir::currentPath()) { QDir::setCurrent(path); }
    ~InDirectory() { QDir::setCurrent(previous); }
    QString previous;
};

} // namespace

// The chart views come with default charts; the panel puts its own in their place.
TEST(LogPanel, ReplacedDefaultChartsAreFreed) {
    testing_support::TempDir dir;
    settings::SettingsStore store(dir.path());
    settings::Switches switches;
    ui::MainWindow window(store, switches);
    const QPointer<QChart> defaults[] = {window.form().饼形图控件1->chart(),
                                         window.form().柱状图控件1->chart()};
    LogStore log;
    ui::LogPanel panel(window.form(), log, &window);
    for (const auto& chart : defaults)
        EXPECT_TRUE(chart.isNull());
}

TEST(LogPanel, CountersReachLabelsAndChartItems) {
    Running app;
    LogStore& log = app.application.log();
    // Two rows, one of them 删除, give sjzs "2" and scsj "1"; Denied 12 reaches yjzsj and bar item
    // 2, and 12 falls in the 10–99 band so the axis maximum is 100.
    log.appendLogRow("删除", "t", "/d", "-", StatusImage::Deleted);
    log.appendLogRow("修改", "t", "/m", "-", StatusImage::Modified);
    log.setCounter(Counter::Denied, 12);
    app.refresh();
    EXPECT_EQ(app.label("sjzs"), "2");
    EXPECT_EQ(app.label("scsj"), "1");
    // The list shows each row's status image as the icon of its first column.
    const QAbstractItemModel* shown = app.form().超级列表框1->model();
    EXPECT_FALSE(shown->data(shown->index(0, CellKind), Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_TRUE(shown->data(shown->index(0, CellPath), Qt::DecorationRole).isNull());
    EXPECT_EQ(app.label("yjzsj"), "12");
    EXPECT_EQ(app.pie(3), 1.0); // "删除" is pie item 3
    EXPECT_EQ(app.pie(1), 1.0); // "修改" is pie item 1
    EXPECT_EQ(app.bar(2), 12.0);
    EXPECT_EQ(app.panel().barAxisMaximum(), 100);

    // Row 0 is the 删除 row; removing it updates labels and the pie without a further refresh.
    app.panel().model().removeLogRow(0);
    EXPECT_EQ(app.label("sjzs"), "1");
    EXPECT_EQ(app.label("scsj"), "0");
    EXPECT_EQ(app.pie(3), 0.0);

    log.setCounter(Counter::Denied, 0);
    // With Denied back at 0, the largest bar is Undone at 150, which falls in the 100–999 band and
    // gives 1000.
    log.setCounter(Counter::Undone, 150);
    app.refresh();
    EXPECT_EQ(app.panel().barAxisMaximum(), 1000);

    // Clearing resets all ten labels, the five pie items, the four bars and the axis back to 10.
    app.panel().model().clearLog();
    for (const char* name :
         {"sjzs", "cjsj", "xgsj", "cmmsj", "scsj", "jccjsj", "ycxsj", "yztsj", "yjzsj", "yljsj"})
        EXPECT_EQ(app.label(name), "0") << name;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(app.pie(i), 0.0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(app.bar(i), 0.0);
    EXPECT_EQ(app.panel().barAxisMaximum(), 10);
}

TEST(LogPanel, LastOperationHidesPlaceholderAndShowsDetails) {
    Running app;
    // 透明标签20 shows while no operation is recorded and hides once one is; a double-click on 透明标签17
    // shows the details box with the exact text below.
    EXPECT_FALSE(app.form().透明标签20->isHidden());
    app.application.log().recordLastOperation(OperationKind::Created, "/w/新建文本文档.txt");
    app.refresh();
    EXPECT_TRUE(app.form().透明标签20->isHidden());
    EXPECT_TRUE(app.form().透明标签17->text().contains("/w/新建文本文档.txt"));
    QTest::mouseDClick(app.form().透明标签17, Qt::LeftButton);
    const auto shown = toolkit::MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "详细信息");
    EXPECT_EQ(shown[0].text, "最后操作信息: \r\n   操作类型:    创建\r\n   被操作文件: /w/新建文本文档.txt");
    EXPECT_EQ(shown[0].icon, toolkit::MessageIcon::None);
}

// The list's five columns keep their places and widths; the operating process comes after
// "附加信息", where the list scrolls to it.
TEST(LogPanel, TheProcessColumnFollowsTheFiveColumns) {
    Running app;
    auto* list = app.form().超级列表框1;
    const auto* header = list->horizontalHeader();
    // Sections sit end to end, so the expected left edges are 0, 80, 220, 420, 620 and 700.
    const int widths[] = {80, 140, 200, 200, 80, 120};
    const char* titles[] = {"被操作类型", "被操作时间", "被操作文件", "文件被改变", "附加信息", "操作进程"};
    ASSERT_EQ(header->count(), 6);
    int x = 0;
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(header->sectionPosition(c), x) << c;
        EXPECT_EQ(header->sectionSize(c), widths[c]) << c;
        EXPECT_EQ(list->model()->headerData(c, Qt::Horizontal).toString(), titles[c]);
        x += widths[c];
    }
    EXPECT_EQ(list->geometry(), QRect(32, 184, 528, 312));
    EXPECT_NE(list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST(LogPanel, HeaderClickSortsAndExportFollowsTheListOrder) {
    Running app;
    InDirectory cwd(app.dir.path());
    LogStore& log = app.application.log();
    log.appendLogRow("创建", "2014年1月5日10时0分1秒", "/late", "-", StatusImage::Created);
    log.appendLogRow("创建", "2014年1月5日9时3分7秒", "/early", "-", StatusImage::Created);
    app.refresh();
    auto* header = app.form().超级列表框1->horizontalHeader();
    // Clicks 5 px inside section 1, the time column, so the rows are sorted by time and "/early"
    // lands at position 0.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(1) + 5, header->height() / 2));
    EXPECT_EQ(log.cell(0, CellPath), "/early");

    auto* exporter = app.application.mainWindow()->findChild<ui::LogExporter*>();
    ASSERT_NE(exporter, nullptr);
    QSignalSpy finished(exporter, &ui::LogExporter::finished);
    // 按钮2 is disabled while the export runs and enabled again after finished; the progress bar
    // ends at 1000, and the written file keeps the list's order.
    QTest::mouseClick(app.form().按钮2, Qt::LeftButton);
    EXPECT_FALSE(app.form().按钮2->isEnabled());
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    EXPECT_TRUE(app.form().按钮2->isEnabled());
    EXPECT_EQ(app.form().进度条1->value(), 1000);
    const auto shown = toolkit::MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "日志导出完成");
    EXPECT_EQ(shown[0].title, "提示");
    const QByteArray file = testing_support::readFile(ui::LogExporter::exportPath());
    EXPECT_LT(file.indexOf("/early"), file.indexOf("/late"));
}

TEST(LogPanel, ExportThatCannotWriteSaysWhy) {
    Running app;
    InDirectory cwd(app.dir.path());
    // A folder in the file's place: no write can replace it, not even root's.
    ASSERT_TRUE(QDir().mkpath(ui::LogExporter::exportPath()));
    auto* exporter = app.application.mainWindow()->findChild<ui::LogExporter*>();
    QSignalSpy finished(exporter, &ui::LogExporter::finished);
    exporter->startExport();
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    const auto shown = toolkit::MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].icon, toolkit::MessageIcon::Warning);
    EXPECT_TRUE(shown[0].text.contains(ui::LogExporter::exportPath())) << shown[0].text.toStdString();
    EXPECT_TRUE(app.form().按钮2->isEnabled());
}

TEST(LogPanel, ShutdownDuringAnExportLeavesNoThreadAndNoFile) {
    const int threadsBefore = testing_support::threadCount();
    Running app;
    testing_support::TempDir exportDir;
    InDirectory cwd(exportDir.path());
    // 300000 rows keep the export busy long enough for requestExit to land while it runs.
    for (int i = 0; i < 300000; ++i)
        app.application.log().appendLogRow("修改", "2014年1月5日", "/a/rather/long/path/to/a/file.txt", "-",
                                           StatusImage::Modified);
    app.application.mainWindow()->findChild<ui::LogExporter*>()->startExport();
    app.application.requestExit();
    EXPECT_EQ(app.application.workers().running(), 0u);
    // Deferred deletions are flushed so a thread object queued for deleteLater is gone before
    // threads are counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(testing_support::threadCount(), threadsBefore);
    EXPECT_TRUE(toolkit::MessageBox::takeShown().empty());
    // The export is called off: no part of a file is left behind, neither under its own name
    // nor as the temporary file it was being written to (should it have finished first, it is
    // whole).
    const QStringList left = QDir(exportDir.path()).entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : left)
        EXPECT_EQ(name.toStdString(), QFileInfo(ui::LogExporter::exportPath()).fileName().toStdString());
    if (!left.isEmpty())
        EXPECT_EQ(testing_support::readFile(ui::LogExporter::exportPath()).count("\r\n"), 300001);
}

TEST(BarAxis, BandsOfTheLargestBar) {
    // Each band covers one power of ten: 0–9 gives 10, 10–99 gives 100, up to 999999 giving
    // 1000000; 1000000 and negative values give no maximum.
    const std::pair<std::int64_t, std::optional<int>> cases[] = {
        {0, 10},           {9, 10},       {10, 100},     {12, 100},       {99, 100},
        {150, 1000},       {999, 1000},   {1000, 10000}, {99999, 100000}, {100000, 1000000},
        {999999, 1000000}, {1000000, {}}, {-1, {}},
    };
    for (const auto& [m, expected] : cases)
        EXPECT_EQ(ui::barAxisMaximum(m), expected) << m;
}
