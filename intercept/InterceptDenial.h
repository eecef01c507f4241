#pragma once

#include "intercept/InterceptList.h"
#include "log/LogStore.h"

#include <cstddef>
#include <functional>
#include <string>

namespace intercept {

// Whether a file whose contents cannot be read (or are empty) may be denied: the file handler
// judges its MD5 like any other, the process watcher never stops a program for it.
enum class EmptyContent { Judged, NeverDenied };

struct Denial {
    std::string md5;         // the file's MD5 text; "未计算" when the list in force is empty
    std::size_t matches = 0; // how many entries of the list named it
    std::size_t done = 0;    // how many of those denials held
    std::string failure;     // why one did not, for the user
    bool denied() const { return done > 0; }
    bool failed() const { return done < matches; }
};

// Checks a new file or program against the intercept list in force: works out its MD5 text with
// `md5` (called only when the list holds entries; "未计算" means the hash was called off), then
// runs `deny` once for every entry that names it and raises `intercepted` for each that held
// (deny returns whether its end state holds, and otherwise says why in its argument). The list
// taken at the start is the one the check finishes with, even if the editor saves meanwhile.
// Holds no lock of the log while hashing.
Denial denyIfListed(const InterceptListStore& list, const std::function<std::string()>& md5,
                    eventlog::LogStore& log, EmptyContent empty,
                    const std::function<bool(std::string& why)>& deny);

// The extra-information text of a denial that did not hold.
std::string failureText(const Denial& denial);

} // namespace intercept
