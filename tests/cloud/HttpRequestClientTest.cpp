/*
 * Tests the HTTP client one layer below the cloud scan. hostOf, portOf and pathOf split a URL, and
 * settleMethod narrows the verb. send writes an exact byte sequence, may rewrite the request's
 * method and header block in place, and reports one Outcome with a status, body and error. The
 * network cases run against a LoopbackHttpServer that records the raw request text and answers
 * with a canned reply or with silence. Several tests shorten the time-out through ScopedTiming.
 */
#include "cloud/HttpRequestClient.h"
#include "support/LoopbackHttpServer.h"
#include "toolkit/Timing.h"

#include <QByteArray>
#include <QTest>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

using cloud::HttpReply;
using cloud::HttpRequest;
using cloud::HttpRequestClient;
using testing_support::LoopbackHttpServer;
using Outcome = HttpReply::Outcome;

namespace {

// The fixed header lines every request carries; the expected request texts below are assembled
// from these and the Referer line.
constexpr std::string_view kAgentLine = "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n";
constexpr std::string_view kAcceptLine =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n";
constexpr std::string_view kLanguageLine = "Accept-Language: zh-cn\r\n";

// The next search starts just past the inserted text, so a replacement that contains the searched
// text cannot be matched again and loop forever.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

LoopbackHttpServer::Answer ok(std::string_view body = "ok") {
    return LoopbackHttpServer::reply(200, body);
}

// The fields in HttpRequest's order: url, method, proxy, headers, body and wantReplyHeaders, which
// is false here.
HttpRequest makeRequest(std::string url, std::string method = "GET", std::string proxy = {},
                        std::string headers = {}, std::string body = {}) {
    return {std::move(url), std::move(method), std::move(proxy), std::move(headers), std::move(body), false};
}

// The request is kept as a named lvalue because send takes it by reference and may change its
// method and headers.
HttpReply send(std::string url, std::string method = "GET", std::string body = {}) {
    HttpRequest request = makeRequest(std::move(url), std::move(method), {}, {}, std::move(body));
    return HttpRequestClient::send(request);
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    // The variable's old value and whether it was set at all are both read before it is
    // overwritten.
    ScopedEnv(const char* name, const QByteArray& value) : m_name(name), m_old(qgetenv(name)) {
        m_had = qEnvironmentVariableIsSet(name);
        qputenv(name, value);
    }
    ~ScopedEnv() {
        // A variable that was unset before is removed again rather than left set to an empty
        // value.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    QByteArray m_old;
    bool m_had = false;
};

} // namespace

// Each case checks the same rules. The scheme is dropped regardless of case, and the host is
// lowered. The port defaults to 80, or 443 for https. The path starts at the first '/' after the
// host, with "/" when there is none, and the query is kept.
TEST(HttpUrl, SplitsHostPortAndPath) {
    struct Case {
        const char* url;
        const char* host;
        int port;
        const char* path;
    };
    // The port is the leading digits of the port text: "abc" gives 0, "8080.9" gives 8080, and an
    // empty port gives 0. 99999999999 clamps to 2147483647.
    const Case cases[] = {
        {"http://MiXeD.Example:8080/a/b?x=1", "mixed.example", 8080, "/a/b?x=1"},
        {"Example.org/x.php", "example.org", 80, "/x.php"},
        {"example.org", "example.org", 80, "/"},
        {"HTTP://example.org", "example.org", 80, "/"},
        {"example.org:8080", "example.org", 8080, "/"},
        // A host that also occurs in the scheme text still gets its own path.
        {"http://h/p", "h", 80, "/p"},
        {"http://tp:81/q?r=/s", "tp", 81, "/q?r=/s"},
        {"https://Secure.Example/x", "secure.example", 443, "/x"},
        {"HTTPS://secure.example:8443", "secure.example", 8443, "/"},
        // The port text counts up to its first character that is not a digit.
        {"example.org:abc/x", "example.org", 0, "/x"},
        {"example.org:8080.9/x", "example.org", 8080, "/x"},
        {"http://example.org:/", "example.org", 0, "/"},
        {"example.org:99999999999/", "example.org", 2147483647, "/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HttpRequestClient::hostOf(c.url), c.host) << c.url;
        EXPECT_EQ(HttpRequestClient::portOf(c.url), c.port) << c.url;
        EXPECT_EQ(HttpRequestClient::pathOf(c.url), c.path) << c.url;
    }
}

// Only "POST" in any case is kept, exactly as written. Anything else, including "POST " with a
// trailing space and the empty string, becomes upper-case "GET".
TEST(HttpUrl, OnlyPostInAnyCaseStaysAndEverythingElseBecomesGet) {
    const std::pair<std::string, std::string> cases[] = {
        {"POST", "POST"}, {"post", "post"}, {"PoSt", "PoSt"}, {"PUT", "GET"},
        {"", "GET"},      {"POST ", "GET"}, {"get", "GET"},
    };
    for (auto [method, settled] : cases) {
        const std::string given = method;
        HttpRequestClient::settleMethod(method);
        EXPECT_EQ(method, settled) << given;
    }
}

// What goes on the wire, byte for byte: the request line, Host and User-Agent, the caller's
// lines and the defaults, and no header of the transport's own. {HOST} stands for the
// server's address, {URL} for the URL as given.
TEST(HttpRequestClient, SendsExactlyTheRequestBytes) {
    struct Case {
        const char* name;
        std::string path; // appended to the server's host and port; no scheme
        std::string method;
        std::string headers;
        std::string body;
        std::string sentMethod;
        std::string expected;
    };
    // Defaults go in this order, Accept, Referer and Accept-Language, and the Referer is the full
    // URL.
    const std::string defaults = std::string(kAcceptLine) + "Referer: {URL}\r\n" + std::string(kLanguageLine);
    const std::string start = "Host: {HOST}\r\n" + std::string(kAgentLine);
    // The caller's lines follow User-Agent, and a default is left out when the caller's block
    // names that header in any case. Only a POST with a non-empty body gets Content-Type and
    // Content-Length. The path is sent with its dot segments and escapes untouched.
    const Case cases[] = {
        {"bare host: GET of /", "", "", "", "", "GET", "GET / HTTP/1.1\r\n" + start + defaults + "\r\n"},
        {"path and query kept as written", "/a/./b/../c\xB7\xE7.php?x=1&y=%20z/../w", "GET", "", "", "GET",
         "GET /a/./b/../c\xB7\xE7.php?x=1&y=%20z/../w HTTP/1.1\r\n" + start + defaults + "\r\n"},
        {"lower-case post keeps its verb", "/p", "post", "", "a=1&b=2", "post",
         "post /p HTTP/1.1\r\n" + start + defaults +
             "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\n\r\na=1&b=2"},
        {"PUT becomes GET without its body", "/p", "PUT", "", "a=1", "GET",
         "GET /p HTTP/1.1\r\n" + start + defaults + "\r\n"},
        {"a caller's Accept in another case", "/p", "GET", "ACCEPT: text/plain\r\nX-One: 1\r\n", "", "GET",
         "GET /p HTTP/1.1\r\n" + start + "ACCEPT: text/plain\r\nX-One: 1\r\nReferer: {URL}\r\n" +
             std::string(kLanguageLine) + "\r\n"},
        {"a caller's Referer and language", "/p", "GET", "referer: r\r\naccept-language: en\r\n", "", "GET",
         "GET /p HTTP/1.1\r\n" + start + "referer: r\r\naccept-language: en\r\n" + std::string(kAcceptLine) +
             "\r\n"},
        {"POST with an empty body has no body lines", "/p", "POST", "", "", "POST",
         "POST /p HTTP/1.1\r\n" + start + defaults + "\r\n"},
        // Big enough for the transport to want to ask "Expect: 100-continue" first.
        {"a large POST body", "/big", "POST", "", std::string(2 * 1024 * 1024, 'x'), "POST",
         "POST /big HTTP/1.1\r\n" + start + defaults +
             "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 2097152\r\n\r\n" +
             std::string(2 * 1024 * 1024, 'x')},
    };
    for (const Case& c : cases) {
        LoopbackHttpServer server([](const std::string&) { return ok(); });
        const std::string host = "127.0.0.1:" + std::to_string(server.port());
        HttpRequest request = makeRequest(host + c.path, c.method, {}, c.headers, c.body);
        const HttpReply reply = HttpRequestClient::send(request);
        ASSERT_EQ(reply.outcome, Outcome::Completed) << c.name << ": " << reply.error;
        EXPECT_EQ(reply.body, "ok") << c.name;
        // {URL} is filled from request.url, the URL exactly as it was passed.
        const std::string expected = replaceAll(replaceAll(c.expected, "{HOST}", host), "{URL}", request.url);
        ASSERT_EQ(server.requests().size(), 1u) << c.name;
        EXPECT_EQ(server.requests()[0], expected) << c.name;
        EXPECT_EQ(request.method, c.sentMethod) << c.name;
        // The caller's block comes back as it was sent.
        const std::string sent = server.requests()[0];
        const std::size_t blockStart = sent.find(kAgentLine) + kAgentLine.size();
        // After send, request.headers must hold the whole block between User-Agent and the blank
        // line, with every line of it ending in \r\n. That block is the caller's lines plus the
        // defaults and body lines added; the +2 keeps the final CRLF.
        EXPECT_EQ(request.headers, sent.substr(blockStart, sent.find("\r\n\r\n") + 2 - blockStart)) << c.name;
    }
}

TEST(HttpRequestClient, ReturnsTheReplyBodyAsBytes) {
    struct Case {
        const char* name;
        LoopbackHttpServer::Answer answer;
        Outcome outcome;
        long status;
        std::string body;
    };
    // 700 letters cycling a to z, so the body runs past 512 bytes.
    std::string longBody;
    for (int i = 0; i < 700; ++i)
        longBody += static_cast<char>('a' + i % 26);
    const std::string atCap(HttpRequestClient::kReplyCap, 'c');
    // A reply is Completed whatever its status. Chunked bodies are decoded, a body delimited by
    // the server closing is read to the end, and a body is cut at its first zero byte. kReplyCap
    // bytes is still accepted, but one byte more gives TooLarge with an error.
    const Case cases[] = {
        {"over 512 bytes", ok(longBody), Outcome::Completed, 200, longBody},
        {"cut at a zero byte", ok(std::string("abc\0def", 7)), Outcome::Completed, 200, "abc"},
        {"an error page is a reply too", LoopbackHttpServer::reply(500, "oops"), Outcome::Completed, 500,
         "oops"},
        {"empty", ok(""), Outcome::Completed, 200, ""},
        {"bytes that are not UTF-8", ok("\xB7\xE7\xCF\xD5\xFF"), Outcome::Completed, 200,
         "\xB7\xE7\xCF\xD5\xFF"},
        {"exactly the cap", ok(atCap), Outcome::Completed, 200, atCap},
        {"chunked",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"},
         Outcome::Completed,
         200,
         "abcde"},
        {"until the server closes",
         {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nto the end"},
         Outcome::Completed,
         200,
         "to the end"},
        {"one byte over the cap", ok(atCap + "c"), Outcome::TooLarge, 200, {}},
    };
    for (const Case& c : cases) {
        LoopbackHttpServer server([&c](const std::string&) { return c.answer; });
        const HttpReply reply = send(server.url("/r"));
        ASSERT_EQ(reply.outcome, c.outcome) << c.name << ": " << reply.error;
        EXPECT_EQ(reply.status, c.status) << c.name;
        if (c.outcome == Outcome::Completed)
            EXPECT_EQ(reply.body, c.body) << c.name;
        else
            EXPECT_FALSE(reply.error.empty()) << c.name;
    }
}

TEST(HttpRequestClient, GivesTheRawReplyHeadersWhenAsked) {
    LoopbackHttpServer server([](const std::string&) {
        return LoopbackHttpServer::Answer{"HTTP/1.1 201 Made\r\nX-A: 1\r\nContent-Length: 2\r\n\r\nhi"};
    });
    HttpRequest request = makeRequest(server.url("/"));
    // Without wantReplyHeaders the headers stay empty; with it they are the raw status line and
    // header lines up to and including the blank line.
    EXPECT_TRUE(HttpRequestClient::send(request).headers.empty());
    request.wantReplyHeaders = true;
    const HttpReply reply = HttpRequestClient::send(request);
    EXPECT_EQ(reply.headers, "HTTP/1.1 201 Made\r\nX-A: 1\r\nContent-Length: 2\r\n\r\n");
    EXPECT_EQ(reply.body, "hi");
    EXPECT_EQ(reply.status, 201);
}

// A server that stops sending ends the request after the time-out, with what it had sent.
TEST(HttpRequestClient, ASilentServerTimesOutWithTheReplySoFar) {
    toolkit::Timing fast;
    fast.httpTimeout = std::chrono::milliseconds(300);
    toolkit::ScopedTiming timing(fast);
    // "stops halfway" announces 100 bytes but sends 7. The expected body below is those 7 bytes,
    // kept with the TimedOut outcome.
    const std::pair<const char*, LoopbackHttpServer::Answer> cases[] = {
        {"never answers", LoopbackHttpServer::silence()},
        {"stops halfway", {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial", true}},
    };
    const std::string expectedBody[] = {"", "partial"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        LoopbackHttpServer server([&](const std::string&) { return cases[i].second; });
        // POST with a body, so the time-out also covers a request that sent a body.
        const HttpReply reply = send(server.url("/slow"), "POST", "x=1");
        EXPECT_EQ(reply.outcome, Outcome::TimedOut) << cases[i].first;
        EXPECT_EQ(reply.body, expectedBody[i]) << cases[i].first;
        EXPECT_FALSE(reply.error.empty()) << cases[i].first;
    }
}

TEST(HttpRequestClient, ARefusedConnectionFailsWithoutAReply) {
    // Nothing listens on closedPort, so the connection is refused.
    const HttpReply reply =
        send("http://127.0.0.1:" + std::to_string(LoopbackHttpServer::closedPort()) + "/");
    EXPECT_EQ(reply.outcome, Outcome::ConnectFailed);
    EXPECT_EQ(reply.body, "");
    EXPECT_EQ(reply.status, 0);
    // The error text names the address that could not be reached.
    EXPECT_NE(reply.error.find("127.0.0.1"), std::string::npos) << reply.error;
}

// The default time-out is the program's 18 seconds: only the stop can end this request soon.
TEST(HttpRequestClient, AStopEndsARequestThatWaitsForItsReply) {
    LoopbackHttpServer server([](const std::string&) { return LoopbackHttpServer::silence(); });
    std::stop_source stop;
    auto done = std::async(std::launch::async, [&] {
        HttpRequest request = makeRequest(server.url("/wait"));
        return HttpRequestClient::send(request, stop.get_token());
    });
    // Waits until the server has recorded the request, so the stop arrives while the client is
    // waiting for the reply; 5000 ms bounds the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requests().empty(); }, 5000));
    stop.request_stop();
    EXPECT_EQ(done.get().outcome, Outcome::Cancelled);
}

TEST(HttpRequestClient, RefusesUrlsThatWouldBreakTheRequestLine) {
    LoopbackHttpServer server([](const std::string&) { return ok(); });
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    for (const std::string& url :
         {host + "/a b", host + "/a\r\nX-Injected: 1", host + "/a\tb", std::string("127.0.0.1:70000/"),
          std::string("http:///x"), "http://user@" + host + "/"}) {
        const HttpReply reply = send(url);
        EXPECT_EQ(reply.outcome, Outcome::Invalid) << url;
        EXPECT_FALSE(reply.error.empty()) << url;
    }
    EXPECT_TRUE(server.requests().empty());
}

// "http=" + proxy: an http URL goes to the proxy in absolute form; without a proxy the
// environment's proxy variables are not used.
TEST(HttpRequestClient, UsesTheGivenProxyAndNoOther) {
    LoopbackHttpServer proxy([](const std::string&) { return ok("via proxy"); });
    LoopbackHttpServer direct([](const std::string&) { return ok("direct"); });
    const std::string proxyAddress = "127.0.0.1:" + std::to_string(proxy.port());

    // The .invalid host cannot resolve, so a Completed reply can only have come through the proxy.
    // The request line carries the absolute URL, while Host names the origin.
    HttpRequest viaProxy = makeRequest("http://quorvel.invalid/p?q=1", "GET", proxyAddress);
    const HttpReply proxied = HttpRequestClient::send(viaProxy);
    ASSERT_EQ(proxied.outcome, Outcome::Completed) << proxied.error;
    EXPECT_EQ(proxied.body, "via proxy");
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(proxy.requests()[0], "GET http://quorvel.invalid/p?q=1 HTTP/1.1\r\nHost: quorvel.invalid\r\n" +
                                       std::string(kAgentLine) + std::string(kAcceptLine) +
                                       "Referer: http://quorvel.invalid/p?q=1\r\n" +
                                       std::string(kLanguageLine) + "\r\n");

    // Both proxy variables point at the proxy; the direct reply and the proxy's unchanged count of
    // one show they are ignored.
    ScopedEnv http("http_proxy", QByteArray::fromStdString("http://" + proxyAddress));
    ScopedEnv all("ALL_PROXY", QByteArray::fromStdString("http://" + proxyAddress));
    const HttpReply reply = send(direct.url("/d"));
    EXPECT_EQ(reply.body, "direct");
    EXPECT_EQ(proxy.requests().size(), 1u);
}

// An https URL opens with a TLS handshake on the URL's port; a server that does not speak TLS
// never gets a plain request.
TEST(HttpRequestClient, AnHttpsUrlSpeaksTls) {
    toolkit::Timing fast;
    fast.httpTimeout = std::chrono::milliseconds(300);
    toolkit::ScopedTiming timing(fast);
    LoopbackHttpServer server([](const std::string&) { return ok(); });
    // The loopback server speaks plain HTTP, so the handshake cannot finish: the outcome is some
    // failure other than Invalid.
    const HttpReply reply = send("https://127.0.0.1:" + std::to_string(server.port()) + "/x");
    EXPECT_NE(reply.outcome, Outcome::Completed);
    EXPECT_NE(reply.outcome, Outcome::Invalid);
    EXPECT_FALSE(reply.error.empty());
    // The server records what it read once the client has hung up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requests().empty(); }, 5000));
    EXPECT_TRUE(server.requests()[0].starts_with("\x16\x03"))
        << server.requests()[0]; // a TLS handshake record
}
