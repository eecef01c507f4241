// Splitting a URL for the HTTP client: any text gives a lower-case host without ':' or '/', a
// path that starts with '/' and is the URL's own tail, and the scheme's port when none is
// written; and a URL put together from a host, a port and a path splits into exactly those.
//
// Input fields: scheme number, host, port number (two bytes), path, then a URL as typed.
#include "FuzzInput.h"

#include "cloud/HttpRequestClient.h"

#include <algorithm>
#include <string>

namespace {

using cloud::HttpRequestClient;
using fuzz::lower;
using fuzz::require;

void checkAnyUrl(std::string_view url) {
    const std::string host = HttpRequestClient::hostOf(url);
    const std::string path = HttpRequestClient::pathOf(url);
    require(host.find_first_of(":/") == std::string::npos && host == lower(host));
    require(path.starts_with('/') && (path == "/" || url.ends_with(path)));
    // The host is the URL's text after the scheme, up to a ':' or the path.
    const std::string folded = lower(url);
    const bool https = folded.starts_with("https://");
    const std::size_t schemeLength = https ? 8 : folded.starts_with("http://") ? 7 : 0;
    const std::string_view hostPort = std::string_view(url).substr(schemeLength, url.find('/', schemeLength) - schemeLength);
    require(host == lower(hostPort.substr(0, hostPort.find(':'))));
    if (hostPort.find(':') == std::string_view::npos)
        require(HttpRequestClient::portOf(url) == (https ? 443 : 80));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput input(data, size);
    const unsigned scheme = input.number() % 4;
    const std::string_view hostField = input.field();
    const std::string_view portField = input.field();
    const std::string_view pathField = input.field();
    checkAnyUrl(input.rest());

    // Put together: a host without ':' or '/', a written port, a path starting with '/'.
    std::string host(hostField);
    std::erase_if(host, [](char c) { return c == ':' || c == '/'; });
    if (host.empty())
        return 0;
    const int port = portField.size() >= 2 ? static_cast<unsigned char>(portField[0]) * 256 +
                                                 static_cast<unsigned char>(portField[1])
                                           : -1;
    const std::string path = "/" + std::string(pathField);
    const char* const schemes[] = {"", "http://", "https://", "HTTPS://"};
    std::string url = schemes[scheme] + host;
    if (port >= 0)
        url += ":" + std::to_string(port);
    url += path;
    require(HttpRequestClient::hostOf(url) == lower(host));
    require(HttpRequestClient::pathOf(url) == path);
    require(HttpRequestClient::portOf(url) == (port >= 0 ? port : scheme >= 2 ? 443 : 80));
    checkAnyUrl(url);
    return 0;
}
