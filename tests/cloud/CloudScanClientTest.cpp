/*
 * Tests the cloud scan client against literal inputs and a loopback HTTP server that records each
 * raw request it receives. findBetween and textBetween pull a trimmed value from between two
 * markers, and verdictOf builds a verdict from those values in a fixed rule order. requestBody and
 * lookupUrl prepare what lookup sends. lookup posts the body to the host and turns the reply into
 * either a verdict or a failure with a reason. scanFile sends nothing for an empty or missing
 * file.
 */
#include "cloud/CloudScanClient.h"
#include "cloud/TextBetween.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestEnvironment.h"
#include "toolkit/Timing.h"

#include <QFile>

#include <gtest/gtest.h>

#include <chrono>

using cloud::CloudScanClient;
using cloud::CloudScanResult;
using testing_support::LoopbackHttpServer;

namespace {

// Builds a minimal service reply holding one entry with the given level, class and malware name;
// class and name go into CDATA sections, so either can be left empty to exercise the fallback
// rules.
std::string reply(const char* level, const char* type, const char* name) {
    return std::string("<?xml version=\"1.0\"?><ret><softs><soft><md5>X</md5><e_level>") + level +
           "</e_level><class><![CDATA[" + type + "]]></class><malware><![CDATA[" + name +
           "]]></malware></soft></softs></ret>";
}

} // namespace

// The start marker is matched regardless of case ("<A>" matches "<a>"). Trimming removes ASCII
// spaces and U+3000 full-width spaces but keeps tabs and line breaks. An occurrence below 1 counts
// as 1, and from is the byte offset where the search begins.
TEST(TextBetween, PicksTheTrimmedValueBetweenMarkers) {
    struct Case {
        std::string source;
        int occurrence;
        std::size_t from;
        std::optional<std::string> expected;
    };
    // With from = 1 the search starts inside the first "<a>", so the first match is the second
    // pair and gives "2". An occurrence of 3 against two pairs, or a from of 100 past the end,
    // finds nothing.
    const Case cases[] = {
        {"x<A> v </a>y", 1, 0, "v"},
        {"<a>\xE3\x80\x80 v\xE3\x80\x80 </a>", 1, 0, "v"}, // full-width spaces
        {"<a>\tv\r\n</a>", 1, 0, "\tv\r\n"},               // tabs and line breaks stay
        {"<a>中 文</a>", 1, 0, "中 文"},
        {"<a></a>", 1, 0, ""},
        {"v</a>", 1, 0, std::nullopt},    // an end marker without a start marker
        {"</a><a>v", 1, 0, std::nullopt}, // no end marker after the start marker
        {"", 1, 0, std::nullopt},
        {"<a>1</a><a>2</a>", 2, 0, "2"},
        {"<a>1</a><a>2</a>", 0, 0, "1"},
        {"<a>1</a><a>2</a>", -3, 0, "1"},
        {"<a>1</a><a>2</a>", 3, 0, std::nullopt},
        {"<a>1</a><a>2</a>", 1, 1, "2"},
        {"<a>1</a><a>2</a>", 1, 100, std::nullopt},
    };
    // textBetween must equal findBetween with a miss turned into "", so "<a></a>" and a missing
    // pair give the same textBetween result.
    for (const Case& c : cases) {
        EXPECT_EQ(cloud::findBetween("<a>", "</a>", c.source, c.occurrence, c.from), c.expected) << c.source;
        EXPECT_EQ(cloud::textBetween("<a>", "</a>", c.source, c.occurrence, c.from), c.expected.value_or(""))
            << c.source;
    }
}

