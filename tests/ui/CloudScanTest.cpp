/*
 * Drives the cloud scan of a log row against a loopback HTTP server. Each test writes a file in
 * the watched folder, appends a log row naming it, calls scanRow and waits for running() to reach
 * zero. It then checks the recorded message boxes, the raw requests the server captured, the file
 * on disk and the wait label. The Scanning fixture passes every request through a Gate and then a
 * replaceable answer function, so a test can hold answers back and act while a scan is in flight.
 * Answers to message boxes and to the host dialog are queued before the scan, and shown boxes are
 * collected and taken for inspection.
 */
#include "ui/CloudScan.h"
#include "log/Gb18030.h"
#include "log/OperationKind.h"
#include "support/LoopbackHttpServer.h"
#include "support/RunningApplication.h"
#include "toolkit/Dialogs.h"
#include "toolkit/MessageBox.h"
#include "toolkit/Timing.h"
#include "ui/LogPanel.h"
#include "ui_MainWindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

using testing_support::LoopbackHttpServer;
using toolkit::MessageAnswer;
using toolkit::MessageButtons;
using toolkit::MessageIcon;

namespace {

// MD5 of the contents "hello" and "world".
constexpr const char* kHelloMd5 = "5D41402ABC4B2A76B9719D911017C592";
constexpr const char* kWorldMd5 = "7D793037A0760186574B0282F2F435E7";

// A reply as the service sends it, in GB18030.
std::string reply(const char* level, const char* type, const char* name) {
    // The XML is built as text and then appended through the GB18030 encoder. Level, class and
    // name fill its three elements, and class and name sit in CDATA so any text goes in unescaped.
    std::string bytes;
    eventlog::appendGb18030(bytes, std::string("<ret><e_level>") + level + "</e_level><class><![CDATA[" +
                                       type + "]]></class><malware><![CDATA[" + name + "]]></malware></ret>");
    return bytes;
}

// Holds the server's answers back until the test lets them go.
class Gate {
public:
    // Closing only clears the flag. A request already past pass() is not held back, so the gate
    // must be closed before the scan that it is meant to stop.
    void close() {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }
    void open() {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        // The notify comes after the lock is released, so woken waiters need not contend for it.
        // notify_all is used because two scans may wait at once.
        m_changed.notify_all();
    }
    void pass() {
        std::unique_lock lock(m_mutex);
        // The predicate form rechecks m_open after each wakeup, so a spurious wake, or an open
        // that happened before the wait began, cannot leave a request stuck.
        m_changed.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // The gate starts open, so tests that never touch it get their answers at once.
    bool m_open = true;
};

// The program with the service host set to a loopback server whose answer each test scripts.
struct Scanning {
    // The string is the whole settings file. With a host, the service key points at the loopback
    // server; without one, the scan has to ask for a host. server is declared before app, so its
    // port is already known when this initializer runs.
    explicit Scanning(bool withHost = true)
        : app(withHost
                  ? "[设置]\n创建=真\n云查询服务器=http://127.0.0.1:" + std::to_string(server.port()) + "\n"
                  : std::string("[设置]\n创建=真\n")) {}
    // Reopening the gate releases any request still held, so the server can finish its reply
    // instead of staying blocked in pass() while the fixture is torn down.
    ~Scanning() { gate.open(); }

    ui::CloudScan& scan() { return *app.application.cloudScan(); }
    eventlog::LogStore& log() { return app.application.log(); }
    QLabel& waitLabel() { return *app.form().透明标签1; }

