#pragma once

#include <cstddef>
#include <stop_token>
#include <string>
#include <string_view>

namespace cloud {

// One request as the caller gives it. Texts are byte strings as they go on the wire.
struct HttpRequest {
    std::string url;     // [http:// or https://]host[:port][/path?query]
    std::string method;  // "POST" in any letter case keeps its text; anything else becomes "GET"
    std::string proxy;   // a proxy for http URLs ("host:port"); empty: a direct connection
    std::string headers; // extra header lines, each ending in CR LF; completed by the request
    std::string body;    // sent with POST only
    bool wantReplyHeaders = false;
};

struct HttpReply {
    enum class Outcome {
        Completed,     // the whole reply was read, whatever its status code
        Invalid,       // the request could not be set up (a bad URL, for example)
        ConnectFailed, // no connection: refused, unknown host, failed TLS handshake
        TimedOut,      // no connection in time, or no progress sending or receiving
        TooLarge,      // the reply passed the cap
        Broken,        // the connection broke off
        Cancelled,     // a stop was requested
    };

    Outcome outcome = Outcome::Invalid;
    long status = 0;     // the reply's status code; 0 when none arrived
    std::string body;    // the bytes read (also of an unfinished reply), cut at the first zero byte
    std::string headers; // the reply's raw header lines, each ending in CR LF, when asked for
    std::string error;   // why, when the outcome is not Completed

    bool completed() const { return outcome == Outcome::Completed; }
};

// A small blocking HTTP/1.1 client: one call sends one GET or POST and reads the reply. The
// header block is exactly the caller's lines plus the defaults below; nothing else but Host
// and User-Agent goes with it. Calls share nothing and may run on several threads at once.
class HttpRequestClient {
public:
    static constexpr std::string_view kUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
    static constexpr std::string_view kDefaultAccept =
        "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
        "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n";
    static constexpr std::string_view kDefaultLanguage = "Accept-Language: zh-cn\r\n";
    static constexpr std::string_view kBodyType = "Content-Type: application/x-www-form-urlencoded\r\n";
    // A reply longer than this ends the request as TooLarge.
    static constexpr std::size_t kReplyCap = 1024 * 1024;

    // Sends `request` and reads its reply. Blocks until the reply is read, the connection
    // fails, a time-out of toolkit::timing().httpTimeout expires (to connect, or without any
    // progress sending or receiving) or `stop` is requested. On return `request.method` and
    // `request.headers` hold the verb and the header block that were sent.
    static HttpReply send(HttpRequest& request, std::stop_token stop = {});

    // The verb rule: "POST" in any letter case is kept as written, anything else becomes "GET".
    static void settleMethod(std::string& method);
    // Appends the default lines the block lacks (names searched without regard to case):
    // Accept, Referer (the URL as given) and Accept-Language; for a POST with a body, then the
    // body type and Content-Length lines.
    static void completeHeaders(std::string& headers, std::string_view url, std::string_view method,
                                std::string_view body);

    // The parts of a URL: the host in lower case; the port (80, or 443 after "https://", when
    // none is written; 0 for a port text that is not a number); the path with its query, "/"
    // when there is none.
    static std::string hostOf(std::string_view url);
    static int portOf(std::string_view url);
    static std::string pathOf(std::string_view url);
};

} // namespace cloud