// Each case is traced through the rules. A class that is present is used as the type. A name
// without a class gets "病毒". A name like HEUR/QVM20.1.ABCD gets "未知威胁" whatever its class. An
// empty name becomes "-" with type "安全文件". The level is the leading integer ("42abc" gives 42), 0
// when there is none, and clamped to 2147483647 on overflow.
TEST(CloudScanClient, VerdictFollowsTheRulesInOrder) {
    struct Case {
        const char* name;
        std::string reply;
        std::string malware;
        std::string type;
        int level;
    };
    const Case cases[] = {
        {"name and class", reply("75", "木马", "Trojan.Win32.Agent"), "Trojan.Win32.Agent", "木马", 75},
        {"name without class", reply("80", "", "Worm.X"), "Worm.X", "病毒", 80},
        {"qvm name with class", reply("60", "木马", "HEUR/QVM20.1.ABCD"), "HEUR/QVM20.1.ABCD", "未知威胁",
         60},
        {"empty name with class and level", reply("60", "木马", ""), "-", "安全文件", 60},
        {"a name with a separator is kept whole", reply("5", "广告", "Ad|ware"), "Ad|ware", "广告", 5},
        {"markers in upper case, padded value",
         "<E_LEVEL> 42abc </E_LEVEL><MALWARE><![CDATA[ W ]]></MALWARE>", "W", "病毒", 42},
        {"only a level", "<e_level>-7</e_level>", "-", "安全文件", -7},
        {"a level that is no number", reply("high", "x", "N"), "N", "x", 0},
        {"a level too large for an int", reply("99999999999", "x", "N"), "N", "x", 2147483647},
    };
    for (const Case& c : cases) {
        const auto verdict = CloudScanClient::verdictOf(c.reply);
        ASSERT_TRUE(verdict) << c.name;
        EXPECT_EQ(verdict->name, c.malware) << c.name;
        EXPECT_EQ(verdict->type, c.type) << c.name;
        EXPECT_EQ(verdict->level, c.level) << c.name;
        // safe() must be true exactly when the type is "安全文件", including the case where only a
        // level was sent.
        EXPECT_EQ(verdict->safe(), c.type == "安全文件") << c.name;
    }
    // A reply without a complete e_level pair is no verdict at all, whether it is empty, an error
    // page, or a marker left unclosed.
    for (const char* none : {"", "<html><body>502 Bad Gateway</body></html>", "<e_level>5", "</e_level>5"})
        EXPECT_FALSE(CloudScanClient::verdictOf(none)) << none;
}

TEST(CloudScanClient, BodyReplacesEveryPlaceholderAndEndsLinesWithCrLf) {
    // Each ten-@ placeholder becomes the md5. A lone \n or \r becomes \r\n, while an existing \r\n
    // stays a single line end. The tab is kept, and the non-ASCII text is re-encoded into the four
    // bytes shown.
    EXPECT_EQ(CloudScanClient::requestBody("a=@@@@@@@@@@\nb=@@@@@@@@@@\r\nc=风险\rd\t", "0123"),
              "a=0123\r\nb=0123\r\nc=\xB7\xE7\xCF\xD5\r\nd\t");
}

TEST(CloudScanClient, LookupUrlIsTheHostFollowedByTheLookupPage) {
    // The host is trimmed of spaces and loses a trailing slash; the scheme and port are kept, and
    // "/file_health_info.php" is appended.
    const std::pair<const char*, const char*> cases[] = {
        {"scan.example", "scan.example/file_health_info.php"},
        {"scan.example:8080", "scan.example:8080/file_health_info.php"},
        {"https://scan.example/", "https://scan.example/file_health_info.php"},
        {" http://scan.example ", "http://scan.example/file_health_info.php"},
    };
    for (const auto& [host, url] : cases)
        EXPECT_EQ(CloudScanClient::lookupUrl(host), url) << host;
}

