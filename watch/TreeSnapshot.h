#pragma once

#include "platform/DirectoryChanges.h"
#include "platform/DirectoryEntries.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace watch {

// What was last seen of every entry of a watched tree (name, type, size, modification time,
// inode), kept up to date by the change records as they are told, so that when records are lost
// a rescan can tell what changed meanwhile: created, deleted, modified, and renamed where the
// same inode shows up under a new name.
//
// Names are relative to the root, "/" between levels. Each directory keeps its names in one
// byte pool and its entries as small fixed records with an open-addressing index over them.
class TreeSnapshot {
public:
    using Stopped = std::function<bool()>;

    // `root` ends with "/".
    explicit TreeSnapshot(std::string root);

    // Forgets everything and takes the tree as it is now. False when stopped before the end.
    bool take(const Stopped& stopped = {});

    // Keeps up with one record told by the system (a rename goes through applyRename). The
    // result says whether the record is news against what is kept: false for a creation of a
    // name already kept, a deletion of one not kept, a modification that changed nothing kept.
    bool apply(const platform::ChangeRecord& record);
    bool applyRename(const std::string& from, const std::string& to);

    // Compares what is kept with the tree as it is now, takes the tree, and returns the
    // differences as records: renames (old name, then new name), then deletions (what was
    // inside a folder before the folder), then creations (a folder before what is inside it),
    // then modifications. Empty when stopped before the end.
    std::vector<platform::ChangeRecord> rescan(const Stopped& stopped = {});

    // What is kept for one name.
    std::optional<platform::EntryStatus> find(std::string_view name) const;
    // Keeps `status` for `name`, whose folder is kept (or is the root).
    void set(std::string_view name, const platform::EntryStatus& status);
    // Forgets `name` and, for a folder, everything below it.
    void erase(std::string_view name);

    std::size_t entryCount() const;
    std::size_t directoryCount() const { return m_dirs.size(); }

private:
    // The entries of one directory.
    class Directory {
    public:
        std::optional<platform::EntryStatus> find(std::string_view name) const;
        // True when the name was new.
        bool set(std::string_view name, const platform::EntryStatus& status);
        bool erase(std::string_view name);
        std::size_t size() const { return m_entries.size(); }
        // Every entry, in no particular order.
        template <class Visit> void forEach(Visit visit) const {
            for (const Entry& e : m_entries)
                visit(nameOf(e), e.status());
        }
        void shrink();

    private:
        struct Entry {
            std::uint64_t inode;
            std::int64_t size;
            std::int64_t modifiedNs;
            std::uint32_t nameOffset;
            std::uint8_t nameLength; // a file name is at most 255 bytes
            platform::EntryType type;
            platform::EntryStatus status() const { return {inode, size, modifiedNs, type}; }
        };
        static_assert(sizeof(Entry) == 32);
        static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;

        std::string_view nameOf(const Entry& e) const {
            return {m_names.data() + e.nameOffset, e.nameLength};
        }
        // The index slot holding `name`, or the empty slot where it would go.
        std::size_t slotOf(std::string_view name) const;
        void grow();
        void compactNames();

        std::string m_names;               // every entry's name, one after the other
        std::size_t m_unusedNameBytes = 0; // of names erased or replaced
        std::vector<Entry> m_entries;
        std::vector<std::uint32_t> m_index; // entry numbers by hash of the name; size a power of two
    };
    using Tree = std::map<std::string, Directory, std::less<>>; // by relative path, "" the root

    struct Candidate {
        std::string name;
        platform::EntryStatus status;
        bool matched = false;
        bool expanded = false;
    };

    std::string fullPath(std::string_view name) const;
    // Lists `name` and every folder below it into `tree`.
    bool takeInto(Tree& tree, const std::string& name, const Stopped& stopped) const;
    Directory* directoryOf(std::string_view name, std::string_view& leaf);
    // Keeps `status` for `name` (`leaf` in `dir`), which had `before`.
    void keep(Directory& dir, std::string_view name, std::string_view leaf,
              const platform::EntryStatus& status, const std::optional<platform::EntryStatus>& before);
    // Forgets `name` (`leaf` in `dir`, null when its folder is not kept), which had `before`.
    void forget(Directory* dir, std::string_view name, std::string_view leaf,
                const std::optional<platform::EntryStatus>& before);
    void renameBelow(const std::string& from, const std::string& to);
    void eraseBelow(std::string_view name);

    std::string m_root;
    Tree m_dirs;
};

} // namespace watch
