/*
 * Sends one HTTP/1.1 GET or POST through libcurl and collects the reply into an HttpReply. send
 * first settles the verb, splits the URL through splitUrl, and rejects a URL with no host, an
 * impossible port or unsafe path bytes. Only after those checks does it complete the header block,
 * so a rejected request keeps its headers unchanged. It then builds a CURLU target, a header list
 * and one easy handle driven by a multi handle, whose loop reads a Transfer that the body, header,
 * progress and connect callbacks update. The loop's end state, libcurl's result code and
 * Transfer's tooLarge flag then pick the Outcome and its error text.
 */
#include "cloud/HttpRequestClient.h"

#include "cloud/TextBetween.h"
#include "toolkit/Timing.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <memory>
#include <mutex>
#include <optional>

namespace cloud {
namespace {

using Clock = std::chrono::steady_clock;
using Outcome = HttpReply::Outcome;

constexpr std::string_view kHttpPrefix = "http://";
constexpr std::string_view kHttpsPrefix = "https://";

// Folds only A to Z, so bytes of multibyte UTF-8 characters are left alone and the current locale
// has no effect.
char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// A text shorter than the prefix never matches; letters are compared without regard to ASCII case.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lowerAscii(text[i]) != lowerAscii(prefix[i]))
            return false;
    }
    return true;
}

bool containsNoCase(std::string_view text, std::string_view name) {
    // Tries every start position while the name still fits. An empty name matches at once, and a
    // name longer than the text never does.
    for (std::size_t at = 0; at + name.size() <= text.size(); ++at) {
        if (startsWithNoCase(text.substr(at), name))
            return true;
    }
    return false;
}

// Holds views into the text given to splitUrl, so it is valid only while that text lives.
struct UrlParts {
    bool https = false;
    std::string_view hostPort;
    std::string_view path; // empty when the URL has none
};

UrlParts splitUrl(std::string_view url) {
    UrlParts parts;
    std::size_t prefix = 0;
    if (startsWithNoCase(url, kHttpPrefix)) {
        prefix = kHttpPrefix.size();
    } else if (startsWithNoCase(url, kHttpsPrefix)) {
        prefix = kHttpsPrefix.size();
        parts.https = true;
    }
    // The path starts at the first "/" after the scheme: looking for the host's text from the
    // URL's start instead would find a host such as "h" or "tp" inside "http://".
    const std::size_t slash = url.find('/', prefix);
    parts.hostPort =
        url.substr(prefix, slash == std::string_view::npos ? std::string_view::npos : slash - prefix);
    if (slash != std::string_view::npos)
        parts.path = url.substr(slash);
    return parts;
}

// Uses whole seconds when the count divides by 1000, milliseconds otherwise: 30000 ms is written
// as "30" with the seconds unit, 1500 ms as "1500" with the millisecond unit.
std::string durationText(std::chrono::milliseconds d) {
    if (d.count() % 1000 == 0)
        return std::to_string(d.count() / 1000) + " 秒";
    return std::to_string(d.count()) + " 毫秒";
}