// The service's answer is a verdict only when it holds one; everything else is a failure with
// a reason, never a safe file.
TEST(CloudScanClient, LookupTellsVerdictsFromFailures) {
    // Shortens the HTTP time-out to 300 ms while timing is in scope, so the silent-server case
    // fails quickly.
    toolkit::Timing fast;
    fast.httpTimeout = std::chrono::milliseconds(300);
    toolkit::ScopedTiming timing(fast);
    struct Case {
        const char* name;
        LoopbackHttpServer::Answer answer;
        CloudScanResult::Kind kind;
        std::string text; // the verdict's type, or a part of the failure's reason
    };
    std::string gbReply;
    // The reply is read in the lookup's code page: "木马" in GB18030.
    gbReply = reply("90", "\xC4\xBE\xC2\xED", "Trojan.X");
    // A non-200 status fails and names the status even when the body holds a verdict. A body
    // without a level fails with "没有查询结果". Silence fails with "没有响应" once the time-out passes.
    const Case cases[] = {
        {"a verdict", LoopbackHttpServer::reply(200, gbReply), CloudScanResult::Kind::Verdict, "木马"},
        {"a safe file", LoopbackHttpServer::reply(200, reply("0", "", "")), CloudScanResult::Kind::Verdict,
         "安全文件"},
        {"an error status", LoopbackHttpServer::reply(503, reply("90", "x", "Trojan.X")),
         CloudScanResult::Kind::Failed, "503"},
        {"no elements", LoopbackHttpServer::reply(200, "<html>busy</html>"), CloudScanResult::Kind::Failed,
         "没有查询结果"},
        {"an empty reply", LoopbackHttpServer::reply(200, ""), CloudScanResult::Kind::Failed, "没有查询结果"},
        {"no answer", LoopbackHttpServer::silence(), CloudScanResult::Kind::Failed, "没有响应"},
    };
    for (const Case& c : cases) {
        LoopbackHttpServer server([&c](const std::string&) { return c.answer; });
        // The md5 is passed with spaces around it; the request check below shows it trimmed before
        // it fills the placeholder.
        const auto result = CloudScanClient::lookup("127.0.0.1:" + std::to_string(server.port()),
                                                    "m=@@@@@@@@@@", " 0123456789ABCDEF0123456789ABCDEF ");
        ASSERT_EQ(result.kind, c.kind) << c.name << ": " << result.failure;
        if (c.kind == CloudScanResult::Kind::Verdict)
            EXPECT_EQ(result.verdict.type, c.text) << c.name;
        else
            EXPECT_NE(result.failure.find(c.text), std::string::npos) << c.name << ": " << result.failure;
        // Exactly one request per lookup, the failing cases included.
        ASSERT_EQ(server.requests().size(), 1u) << c.name;
        EXPECT_TRUE(server.requests()[0].ends_with("\r\n\r\nm=0123456789ABCDEF0123456789ABCDEF")) << c.name;
    }
    // A refused connection is also a Failed result, and its reason is not empty.
    const auto refused = CloudScanClient::lookup(
        "127.0.0.1:" + std::to_string(LoopbackHttpServer::closedPort()), "m=@@@@@@@@@@", "A");
    EXPECT_EQ(refused.kind, CloudScanResult::Kind::Failed);
    EXPECT_FALSE(refused.failure.empty());
}

TEST(CloudScanClient, EmptyOrMissingFilesAreNotLookedUp) {
    // The empty file exists on disk, while "missing" and an empty name name no file.
    testing_support::TempDir dir;
    testing_support::writeFile(dir.file("empty"), "");
    LoopbackHttpServer server(
        [](const std::string&) { return LoopbackHttpServer::reply(200, reply("1", "", "N")); });
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    // QFile::encodeName turns the QString path into local 8-bit bytes for the std::string
    // parameter.
    for (const QString& name : {QString("empty"), QString("missing"), QString()}) {
        const auto result =
            CloudScanClient::scanFile(QFile::encodeName(dir.file(name)).toStdString(), host, "m=@@@@@@@@@@");
        EXPECT_EQ(result.kind, CloudScanResult::Kind::EmptyFile) << name.toStdString();
    }
    // None of the three cases may reach the server.
    EXPECT_TRUE(server.requests().empty());
}
