#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace cloud {

inline constexpr std::string_view kSafeFileType = "安全文件";

// What the reputation service says of a file.
struct CloudVerdict {
    std::string name; // the malware name, "-" for a safe file
    std::string type; // kSafeFileType, "病毒", "未知威胁" or the service's class
    int level = 0;    // the service's level, as it gave it

    bool safe() const { return type == kSafeFileType; }
};

// What a scan of one file comes to.
struct CloudScanResult {
    enum class Kind {
        Verdict,   // the service answered
        EmptyFile, // an empty, missing or unreadable file: nothing was asked
        Failed,    // the service could not be asked or gave no answer
        Cancelled, // a stop was requested
    };
    Kind kind = Kind::Failed;
    CloudVerdict verdict; // with Verdict
    std::string failure;  // with Failed: why, in words for the user
};

// Looks files up with the cloud reputation service by their MD5 alone: one POST of a fixed
// form text to the service's lookup page, whose XML reply is read for three elements. Runs on
// the calling thread; calls share nothing.
class CloudScanClient {
public:
    static constexpr std::string_view kPlaceholder = "@@@@@@@@@@";
    static constexpr std::string_view kLookupPath = "/file_health_info.php";

    // The body of a lookup: `templateText` (UTF-8) with every placeholder replaced by `md5`,
    // its line ends made CR LF, as GB18030 bytes.
    static std::string requestBody(std::string_view templateText, std::string_view md5);
    // The configured service host (it may carry a port and an http:// or https:// prefix)
    // followed by the lookup path.
    static std::string lookupUrl(std::string_view host);
    // The verdict of a reply (UTF-8); none when the reply holds none of the three elements.
    static std::optional<CloudVerdict> verdictOf(std::string_view reply);

    // Asks the service about `md5`.
    static CloudScanResult lookup(std::string_view host, std::string_view templateText, std::string_view md5,
                                  std::stop_token stop = {});
    // Hashes the file at `path` and asks the service about it, unless the file is empty or
    // cannot be read.
    static CloudScanResult scanFile(const std::string& path, std::string_view host,
                                    std::string_view templateText, std::stop_token stop = {});
};

} // namespace cloud