    // A file in the watched folder, as the log names it.
    std::string file(const QString& name, std::string_view contents) {
        testing_support::writeFile(app.watched.file(name), contents);
        // QFile::encodeName gives the local 8-bit form of the name, so paths with non-ASCII names
        // match the log's bytes exactly.
        return QFile::encodeName(app.watched.file(name)).toStdString();
    }
    eventlog::RowId row(const std::string& path,
                        eventlog::OperationKind kind = eventlog::OperationKind::Created,
                        const std::string& change = "-") {
        // The row gets a fixed timestamp and a created-status image, and only its id is returned.
        // change carries the new name for a rename row and "-" otherwise.
        return log()
            .appendLogRow(eventlog::kindText(kind), "2014年11月1日12时0分0秒", path, change,
                          eventlog::StatusImage::Created)
            .id;
    }
    void waitUntilScansEnd() {
        // qWaitFor keeps processing events while it waits, so work that reaches the GUI thread,
        // such as the message boxes, is handled. The 20-second cap fails the test instead of
        // hanging.
        ASSERT_TRUE(QTest::qWaitFor([this] { return scan().running() == 0; }, 20000));
    }
    void waitForRequests(std::size_t count) {
        // The >= comparison lets requests already seen count. Tests use this to learn that a scan
        // has reached the server and is now held at the gate.
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() >= count; }, 20000));
    }

    Gate gate;
    std::mutex answerMutex;
    // By default the server answers 200 with level 0 and an empty class and name.
    std::function<LoopbackHttpServer::Answer(const std::string&)> answer = [](const std::string&) {
        return LoopbackHttpServer::reply(200, reply("0", "", ""));
    };
    LoopbackHttpServer server{[this](const std::string& request) {
        // pass() runs before answerMutex is taken, so a held request does not stop the test from
        // replacing answer meanwhile.
        gate.pass();
        std::lock_guard lock(answerMutex);
        return answer(request);
    }};
    testing_support::RunningApplication app;
};

// The lookup's body as the service expects it: eight form parts around the MD5, in GB18030.
std::string lookupBody(const std::string& md5) {
    // The delimiter is 31 dashes followed by a fixed token. Every part starts with it, and the
    // body ends with it plus two dashes and no trailing CRLF.
    const std::string delimiter = std::string(31, '-') + "7d83e2d7a141e";
    // The md5s value is the hash, a tab, a fixed size-and-name text, then a tab and CRLF. The
    // other fields are constants, and their order counts because requests are compared byte for
    // byte.
    const std::pair<const char*, std::string> fields[] = {
        {"md5s", md5 + "\t10485760 (\xB7\xE7\xCF\xD5)regqq.exe\t\r\n"},
        {"format", "XML"},
        {"product", "360zip"},
        {"combo", "360zip_main"},
        {"v", "2"},
        {"osver", "5.1"},
        {"vk", "5e7f09d4"},
        {"mid", "71c5be0293fd4a6e8c2b57d0e41f9a36"},
    };
    std::string body;
    for (const auto& [name, value] : fields)
        body +=
            delimiter + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    return body + delimiter + "--";
}

} // namespace

TEST(CloudScan, ALookupGoesOnTheWireByteForByte) {
    Scanning s;
    const std::string path = s.file("a.exe", "hello");
    // scanRow reports whether a scan was started. The request is checked only after
    // waitUntilScansEnd, once the scan has gone through.
    ASSERT_TRUE(s.scan().scanRow(s.row(path)));
    s.waitUntilScansEnd();

    const std::string host = "127.0.0.1:" + std::to_string(s.server.port());
    const std::string body = lookupBody(kHelloMd5);
    // Pinning the length checks lookupBody itself, and the Content-Length header below must carry
    // that same 931.
    ASSERT_EQ(body.size(), 931u);
    const std::string expected =
        "POST /file_health_info.php HTTP/1.1\r\n"
        "Host: " +
        host +
        "\r\n"
        "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n"
        "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
        "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n"
        "Referer: http://" +
        host +
        "/file_health_info.php\r\n"
        "Accept-Language: zh-cn\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: 931\r\n"
        "\r\n" +
        body;
    ASSERT_EQ(s.server.requests().size(), 1u);
    // The request is compared whole, so header order, spacing and every CRLF count.
    EXPECT_EQ(s.server.requests()[0], expected);
}

