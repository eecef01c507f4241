#include "intercept/InterceptDenial.h"

#include "hash/FileHasher.h"

namespace intercept {

Denial denyIfListed(const InterceptListStore& list, const std::string& path, eventlog::LogStore& log,
                    EmptyContent empty, const std::function<void()>& deny) {
    const auto entries = list.snapshot();
    if (entries->empty())
        return {std::string(hash::kNotComputed), 0};
    Denial result{hash::FileHasher::md5(path), 0};
    if (empty == EmptyContent::NeverDenied && result.md5 == hash::kEmptyContentMd5)
        return result;
    result.matches = lookupIntercept(*entries, result.md5).size();
    for (std::size_t i = 0; i < result.matches; ++i) {
        deny();
        log.addToCounter(eventlog::Counter::Intercepted, 1);
    }
    return result;
}

} // namespace intercept
