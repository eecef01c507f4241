/*
 * Looks files up with the reputation service by MD5. scanFile hashes the file and passes the
 * digest to lookup, which builds a POST from requestBody and lookupUrl, sends it, and decodes the
 * GB18030 reply for verdictOf to read. Each failing step becomes a Failed result with a message
 * for the user, a stop becomes Cancelled, and an empty file never reaches the network.
 */
#include "cloud/CloudScanClient.h"

#include "cloud/HttpRequestClient.h"
#include "cloud/TextBetween.h"
#include "hash/FileHasher.h"
#include "log/Gb18030.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <climits>

namespace cloud {
namespace {

// The three elements of a reply.
constexpr std::string_view kLevelStart = "<e_level>";
constexpr std::string_view kLevelEnd = "</e_level>";
constexpr std::string_view kClassStart = "<class><![CDATA[";
constexpr std::string_view kClassEnd = "]]></class>";
constexpr std::string_view kNameStart = "<malware><![CDATA[";
constexpr std::string_view kNameEnd = "]]></malware>";

bool containsQvm(std::string_view name) {
    for (std::size_t i = 0; i + 3 <= name.size(); ++i) {
        // OR-ing with 0x20 folds ASCII upper case to lower, so "QVM" and "Qvm" match as well as
        // "qvm".
        if ((name[i] | 0x20) == 'q' && (name[i + 1] | 0x20) == 'v' && (name[i + 2] | 0x20) == 'm')
            return true;
    }
    return false;
}

std::string trimmedSpaces(std::string_view text) {
    while (text.starts_with(' '))
        text.remove_prefix(1);
    while (text.ends_with(' '))
        text.remove_suffix(1);
    return std::string(text);
}

std::string decodeGb18030(const std::string& bytes) {
    QStringDecoder decoder("GB18030");
    const QString text =
        decoder.decode(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return text.toStdString();
}

CloudScanResult failed(std::string why) {
    CloudScanResult result;
    result.kind = CloudScanResult::Kind::Failed;
    result.failure = std::move(why);
    return result;
}

} // namespace

std::string CloudScanClient::requestBody(std::string_view templateText, std::string_view md5) {
    std::string text;
    text.reserve(templateText.size() + 64);
    // The placeholder is tested before line ends. A template "a\nb@@@@@@@@@@" becomes "a\r\nb"
    // followed by the MD5, and a lone CR, a lone LF or a CR LF pair each become one CR LF.
    for (std::size_t i = 0; i < templateText.size();) {
        if (templateText.substr(i).starts_with(kPlaceholder)) {
            text += md5;
            i += kPlaceholder.size();
        } else if (templateText[i] == '\r' || templateText[i] == '\n') {
            text += "\r\n";
            i += templateText.substr(i).starts_with("\r\n") ? 2 : 1;
        } else {
            text += templateText[i++];
        }
    }
    std::string body;
    // Encoding happens after substitution, so the MD5 and the template go out as GB18030 together.
    eventlog::appendGb18030(body, text);
    return body;
}

std::string CloudScanClient::lookupUrl(std::string_view host) {
    std::string_view base = host;
    while (base.starts_with(' '))
        base.remove_prefix(1);
    // Trailing slashes are dropped, so "host/" and "host" both yield exactly one slash before the
    // lookup path.
    while (base.ends_with(' ') || base.ends_with('/'))
        base.remove_suffix(1);
    return std::string(base) + std::string(kLookupPath);
}

std::optional<CloudVerdict> CloudScanClient::verdictOf(std::string_view reply) {
    const auto level = findBetween(kLevelStart, kLevelEnd, reply);
    const auto type = findBetween(kClassStart, kClassEnd, reply);
    const auto name = findBetween(kNameStart, kNameEnd, reply);
    // Any one of the three elements is enough for a verdict; missing ones fall back to empty text.
    if (!level && !type && !name)
        return std::nullopt;
    CloudVerdict verdict;
    verdict.level = leadingInteger(level.value_or(""));
    verdict.name = name.value_or("");
    // An empty name means a safe file whatever class came, and a name with no class is taken as
    // "病毒". A name containing qvm then overrides either, including the service's own class.
    if (verdict.name.empty()) {
        verdict.type = kSafeFileType;
        verdict.name = "-";
    } else if (type.value_or("").empty()) {
        verdict.type = "病毒";
    } else {
        verdict.type = *type;
    }
    if (containsQvm(verdict.name))
        verdict.type = "未知威胁";
    return verdict;
}

CloudScanResult CloudScanClient::lookup(std::string_view host, std::string_view templateText,
                                        std::string_view md5, std::stop_token stop) {
    HttpRequest request;
    request.url = lookupUrl(host);
    request.method = "POST";
    // Spaces around the digest are trimmed before it is put into the template.
    request.body = requestBody(templateText, trimmedSpaces(md5));
    const HttpReply reply = HttpRequestClient::send(request, std::move(stop));
    // Cancellation is checked before completed(), so a stopped request reports Cancelled rather
    // than Failed.
    if (reply.outcome == HttpReply::Outcome::Cancelled)
        return {CloudScanResult::Kind::Cancelled, {}, {}};
    if (!reply.completed())
        return failed(reply.error);
    if (reply.status < 200 || reply.status > 299)
        return failed("服务回复了 HTTP " + std::to_string(reply.status));
    auto verdict = verdictOf(decodeGb18030(reply.body));
    if (!verdict)
        return failed("服务的回复中没有查询结果");
    return {CloudScanResult::Kind::Verdict, std::move(*verdict), {}};
}

CloudScanResult CloudScanClient::scanFile(const std::string& path, std::string_view host,
                                          std::string_view templateText, std::stop_token stop) {
    const auto md5 = hash::FileHasher::md5(path, stop);
    if (!md5)
        return {CloudScanResult::Kind::Cancelled, {}, {}};
    // The order matters here. No digest means a stop (Cancelled), the digest of empty content
    // means EmptyFile, and an empty digest string means hashing failed.
    if (*md5 == hash::kEmptyContentMd5)
        return {CloudScanResult::Kind::EmptyFile, {}, {}};
    if (md5->empty())
        return failed("无法计算文件的 MD5");
    return lookup(host, templateText, *md5, std::move(stop));
}

} // namespace cloud
