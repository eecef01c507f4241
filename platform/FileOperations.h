#pragma once

#include <string>

namespace platform {

// File operations the undo and the automatic denial need, on byte-string paths.
class FileOperations {
public:
    // Deletes a file, or a directory with everything in it. Symbolic links are removed as
    // links, never followed, so nothing outside the tree is touched. An empty path and "/" are
    // refused. True when nothing is left at `path` afterwards (also when it was already gone).
    static bool removeTree(const std::string& path, std::string* error = nullptr);
    // Deletes one file (not a directory); true when it is gone afterwards.
    static bool removeFile(const std::string& path, std::string* error = nullptr);
    // Renames `from` to `to`, refusing to replace anything already at `to`.
    static bool renameNoReplace(const std::string& from, const std::string& to, std::string* error = nullptr);
    // Whether anything (a dangling link included) is at `path`.
    static bool exists(const std::string& path);
};

} // namespace platform
