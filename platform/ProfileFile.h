#pragma once

#include <QString>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// Outcome of a write; `error` names the file and the system's reason when `ok` is false.
struct ProfileWriteResult {
    bool ok = true;
    QString error;
};

// A settings file in INI form: one value per key, sections and keys matched without regard
// to letter case, the first match winning. Values are byte strings (UTF-8 here) read whole.
class ProfileFile {
public:
    // The value of `key` in `section`, or `fallback` when the file, section or key is missing.
    static std::string read(const QString& path, std::string_view section, std::string_view key,
                            std::string_view fallback);

    // Sets every (key, value) of `entries` in `section`, keeping everything else of the file as
    // it was, and replaces the file in one step (a crash leaves the old file or the new one).
    // Creates the file, but not its folder. A value with a line break or NUL byte is refused.
    static ProfileWriteResult write(const QString& path, std::string_view section,
                                    const std::vector<std::pair<std::string, std::string>>& entries);
};

} // namespace platform
