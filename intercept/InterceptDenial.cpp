/*
 * Decides, for one new file or program, how many list entries name its MD5 and how many of their
 * denials held, counting each held denial in the log.
 */
#include "intercept/InterceptDenial.h"

#include "hash/FileHasher.h"

namespace intercept {

Denial denyIfListed(const InterceptListStore& list, const std::function<std::string()>& md5,
                    eventlog::LogStore& log, EmptyContent empty,
                    const std::function<bool(std::string& why)>& deny) {
    const auto entries = list.snapshot();
    // An empty list skips hashing altogether and reports the not-computed text with no matches.
    if (entries->empty())
        return {std::string(hash::kNotComputed), 0};
    Denial result{md5(), 0};
    if (result.md5 == hash::kNotComputed) // the hash was called off
        return result;
    if (empty == EmptyContent::NeverDenied && result.md5 == hash::kEmptyContentMd5)
        return result;
    result.matches = lookupIntercept(*entries, result.md5).size();
    for (std::size_t i = 0; i < result.matches; ++i) {
        std::string why;
        if (deny(why)) {
            ++result.done;
            log.addToCounter(eventlog::Counter::Intercepted, 1);
        } else if (result.failure.empty()) {
            // Only the first failure's reason is kept; a deny that gave none is reported as an
            // unknown cause.
            result.failure = why.empty() ? std::string("未知原因") : why;
        }
    }
    return result;
}

std::string failureText(const Denial& denial) {
    return denial.failed() ? "（拦截失败: " + denial.failure + "）" : std::string();
}

} // namespace intercept