// curl_global_init is not thread safe. The flag runs it exactly once, and any other thread calling
// at the same time waits until it has finished.
void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct UrlDeleter {
    void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using ListPtr = std::unique_ptr<curl_slist, ListDeleter>;

// Once the list has a node, curl_slist_append returns that same head. Releasing before resetting
// keeps reset from freeing it. On failure the old list stays owned and whole.
bool appendLine(ListPtr& list, const std::string& line) {
    curl_slist* extended = curl_slist_append(list.get(), line.c_str());
    if (extended == nullptr)
        return false;
    list.release();
    list.reset(extended);
    return true;
}

// What the callbacks of one transfer share; all of them run on the calling thread.
struct Transfer {
    HttpReply* reply = nullptr;
    bool wantHeaders = false;
    // Set by onConnected. Until then libcurl's connect limit applies, and the send loop does not
    // measure idleness.
    bool connected = false;
    // Tells an abort caused by kReplyCap apart from any other write error.
    bool tooLarge = false;
    // The last counters onProgress saw, so only a change in them counts as progress.
    curl_off_t downloaded = 0;
    curl_off_t uploaded = 0;
    Clock::time_point lastProgress = Clock::now();
};

// Returning a count other than the chunk's length makes libcurl abort with a write error; send
// reports it as TooLarge through the flag.
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    t.lastProgress = Clock::now();
    if (t.reply->body.size() + length > HttpRequestClient::kReplyCap) {
        t.tooLarge = true;
        return 0; // anything but `length` ends the transfer
    }
    t.reply->body.append(data, length);
    return length;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    t.lastProgress = Clock::now();
    // Headers not asked for are still accepted and still count as progress, but they are not
    // stored.
    if (!t.wantHeaders)
        return length;
    std::string_view line(data, length);
    // Only the last header block counts (an interim 1xx reply has its own).
    if (line.starts_with("HTTP/"))
        t.reply->headers.clear();
    // The line's own ending is stripped and CR LF appended, so a bare LF from the server is stored
    // as CR LF.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    // The 2 counts the CR LF appended below. Headers are capped separately from the body.
    if (t.reply->headers.size() + line.size() + 2 > HttpRequestClient::kReplyCap) {
        t.tooLarge = true;
        return 0;
    }
    t.reply->headers.append(line).append("\r\n");
    return length;
}

// libcurl calls this repeatedly even while nothing moves, so the time is renewed only when a byte
// count changed. Returning 0 lets the transfer go on.
int onProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto& t = *static_cast<Transfer*>(user);
    if (downloaded != t.downloaded || uploaded != t.uploaded) {
        t.downloaded = downloaded;
        t.uploaded = uploaded;
        t.lastProgress = Clock::now();
    }
    return 0;
}

// Called once the connection (with its TLS handshake) stands: from here on the time-out is
// one of progress, no longer of connecting.
int onConnected(void* user, char*, char*, int, int) {
    auto& t = *static_cast<Transfer*>(user);
    t.connected = true;
    t.lastProgress = Clock::now();
    return CURL_PREREQFUNC_OK;
}

// Builds the reply for a request rejected before anything is sent; its status stays 0 and its body
// empty.
HttpReply invalid(std::string why) {
    HttpReply reply;
    reply.outcome = Outcome::Invalid;
    reply.error = "请求无效: " + why;
    return reply;
}

// True for space, every control byte and DEL. Bytes from 0x80 up, as in UTF-8 text, pass.
bool hasUnsafeByte(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b <= 0x20 || b == 0x7F;
    });
}

} // namespace

// Compares an upper-cased copy, so the caller's letters survive: "post" is sent as "post", while
// "put" or "" becomes "GET".
void HttpRequestClient::settleMethod(std::string& method) {
    std::string upper = method;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; });
    if (upper != "POST")
        method = "GET";
}

void HttpRequestClient::completeHeaders(std::string& headers, std::string_view url, std::string_view method,
                                        std::string_view body) {
    // The searched names end in colon and space, so "Accept: " is not found inside
    // "Accept-Language: ".
    if (!containsNoCase(headers, "Accept: "))
        headers += kDefaultAccept;
    if (!containsNoCase(headers, "Referer: "))
        headers.append("Referer: ").append(url).append("\r\n");
    if (!containsNoCase(headers, "Accept-Language: "))
        headers += kDefaultLanguage;
    // In send the method has passed settleMethod, so anything but "GET" is POST in some letter
    // case. This test matches withBody in send, so these lines appear exactly when libcurl gets a
    // body.
    if (method != "GET" && !body.empty()) {
        headers += kBodyType;
        headers.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
    }
}

std::string HttpRequestClient::hostOf(std::string_view url) {
    const std::string_view hostPort = splitUrl(url).hostPort;
    std::string host(hostPort.substr(0, hostPort.find(':')));
    std::transform(host.begin(), host.end(), host.begin(), lowerAscii);
    return host;
}

// The port text is read like atoi: "8080x" gives 8080, "abc" gives 0 (taken as the default port)
// and "-1" gives -1, which send rejects.
int HttpRequestClient::portOf(std::string_view url) {
    const UrlParts parts = splitUrl(url);
    const std::size_t colon = parts.hostPort.find(':');
    if (colon == std::string_view::npos)
        return parts.https ? 443 : 80;
    return leadingInteger(parts.hostPort.substr(colon + 1));
}

