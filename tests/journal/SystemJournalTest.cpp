// Log rows in the real system journal, read back with journalctl. Where no journal runs here,
// each test runs again inside a journal of its own (support/with-private-journal.sh).
#include "journal/JournalWriter.h"
#include "log/LogStore.h"
#include "log/OperationKind.h"
#include "support/RunningApplication.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace eventlog;

namespace {

using Entry = std::map<std::string, std::string>;

struct Output {
    int exitCode = -1;
    QByteArray out;
};

Output run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env,
           int waitMs = 30000) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(waitMs)) {
        process.kill();
        process.waitForFinished();
        return {-1, process.readAll()};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAll()};
}

Output journalctl(const QStringList& arguments) {
    return run(QStringLiteral("journalctl"), QStringList{"--no-pager"} + arguments,
               QProcessEnvironment::systemEnvironment());
}

// A field as journalctl's JSON gives it: text, or an array of byte values for a value that is
// not printable UTF-8.
std::string bytesOf(const QJsonValue& value) {
    if (!value.isArray())
        return value.toString().toStdString();
    std::string bytes;
    for (const QJsonValue& b : value.toArray())
        bytes += static_cast<char>(b.toInt());
    return bytes;
}

// The entries this process wrote with SYSLOG_IDENTIFIER "quorvel", oldest first; waits until
// there are `count` of them (journald stores what it receives a moment later).
std::vector<Entry> entriesOfThisProcess(std::size_t count) {
    std::vector<Entry> entries;
    for (int attempt = 0; attempt < 300; ++attempt) {
        const Output out = journalctl(
            {"-o", "json", "SYSLOG_IDENTIFIER=quorvel", "_PID=" + QString::number(::getpid())});
        entries.clear();
        for (const QByteArray& line : out.out.split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (object.isEmpty())
                continue;
            Entry entry;
            for (auto it = object.begin(); it != object.end(); ++it)
                entry[it.key().toStdString()] = bytesOf(it.value());
            entries.push_back(std::move(entry));
        }
        if (entries.size() >= count)
            break;
        QTest::qWait(100);
    }
    return entries;
}