TEST(CloudScan, ShowsTheVerdictAndDeletesOnlyOnYes) {
    struct Case {
        const char* name;
        std::string reply;
        MessageAnswer answer;
        bool link; // the row names a link to the file
        QString text;
        MessageButtons buttons;
        MessageIcon icon;
        bool fileLeft;
    };
    // {PATH} is replaced in each case by the path the row names, which for a link is the .lnk path
    // and not its target.
    const QString unsafe = "病毒扫描结果: \r\n文件路径: {PATH}\r\n病毒类型: 木马\r\n病毒名称: "
                           "Trojan.X\r\n可疑程度: 75 %\r\n是否删除文件?";
    // Level 75 gives a Yes/No question showing class and name. Level 3 gives an information box
    // with only Ok, where the class is replaced by the safe-file text and the empty name shows as
    // "-".
    const Case cases[] = {
        {"unsafe, yes", reply("75", "木马", "Trojan.X"), MessageAnswer::Yes, false, unsafe,
         MessageButtons::YesNo, MessageIcon::Question, false},
        {"unsafe, no", reply("75", "木马", "Trojan.X"), MessageAnswer::No, false, unsafe,
         MessageButtons::YesNo, MessageIcon::Question, true},
        {"unsafe link, yes", reply("75", "木马", "Trojan.X"), MessageAnswer::Yes, true, unsafe,
         MessageButtons::YesNo, MessageIcon::Question, false},
        {"safe", reply("3", "木马", ""), MessageAnswer::Ok, false,
         "病毒扫描结果: \r\n文件路径: {PATH}\r\n病毒类型: 安全文件\r\n病毒名称: -\r\n可疑程度: 3 %",
         MessageButtons::Ok, MessageIcon::Information, true},
    };
    // Each case builds a fresh fixture, with its own server, application and watched folder.
    for (const Case& c : cases) {
        Scanning s;
        // The lambda holds a reference to c, which outlives the fixture built inside the same loop
        // pass.
        s.answer = [&c](const std::string&) { return LoopbackHttpServer::reply(200, c.reply); };
        const std::string target = s.file("病毒.exe", "hello");
        std::string path = target;
        if (c.link) {
            path = target + ".lnk";
            ASSERT_TRUE(QFile::link(QString::fromStdString(target), QString::fromStdString(path)));
        }
        // The answer is queued before the scan so that the verdict box takes it without a user.
        toolkit::MessageBox::setNextAnswer(c.answer);
        ASSERT_TRUE(s.scan().scanRow(s.row(path))) << c.name;
        s.waitUntilScansEnd();

        const auto shown = toolkit::MessageBox::takeShown();
        ASSERT_EQ(shown.size(), 1u) << c.name;
        EXPECT_EQ(shown[0].title, "病毒扫描结果") << c.name;
        EXPECT_EQ(shown[0].text, QString(c.text).replace("{PATH}", QString::fromStdString(path))) << c.name;
        EXPECT_EQ(shown[0].buttons, c.buttons) << c.name;
        EXPECT_EQ(shown[0].icon, c.icon) << c.name;
        // Only Yes removes the file; No, and the Ok of a safe verdict, leave it in place.
        EXPECT_EQ(QFileInfo::exists(QString::fromStdString(path)), c.fileLeft) << c.name;
        // A link goes as a link: what it points to stays.
        EXPECT_TRUE(c.link ? QFileInfo::exists(QString::fromStdString(target)) : true) << c.name;
        // The wait label shown during a scan must be hidden again once the scan has ended.
        EXPECT_TRUE(s.waitLabel().isHidden()) << c.name;
    }
}

// A service that cannot answer is a failure the user is told about, never a safe file.
TEST(CloudScan, AFailedLookupIsReportedAsAFailure) {
    toolkit::Timing fast;
    fast.httpTimeout = std::chrono::milliseconds(300);
    // ScopedTiming installs the 300 ms HTTP timeout while timing is in scope, so the silent case
    // fails quickly.
    toolkit::ScopedTiming timing(fast);
    // Each reason is the text expected in the box. The answers are a 503 status even with an
    // unsafe body, a 200 whose body carries no result, and no answer at all.
    const std::pair<const char*, LoopbackHttpServer::Answer> cases[] = {
        {"503", LoopbackHttpServer::reply(503, reply("75", "木马", "Trojan.X"))},
        {"没有查询结果", LoopbackHttpServer::reply(200, "<html>maintenance</html>")},
        {"没有响应", LoopbackHttpServer::silence()},
    };
    for (const auto& [reason, answer] : cases) {
        Scanning s;
        s.answer = [&answer](const std::string&) { return answer; };
        const std::string path = s.file("a.exe", "hello");
        ASSERT_TRUE(s.scan().scanRow(s.row(path)));
        s.waitUntilScansEnd();
        const auto shown = toolkit::MessageBox::takeShown();
        ASSERT_EQ(shown.size(), 1u) << reason;
        EXPECT_TRUE(shown[0].text.startsWith("云查询失败: ")) << shown[0].text.toStdString();
        EXPECT_TRUE(shown[0].text.contains(QString::fromUtf8(reason))) << shown[0].text.toStdString();
        EXPECT_TRUE(shown[0].text.contains(QString::fromStdString(path))) << shown[0].text.toStdString();
        EXPECT_FALSE(shown[0].text.contains("安全文件")) << reason;
        EXPECT_EQ(shown[0].icon, MessageIcon::Warning) << reason;
        // The file stays whatever the failure, since nothing was ever asked about deleting it.
        EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(path))) << reason;
    }
}