std::string HttpRequestClient::pathOf(std::string_view url) {
    const std::string_view path = splitUrl(url).path;
    return path.empty() ? std::string("/") : std::string(path);
}

HttpReply HttpRequestClient::send(HttpRequest& request, std::stop_token stop) {
    // Settled first because completeHeaders and withBody both test the verb against "GET".
    settleMethod(request.method);
    const std::string& url = request.url;
    const bool https = splitUrl(url).https;
    const std::string host = hostOf(url);
    const int port = portOf(url);
    const std::string path = pathOf(url);
    if (host.empty())
        return invalid("地址中没有主机名");
    // A text such as "99999999999" saturates at INT_MAX and is rejected here like a negative one.
    if (port < 0 || port > 65535)
        return invalid("端口 " + std::to_string(port) + " 不存在");
    // The path goes into the request line as it is: a space or line break would end it early.
    if (hasUnsafeByte(path))
        return invalid("地址中含有空格或控制字符");
    completeHeaders(request.headers, url, request.method, request.body);

    initialiseCurlOnce();
    std::unique_ptr<CURLU, UrlDeleter> target(curl_url());
    // CURLU takes path and query as separate parts, so "/a?b=1" is set as path "/a" and query
    // "b=1".
    const std::size_t query = path.find('?');
    // Port 0 stands for the scheme's default port.
    if (!target || curl_url_set(target.get(), CURLUPART_SCHEME, https ? "https" : "http", 0) != CURLUE_OK ||
        curl_url_set(target.get(), CURLUPART_HOST, host.c_str(), 0) != CURLUE_OK ||
        (port != 0 &&
         curl_url_set(target.get(), CURLUPART_PORT, std::to_string(port).c_str(), 0) != CURLUE_OK) ||
        curl_url_set(target.get(), CURLUPART_PATH, path.substr(0, query).c_str(), 0) != CURLUE_OK ||
        (query != std::string::npos &&
         curl_url_set(target.get(), CURLUPART_QUERY, path.substr(query + 1).c_str(), 0) != CURLUE_OK))
        return invalid("主机名 \"" + host + "\" 无效");

    ListPtr headerList;
    // A last line without CR LF is still taken, and empty lines are skipped.
    std::string_view block = request.headers;
    while (!block.empty()) {
        const std::size_t end = block.find("\r\n");
        const std::string_view line = block.substr(0, end);
        if (!line.empty() && !appendLine(headerList, std::string(line)))
            return invalid("内存不足");
        block.remove_prefix(end == std::string_view::npos ? block.size() : end + 2);
    }
    // A name with nothing after its colon keeps libcurl from adding a header of its own.
    for (const char* suppressed : {"Expect:", "Proxy-Connection:"}) {
        if (!appendLine(headerList, suppressed))
            return invalid("内存不足");
    }

    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy || !multi)
        return invalid("无法创建连接");
    CURL* h = easy.get();
    HttpReply reply;
    Transfer transfer;
    transfer.reply = &reply;
    transfer.wantHeaders = request.wantReplyHeaders;
    char errorText[CURL_ERROR_SIZE] = {};
    // A proxy is used only for http URLs. An https URL always connects directly, whatever the
    // proxy text says.
    const bool viaProxy = !https && !request.proxy.empty();
    const bool withBody = request.method != "GET" && !request.body.empty();
    // The connect limit given to libcurl and the idle limit checked in the loop below share this
    // one value.
    const auto timeout = toolkit::timing().httpTimeout;

    curl_easy_setopt(h, CURLOPT_CURLU, target.get());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent.data()); // a literal, so it ends in NUL
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    // Only a POST with a body is one to libcurl: for any other it would add a Content-Length
    // and a Content-Type line of its own.
    if (withBody) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
    // The request line carries the path exactly as split; through a proxy it carries the
    // whole URL, which libcurl writes.
    if (!viaProxy)
        curl_easy_setopt(h, CURLOPT_REQUEST_TARGET, path.c_str());
    // An empty proxy text also keeps libcurl from taking one from the environment.
    curl_easy_setopt(h, CURLOPT_PROXY, viaProxy ? request.proxy.c_str() : "");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count()));
    // Closes the connection when the transfer ends instead of keeping it for reuse.
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    // Signals act on the whole process, which several concurrent calls on different threads share.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // libcurl writes its message here only on failure; the text is read after the loop to build
    // the error detail.
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    // Progress callbacks are off by default; without this, onProgress would never run and a slow
    // transfer would look idle.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, onConnected);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &transfer);

    if (curl_multi_add_handle(multi.get(), h) != CURLM_OK)
        return invalid("无法创建连接");
    // A port of 0 is shown as the scheme's default, for example "host:443" for an https URL
    // without a port.
    const std::string where = host + ":" + std::to_string(port == 0 ? (https ? 443 : 80) : port);
    std::optional<Outcome> endedEarly;
    {
        // The multi interface lets a stop request wake the wait at once, so a shutdown never
        // waits for a slow server.
        CURLM* m = multi.get();
        // The callback is deregistered when this block ends, before the multi handle it wakes is
        // cleaned up.
        std::stop_callback wake(stop, [m] { curl_multi_wakeup(m); });
        for (;;) {
            int running = 0;
            // Each call does what it can without blocking; a running count of 0 means the transfer
            // has finished, successfully or not.
            if (curl_multi_perform(m, &running) != CURLM_OK) {
                endedEarly = Outcome::Broken;
                break;
            }
            if (running == 0)
                break;
            // Checked after perform, so a wake-up from the stop callback ends the loop before the
            // next wait.
            if (stop.stop_requested()) {
                endedEarly = Outcome::Cancelled;
                break;
            }
            // Before the connection stands, libcurl enforces the connect limit itself, and the
            // loop only wakes once a second.
            auto wait = std::chrono::milliseconds(1000);
            if (transfer.connected) {
                const auto idle = Clock::now() - transfer.lastProgress;
                if (idle >= timeout) {
                    endedEarly = Outcome::TimedOut;
                    break;
                }
                // Rounded up, so the next pass finds the limit reached. With a 10000 ms limit and
                // 9400 ms idle, the wait is 600 ms.
                wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(timeout - idle));
            }
            curl_multi_poll(m, nullptr, 0, static_cast<int>(wait.count()), nullptr);
        }
    }

    CURLcode code = CURLE_OK;
    int left = 0;
    // Drains every message. code stays CURLE_OK when the loop ended early and no DONE message was
    // queued.
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
        if (message->msg == CURLMSG_DONE)
            code = message->data.result;
    }
    // Stays 0 when no status line arrived.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_multi_remove_handle(multi.get(), h);

    const std::string detail = errorText[0] != '\0' ? std::string(errorText) : curl_easy_strerror(code);
    // A cause found by the loop outranks libcurl's result code.
    if (endedEarly) {
        reply.outcome = *endedEarly;
        switch (*endedEarly) {
        case Outcome::Cancelled:
            reply.error = "已取消";
            break;
        case Outcome::TimedOut:
            reply.error = where + " 超过 " + durationText(timeout) + "没有响应";
            break;
        default:
            reply.error = "连接中断";
            break;
        }
    } else if (code == CURLE_OK) {
        reply.outcome = Outcome::Completed;
    } else if (transfer.tooLarge) {
        reply.outcome = Outcome::TooLarge;
        reply.error = "回复超过 " + std::to_string(kReplyCap / (1024 * 1024)) + " MiB";
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
        reply.outcome = Outcome::TimedOut;
        reply.error = "连接 " + where + " 超时";
    } else if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST ||
               code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_SSL_CONNECT_ERROR ||
               code == CURLE_PEER_FAILED_VERIFICATION) {
        reply.outcome = Outcome::ConnectFailed;
        reply.error = "无法连接到 " + where + " (" + detail + ")";
    } else {
        reply.outcome = Outcome::Broken;
        reply.error = "连接中断 (" + detail + ")";
    }
    if (const std::size_t zero = reply.body.find('\0'); zero != std::string::npos)
        reply.body.resize(zero);
    return reply;
}

} // namespace cloud