// Runs `test` where a journal runs. Where none does, the current test is run again inside a
// private one and its result counts here; where that cannot be had either, the test is
// skipped with the reason.
void inAJournal(const std::function<void()>& test) {
    if (QFileInfo::exists(QStringLiteral("/run/systemd/journal/socket"))) {
        const Output probe = journalctl({"-q", "-n", "0"});
        if (probe.exitCode != 0 || probe.out.contains("insufficient permissions"))
            GTEST_SKIP() << "journalctl cannot read the journal here: " << probe.out.toStdString();
        test();
        return;
    }
    ASSERT_FALSE(qEnvironmentVariableIsSet("QUORVEL_IN_PRIVATE_JOURNAL")) << "the private journal has no socket";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORVEL_IN_PRIVATE_JOURNAL", "1");
    const Output inside =
        run(QStringLiteral(QUORVEL_PRIVATE_JOURNAL),
            {QCoreApplication::applicationFilePath(),
             QStringLiteral("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name())},
            env, 100000);
    if (inside.exitCode == 77)
        GTEST_SKIP() << "no journal runs here, and none can be started: " << inside.out.trimmed().toStdString();
    EXPECT_EQ(inside.exitCode, 0) << inside.out.toStdString();
    EXPECT_TRUE(inside.out.contains("[  PASSED  ] 1 test.")) << inside.out.toStdString();
    EXPECT_FALSE(inside.out.contains("[  SKIPPED ]")) << inside.out.toStdString();
}

std::string field(const Entry& entry, const std::string& name) {
    const auto it = entry.find(name);
    return it == entry.end() ? "<none>" : it->second;
}

} // namespace

// Every row becomes one entry, in the order the rows were added, its cells as fields whose bytes
// are the cells' own (a name that is not UTF-8, a newline in a name); the pid is there only
// where the row knows it: the process a row is about, or the one that made the change.
TEST(SystemJournal, EachRowIsOneEntryWithItsCellsAsFields) {
    inAJournal([] {
        testing_support::TempDir dir;
        const std::string root = QFile::encodeName(dir.path()).toStdString();
        const std::string latin1 = root + "/caf\xE9.txt";
        const std::string newline = root + "/two\nlines";
        const std::string oldName = root + "/a";
        const std::string program = root + "/prog";
        LogStore log;
        journal::JournalWriter writer(log);
        const struct {
            CellTexts cells;
            const char* message;
        } rows[] = {
            {{"创建", "2026年12月12日 10:00:01", latin1, "-", "MD5: d41d8cd98f00b204e9800998ecf8427e", "", "",
              "", "", "", "777 touch", "777"},
             "创建 %1/caf\uFFFD.txt (MD5: d41d8cd98f00b204e9800998ecf8427e)"},
            {{"重命名", "2026年12月12日 10:00:02", oldName, newline, "-"}, "重命名 %1/a -> %1/two\nlines"},
            {{"进程创建", "2026年12月12日 10:00:03", program, "-", "PID: 4242", "4242"},
             "进程创建 %1/prog (PID: 4242)"},
        };
        for (const auto& r : rows)
            log.append(r.cells, StatusImage::Created);
        writer.stop();
        EXPECT_EQ(writer.written(), 3u);
        EXPECT_EQ(writer.refused(), 0u);

        const std::vector<Entry> entries = entriesOfThisProcess(3);
        ASSERT_EQ(entries.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            const Entry& e = entries[i];
            const CellTexts& cells = rows[i].cells;
            SCOPED_TRACE(i);
            EXPECT_EQ(field(e, "QUORVEL_KIND"), cells[CellKind]);
            EXPECT_EQ(field(e, "QUORVEL_TIME"), cells[CellTime]);
            EXPECT_EQ(field(e, "QUORVEL_PATH"), cells[CellPath]);
            EXPECT_EQ(field(e, "QUORVEL_CHANGE"), cells[CellChange]);
            EXPECT_EQ(field(e, "QUORVEL_EXTRA"), cells[CellExtraInfo]);
            // A process row's own pid, or the pid of the process that made a file operation.
            const std::string_view pid = !cells[CellPid].empty() ? cells[CellPid] : cells[CellOperatorPid];
            EXPECT_EQ(field(e, "QUORVEL_PID"), pid.empty() ? "<none>" : pid);
            EXPECT_EQ(field(e, "MESSAGE"), QString::fromUtf8(rows[i].message).arg(dir.path()).toStdString());
            EXPECT_EQ(field(e, "PRIORITY"), "6");
        }
    });
}

// With the settings key on, the program's own rows reach the journal and still the window's
// log; without it nothing is written.
TEST(SystemJournal, TheProgramWritesItsRowsOnlyWhenTheSettingsSaySo) {
    inAJournal([] {
        {
            testing_support::RunningApplication off;
            EXPECT_EQ(off.application.journalWriter(), nullptr);
        }
        testing_support::RunningApplication on("[设置]\n写入系统日志=真\n");
        ASSERT_NE(on.application.journalWriter(), nullptr);
        on.startMonitoring();
        const std::string file = on.root + "made.txt";
        testing_support::writeFile(on.watched.file("made.txt"), "");
        ASSERT_TRUE(QTest::qWaitFor([&] { return on.application.log().rowCount() > 0; }, 30000));
        EXPECT_EQ(on.application.log().cell(0, CellPath), file);

        const std::vector<Entry> entries = entriesOfThisProcess(1);
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(field(entries[0], "QUORVEL_KIND"), kindText(OperationKind::Created));
        EXPECT_EQ(field(entries[0], "QUORVEL_PATH"), file);
    });
}