TEST(CloudScan, AnEmptyOrMissingFileEndsSilently) {
    Scanning s;
    // An empty file and a missing one both end before any request is sent, with no box shown and
    // the wait label hidden.
    const std::string empty = s.file("empty", "");
    ASSERT_TRUE(s.scan().scanRow(s.row(empty)));
    ASSERT_TRUE(s.scan().scanRow(s.row(empty + ".gone")));
    s.waitUntilScansEnd();
    EXPECT_TRUE(toolkit::MessageBox::takeShown().empty());
    EXPECT_TRUE(s.server.requests().empty());
    EXPECT_TRUE(s.waitLabel().isHidden());
    // 12345 is not an id in this fresh log, so scanRow refuses at once.
    EXPECT_FALSE(s.scan().scanRow(12345)); // no such row
}

TEST(CloudScan, ARenameRowIsScannedByItsNewName) {
    Scanning s;
    const std::string renamed = s.file("new.exe", "hello");
    // The row's path is the old name, which does not exist, and its change column holds the new
    // name. The scan must hash and report the new file.
    ASSERT_TRUE(s.scan().scanRow(s.row(renamed + ".old", eventlog::OperationKind::Renamed, renamed)));
    s.waitUntilScansEnd();
    const auto shown = toolkit::MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].text.contains("文件路径: " + QString::fromStdString(renamed) + "\r\n"))
        << shown[0].text.toStdString();
    ASSERT_EQ(s.server.requests().size(), 1u);
    // Hello's MD5 in the request shows that the renamed file's contents were read.
    EXPECT_NE(s.server.requests()[0].find(kHelloMd5), std::string::npos);
}

// The window goes on while the service thinks: the row may go meanwhile, and a second scan
// runs beside the first, each ending with its own answer.
TEST(CloudScan, ScansRunBesideTheWindowEachWithItsOwnAnswer) {
    Scanning s;
    s.answer = [](const std::string& request) {
        const bool hello = request.find(kHelloMd5) != std::string::npos;
        return LoopbackHttpServer::reply(200, hello ? reply("10", "木马", "Hello.A")
                                                    : reply("20", "蠕虫", "World.B"));
    };
    const std::string hello = s.file("hello.exe", "hello");
    const std::string world = s.file("world.exe", "world");
    const auto helloRow = s.row(hello);
    const auto worldRow = s.row(world);
    // Closing the gate holds both server answers, so both scans are in flight together.
    s.gate.close();
    ASSERT_TRUE(s.scan().scanRow(helloRow));
    ASSERT_TRUE(s.scan().scanRow(worldRow));
    // One request is enough to know a scan has reached the server. running() still counts both,
    // because neither has had an answer.
    s.waitForRequests(1);
    EXPECT_EQ(s.scan().running(), 2);
    EXPECT_FALSE(s.waitLabel().isHidden());
    auto& model = s.app.application.logPanel()->model();
    // The model is refreshed first so that it holds the rows just appended before one is removed
    // through it.
    model.refresh();
    ASSERT_TRUE(model.removeLogRow(*s.log().positionOf(helloRow)));
    // The hello row is gone from the log while its scan still waits, yet that scan must still
    // finish and report hello.
    ASSERT_FALSE(s.log().positionOf(helloRow));

    s.gate.open();
    s.waitUntilScansEnd();
    EXPECT_TRUE(s.waitLabel().isHidden());
    auto shown = toolkit::MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 2u);
    // The texts are sorted because the two scans may end in either order.
    std::sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a.text < b.text; });
    EXPECT_TRUE(
        shown[0].text.contains(QString::fromStdString(hello) + "\r\n病毒类型: 木马\r\n病毒名称: Hello.A"))
        << shown[0].text.toStdString();
    EXPECT_TRUE(
        shown[1].text.contains(QString::fromStdString(world) + "\r\n病毒类型: 蠕虫\r\n病毒名称: World.B"))
        << shown[1].text.toStdString();
    const auto requests = s.server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Each MD5 appears in exactly one of the two requests, so each scan sent its own file's hash.
    EXPECT_NE(requests[0].find(kHelloMd5) == std::string::npos,
              requests[1].find(kHelloMd5) == std::string::npos);
    EXPECT_NE(requests[0].find(kWorldMd5) == std::string::npos,
              requests[1].find(kWorldMd5) == std::string::npos);
}

TEST(CloudScan, AFailedDeleteIsReportedWithPathAndReason) {
    Scanning s;
    s.answer = [](const std::string&) {
        return LoopbackHttpServer::reply(200, reply("75", "木马", "Trojan.X"));
    };
    const std::string path = s.file("a.exe", "hello");
    s.gate.close();
    ASSERT_TRUE(s.scan().scanRow(s.row(path)));
    s.waitForRequests(1);
    // While the service answers, the file's name comes to stand for a folder, which deleting a
    // file cannot remove.
    const QString name = QString::fromStdString(path);
    ASSERT_TRUE(QFile::remove(name));
    ASSERT_TRUE(QDir().mkdir(name));
    // Yes to the verdict makes the scan try the delete, which then fails on the folder.
    toolkit::MessageBox::setNextAnswer(MessageAnswer::Yes);
    s.gate.open();
    s.waitUntilScansEnd();

    const auto shown = toolkit::MessageBox::takeShown();
    // The verdict box comes first. The warning follows, naming the path and then, after a CRLF, a
    // reason that the size check requires to be non-empty.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].buttons, MessageButtons::YesNo);
    EXPECT_TRUE(shown[1].text.startsWith("删除文件失败: " + name + "\r\n")) << shown[1].text.toStdString();
    EXPECT_GT(shown[1].text.size(), ("删除文件失败: " + name + "\r\n").size());
    EXPECT_EQ(shown[1].icon, MessageIcon::Warning);
    EXPECT_TRUE(QFileInfo(name).isDir());
}

// Without a host the scan asks for one; the answer is stored beside the other keys and not
// asked for again. Cancelling asks nothing of anyone.
TEST(CloudScan, AsksForTheServiceHostOnceAndStoresIt) {
    Scanning s(false);
    const std::string path = s.file("a.exe", "hello");
    const auto row = s.row(path);
    const QString config = s.app.settingsDir.file("config.ini");

    // No dialog answer is queued, so the host prompt counts as cancelled. scanRow returns false
    // and the config file stays byte for byte as it was.
    EXPECT_FALSE(s.scan().scanRow(row)); // cancelled: no answer queued
    EXPECT_EQ(testing_support::readFile(config).toStdString(), "[设置]\n创建=真\n");

    const std::string host = "127.0.0.1:" + std::to_string(s.server.port());
    // The host is padded with spaces to check that it is trimmed before being stored.
    toolkit::Dialogs::setNextAnswer(QString::fromStdString(" " + host + " "));
    ASSERT_TRUE(s.scan().scanRow(row));
    s.waitUntilScansEnd();
    // The new key is added after the existing ones, holding the host as entered minus the spaces.
    EXPECT_EQ(testing_support::readFile(config).toStdString(),
              "[设置]\n创建=真\n云查询服务器=" + host + "\n");
    // This scan gets no queued dialog answer, yet it still runs, which shows the stored host is
    // used. That gives two requests and two verdict boxes in all.
    ASSERT_TRUE(s.scan().scanRow(row));
    s.waitUntilScansEnd();
    EXPECT_EQ(s.server.requests().size(), 2u);
    EXPECT_EQ(toolkit::MessageBox::takeShown().size(), 2u);
}
