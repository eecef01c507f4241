/*
 * Keeps, for each readable folder below a root, the status of every name it holds, so that change
 * records can be checked against it and, after records are lost, compared with a fresh listing.
 * Each folder is a compact open-addressing table of entries with their names packed into one
 * buffer. Folders are keyed by relative name ("" is the root) in an ordered map, so a subtree is
 * one contiguous key range. take lists the whole tree; apply and applyRename update it record by
 * record and tell whether a record is news to it; rescan lists the tree again, diffs, pairs
 * vanished and new names by inode into renames, and adopts the new listing.
 */
#include "watch/TreeSnapshot.h"

#include <deque>
#include <unordered_map>

namespace watch {

using platform::ChangeAction;
using platform::ChangeRecord;
using platform::DirectoryEntries;
using platform::EntryStatus;
using platform::EntryType;

namespace {

std::size_t hashOf(std::string_view name) {
    return std::hash<std::string_view>{}(name);
}

// True only for names strictly below dir: "a/b" is below "a", but "ab" and "a" itself are not.
bool startsBelow(std::string_view name, std::string_view dir) {
    return name.size() > dir.size() && name.compare(0, dir.size(), dir) == 0 && name[dir.size()] == '/';
}

// The same file under another name: a rename keeps the inode and the modification time; a
// folder's time changes with what it holds, so for a folder the inode alone counts.
bool sameFile(const EntryStatus& a, const EntryStatus& b) {
    return a.inode == b.inode && a.type == b.type &&
           (a.type == EntryType::Directory || a.modifiedNs == b.modifiedNs);
}

// Only inode and type: size and time are left to the caller, so a rewritten file stays the same
// entry and counts as modified.
bool sameEntry(const std::optional<EntryStatus>& kept, const EntryStatus& now) {
    return kept && kept->inode == now.inode && kept->type == now.type;
}

} // namespace

// --- Directory -------------------------------------------------------------------------------

std::size_t TreeSnapshot::Directory::slotOf(std::string_view name) const {
    // Linear probing from the name's hash: gives the slot holding the name, or the first empty
    // slot of its run, where it would go. The scan ends because set keeps the index under three
    // quarters full.
    const std::size_t mask = m_index.size() - 1;
    for (std::size_t slot = hashOf(name) & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t entry = m_index[slot];
        if (entry == kEmpty || nameOf(m_entries[entry]) == name)
            return slot;
    }
}

std::optional<EntryStatus> TreeSnapshot::Directory::find(std::string_view name) const {
    // A folder that never held an entry has an empty index; this check keeps slotOf from probing
    // it.
    if (m_entries.empty())
        return std::nullopt;
    const std::uint32_t entry = m_index[slotOf(name)];
    if (entry == kEmpty)
        return std::nullopt;
    return m_entries[entry].status();
}

bool TreeSnapshot::Directory::set(std::string_view name, const EntryStatus& status) {
    // Grows before the load would pass three quarters: with 8 slots, a sixth entry fits ((5+1)*4 =
    // 24 is not above 24), but a seventh first doubles the index to 16. The first set on an empty
    // index grows it to 8.
    if ((m_entries.size() + 1) * 4 > m_index.size() * 3)
        grow();
    const std::size_t slot = slotOf(name);
    // A known name keeps its slot, position and stored name; only its status is replaced, and
    // false says it was not new.
    if (m_index[slot] != kEmpty) {
        Entry& e = m_entries[m_index[slot]];
        e.inode = status.inode;
        e.size = status.size;
        e.modifiedNs = status.modifiedNs;
        e.type = status.type;
        return false;
    }
    // The name's length is kept in a byte, so at most its first 255 bytes are stored and compared.
    const Entry e{status.inode,
                  status.size,
                  status.modifiedNs,
                  static_cast<std::uint32_t>(m_names.size()),
                  static_cast<std::uint8_t>(std::min<std::size_t>(name.size(), 255)),
                  status.type};
    m_names.append(name.substr(0, e.nameLength));
    m_index[slot] = static_cast<std::uint32_t>(m_entries.size());
    m_entries.push_back(e);
    return true;
}

bool TreeSnapshot::Directory::erase(std::string_view name) {
    if (m_entries.empty())
        return false;
    const std::size_t mask = m_index.size() - 1;
    std::size_t hole = slotOf(name);
    const std::uint32_t entry = m_index[hole];
    if (entry == kEmpty)
        return false;
    // The erased name's bytes stay in m_names, counted as unused until compactNames.
    m_unusedNameBytes += m_entries[entry].nameLength;
    // Linear probing without tombstones: later entries of the run move back into the hole
    // unless their home slot lies cyclically after it.
    for (std::size_t next = (hole + 1) & mask; m_index[next] != kEmpty; next = (next + 1) & mask) {
        const std::size_t home = hashOf(nameOf(m_entries[m_index[next]])) & mask;
        // Example with 8 slots, hole 6 and next 1 (wrapped): an entry whose home is 7, 0 or 1
        // stays, since its probe never passed the hole; one whose home is 5 or 6 moves back into
        // slot 6.
        const bool stays = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
        if (!stays) {
            m_index[hole] = m_index[next];
            hole = next;
        }
    }
    m_index[hole] = kEmpty;
    // The last entry takes the erased one's place.
    const std::uint32_t last = static_cast<std::uint32_t>(m_entries.size() - 1);
    // Keeping m_entries dense means the moved entry's slot must be repointed; slotOf finds it by
    // name because the last position still holds the same copy until pop_back.
    if (entry != last) {
        m_entries[entry] = m_entries[last];
        m_index[slotOf(nameOf(m_entries[entry]))] = entry;
    }
    m_entries.pop_back();
    // Names are repacked only when more than 4096 bytes are unused and they are over half the
    // buffer, so small folders never pay for it.
    if (m_unusedNameBytes > 4096 && m_unusedNameBytes * 2 > m_names.size())
        compactNames();
    return true;
}

void TreeSnapshot::Directory::grow() {
    // Entries keep their positions in m_entries; only the index is rebuilt, each name probed from
    // its home in the new size.
    std::size_t size = m_index.empty() ? 8 : m_index.size() * 2;
    m_index.assign(size, kEmpty);
    const std::size_t mask = size - 1;
    for (std::uint32_t i = 0; i < m_entries.size(); ++i) {
        std::size_t slot = hashOf(nameOf(m_entries[i])) & mask;
        while (m_index[slot] != kEmpty)
            slot = (slot + 1) & mask;
        m_index[slot] = i;
    }
}

void TreeSnapshot::Directory::compactNames() {
    std::string names;
    names.reserve(m_names.size() - m_unusedNameBytes);
    // Offsets are rewritten in m_entries order, dropping the bytes of erased names.
    for (Entry& e : m_entries) {
        const std::string_view name = nameOf(e);
        e.nameOffset = static_cast<std::uint32_t>(names.size());
        names.append(name);
    }
    m_names = std::move(names);
    m_unusedNameBytes = 0;
}

// Gives back what growing by doubling left unused; the index keeps its load under three
// quarters.
void TreeSnapshot::Directory::shrink() {
    m_entries.shrink_to_fit();
    compactNames();
    std::size_t size = 8;
    // Example: 7 entries need 16 slots (28 > 24 at 8, 28 ≤ 48 at 16); the index is rebuilt only if
    // it is larger than that.
    while (m_entries.size() * 4 > size * 3)
        size *= 2;
    if (size < m_index.size()) {
        m_index.clear();
        m_index.shrink_to_fit();
        m_index.reserve(size);
        // With capacity reserved at size, grow's assign fills all size slots without allocating
        // again.
        m_index.resize(size / 2); // grow() doubles it
        grow();
    }
}

// --- TreeSnapshot ----------------------------------------------------------------------------

TreeSnapshot::TreeSnapshot(std::string root) : m_root(std::move(root)) {}

std::string TreeSnapshot::fullPath(std::string_view name) const {
    // m_root is prefixed as it stands; the empty name gives the root itself.
    std::string path = m_root;
    path += name;
    return path;
}

bool TreeSnapshot::takeInto(Tree& tree, const std::string& name, const Stopped& stopped) const {
    // Depth-first with an explicit stack, checking stopped before each folder; a stop returns
    // false and the partial tree is discarded by the callers.
    std::vector<std::string> pending{name};
    while (!pending.empty()) {
        if (stopped && stopped())
            return false;
        const std::string dir = std::move(pending.back());
        pending.pop_back();
        Directory listed;
        std::vector<std::string> subdirs;
        // The root is listed by its path with the closing "/", so a root that is a link is
        // followed; below it nothing is.
        const bool read =
            DirectoryEntries::list(fullPath(dir), [&](std::string_view leaf, const EntryStatus& status) {
                listed.set(leaf, status);
                if (status.type == EntryType::Directory)
                    subdirs.push_back(platform::childName(dir, leaf));
            });
        if (!read)
            continue; // not kept: what it holds is taken as found when it can be read
        listed.shrink();
        // Replaces a listing already in the tree, as when apply lists a moved-in folder over the
        // empty listing keep made for it.
        tree.insert_or_assign(dir, std::move(listed));
        pending.insert(pending.end(), subdirs.begin(), subdirs.end());
    }
    return true;
}

bool TreeSnapshot::take(const Stopped& stopped) {
    Tree tree;
    // A stopped listing leaves the current snapshot as it was.
    if (!takeInto(tree, {}, stopped))
        return false;
    m_dirs = std::move(tree);
    return true;
}

TreeSnapshot::Directory* TreeSnapshot::directoryOf(std::string_view name, std::string_view& leaf) {
    // "a/b/c" gives the folder "a/b" and leaf "c"; a top-level name gets the root's key "". Null
    // when the folder is not kept, and then set and erase record nothing in it.
    const std::size_t slash = name.rfind('/');
    const std::string_view parent =
        slash == std::string_view::npos ? std::string_view() : name.substr(0, slash);
    leaf = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const auto it = m_dirs.find(parent);
    return it == m_dirs.end() ? nullptr : &it->second;
}

std::optional<EntryStatus> TreeSnapshot::find(std::string_view name) const {
    std::string_view leaf;
    // The cast only lets find share directoryOf; nothing is modified.
    const Directory* dir = const_cast<TreeSnapshot*>(this)->directoryOf(name, leaf);
    return dir ? dir->find(leaf) : std::nullopt;
}

void TreeSnapshot::set(std::string_view name, const EntryStatus& status) {
    std::string_view leaf;
    if (Directory* dir = directoryOf(name, leaf))
        keep(*dir, name, leaf, status, dir->find(leaf));
}

void TreeSnapshot::keep(Directory& dir, std::string_view name, std::string_view leaf,
                        const EntryStatus& status, const std::optional<EntryStatus>& before) {
    dir.set(leaf, status);
    if (status.type == EntryType::Directory)
        m_dirs.try_emplace(std::string(name)); // a new folder holds nothing yet
    else if (before && before->type == EntryType::Directory)
        eraseBelow(name); // a folder replaced by a file
}

void TreeSnapshot::erase(std::string_view name) {
    std::string_view leaf;
    Directory* dir = directoryOf(name, leaf);
    forget(dir, name, leaf, dir ? dir->find(leaf) : std::nullopt);
}

void TreeSnapshot::forget(Directory* dir, std::string_view name, std::string_view leaf,
                          const std::optional<EntryStatus>& before) {
    if (dir)
        dir->erase(leaf);
    // Nothing is kept below a name kept as a file; below one not kept at all, there may be.
    if (!dir || !before || before->type == EntryType::Directory)
        eraseBelow(name);
}

void TreeSnapshot::eraseBelow(std::string_view name) {
    // The empty name is the root, whose subtree is the whole snapshot; it is never dropped here.
    if (name.empty())
        return;
    m_dirs.erase(std::string(name));
    const std::string prefix = std::string(name) + "/";
    // In the ordered map every key under "a/" sorts together right after "a/", so one range from
    // lower_bound covers the subtree: "a-b" sorts before it and "a0" after.
    for (auto it = m_dirs.lower_bound(prefix); it != m_dirs.end() && startsBelow(it->first, name);)
        it = m_dirs.erase(it);
}

void TreeSnapshot::renameBelow(const std::string& from, const std::string& to) {
    // The target's old subtree goes first so the moved keys cannot collide with it; extracted
    // nodes keep their listings and only their keys change, "a/x" becoming "b/x" when "a" moves to
    // "b".
    eraseBelow(to);
    std::vector<Tree::node_type> moved;
    if (auto it = m_dirs.find(from); it != m_dirs.end())
        moved.push_back(m_dirs.extract(it));
    for (auto it = m_dirs.lower_bound(from + "/"); it != m_dirs.end() && startsBelow(it->first, from);)
        moved.push_back(m_dirs.extract(it++));
    for (auto& node : moved) {
        node.key() = to + node.key().substr(from.size());
        m_dirs.insert(std::move(node));
    }
}

std::size_t TreeSnapshot::entryCount() const {
    std::size_t count = 0;
    for (const auto& [name, dir] : m_dirs)
        count += dir.size();
    return count;
}

bool TreeSnapshot::apply(const ChangeRecord& record) {
    // One record is one look-up of its folder and its name: a burst brings them by the million.
    const std::string& name = record.name;
    std::string_view leaf;
    Directory* dir = directoryOf(name, leaf);
    const std::optional<EntryStatus> kept = dir ? dir->find(leaf) : std::nullopt;
    // False only when the record tells what the snapshot already showed: an addition of a name it
    // held, a removal of a name it lacked, or a modification that leaves the status equal.
    switch (record.action) {
    case ChangeAction::Added: {
        // The status is read from disk, not from the record; a name gone again leaves the snapshot
        // as it is.
        const auto now = DirectoryEntries::status(fullPath(name));
        if (!now)
            return !kept; // gone again already; its deletion follows
        if (dir)
            keep(*dir, name, leaf, *now, kept);
        // Listing from name inserts its subfolders too, and insert_or_assign replaces the empty
        // listing keep just made for it.
        if (now->type == EntryType::Directory && record.movedIn) {
            // What a folder moved in holds came with it and is told by no record.
            Tree below;
            takeInto(below, name, {});
            for (auto& [path, entries] : below)
                m_dirs.insert_or_assign(path, std::move(entries));
        }
        return !kept;
    }
    case ChangeAction::Removed:
        forget(dir, name, leaf, kept);
        return kept.has_value();
    case ChangeAction::Modified:
    case ChangeAction::WrittenClosed: {
        const auto now = DirectoryEntries::status(fullPath(name));
        if (now && dir)
            keep(*dir, name, leaf, *now, kept);
        // A close is always news; a modification is when the name cannot be read now, was unknown,
        // or its status differs from what was kept.
        return record.action == ChangeAction::WrittenClosed || !now || !kept || *kept != *now;
    }
    case ChangeAction::RenamedOld:
    case ChangeAction::RenamedNew:
    case ChangeAction::Lost:
    case ChangeAction::Marker:
        // Rename halves, loss and marker records leave the snapshot as it is and count as news.
        break;
    }
    return true;
}

bool TreeSnapshot::applyRename(const std::string& from, const std::string& to) {
    const std::optional<EntryStatus> old = find(from);
    const bool hadNew = find(to).has_value();
    if (old) {
        std::string_view leaf;
        if (Directory* dir = directoryOf(from, leaf))
            dir->erase(leaf);
        // A folder's subtree moves under the new name with it.
        if (old->type == EntryType::Directory)
            renameBelow(from, to);
    }
    // The new name takes its status from disk; if it is gone already, the old kept status moves
    // over.
    if (const auto now = DirectoryEntries::status(fullPath(to)))
        set(to, *now);
    else if (old)
        set(to, *old);
    // False only when the old name was unknown and the new name already held.
    return old.has_value() || !hadNew;
}

std::vector<ChangeRecord> TreeSnapshot::rescan(const Stopped& stopped) {
    Tree disk;
    // A stopped scan reports nothing and keeps the snapshot.
    if (!takeInto(disk, {}, stopped))
        return {};
    std::vector<Candidate> gone;
    std::vector<Candidate> added;
    std::vector<std::pair<std::string, std::string>> renamed;
    std::vector<std::string> modified;
    // Folders to compare: the name kept and the name it has now.
    std::deque<std::pair<std::string, std::string>> pairs{{std::string(), std::string()}};

    const auto compare = [&](const std::string& keptName, const std::string& nowName) {
        const auto kept = m_dirs.find(keptName);
        const auto now = disk.find(nowName);
        if (kept == m_dirs.end())
            return; // never read: what it holds now is taken as it is
        if (now == disk.end()) {
            // Unreadable now: what was known of it and below it stays.
            disk.insert_or_assign(nowName, kept->second);
            for (auto it = m_dirs.lower_bound(keptName + "/");
                 it != m_dirs.end() && startsBelow(it->first, keptName); ++it)
                disk.insert_or_assign(nowName + it->first.substr(keptName.size()), it->second);
            return;
        }
        // A kept name counts as gone unless the same inode and type stand there now; a folder
        // still there queues its own pair, and a file still there is modified when its size or
        // time changed.
        kept->second.forEach([&](std::string_view leaf, const EntryStatus& was) {
            const std::optional<EntryStatus> is = now->second.find(leaf);
            if (!sameEntry(is, was)) {
                gone.push_back({platform::childName(keptName, leaf), was});
            } else if (was.type == EntryType::Directory) {
                pairs.emplace_back(platform::childName(keptName, leaf), platform::childName(nowName, leaf));
            } else if (is->size != was.size || is->modifiedNs != was.modifiedNs) {
                modified.push_back(platform::childName(nowName, leaf));
            }
        });
        // A name with a new inode or type is thus both gone and added, so it can still pair with a
        // rename.
        now->second.forEach([&](std::string_view leaf, const EntryStatus& is) {
            if (!sameEntry(kept->second.find(leaf), is))
                added.push_back({platform::childName(nowName, leaf), is});
        });
    };
    // Everything a folder that went or came held goes or comes with it.
    const auto expand = [](std::vector<Candidate>& candidates, const Tree& tree) {
        bool any = false;
        // By index, since children are appended during the loop and nested folders are expanded in
        // the same pass; dir is copied because push_back may move the vector. Matched folders are
        // skipped: their contents are compared as a renamed pair.
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (candidates[i].matched || candidates[i].expanded ||
                candidates[i].status.type != EntryType::Directory)
                continue;
            candidates[i].expanded = true;
            const std::string dir = candidates[i].name;
            if (const auto it = tree.find(dir); it != tree.end()) {
                it->second.forEach([&](std::string_view leaf, const EntryStatus& status) {
                    candidates.push_back({platform::childName(dir, leaf), status});
                    any = true;
                });
            }
        }
        return any;
    };

    // Each round compares all queued pairs, pairs renames, and, only when no renamed folder queued
    // new pairs, expands gone and added folders; it stops once expansion finds nothing. So a file
    // moved from a deleted folder into a new one still pairs as a rename.
    for (;;) {
        while (!pairs.empty()) {
            if (stopped && stopped())
                return {};
            const auto [keptName, nowName] = pairs.front();
            pairs.pop_front();
            compare(keptName, nowName);
        }
        // Renames: a name gone and a name come with the same file behind them.
        std::unordered_multimap<std::uint64_t, std::size_t> goneByInode;
        for (std::size_t i = 0; i < gone.size(); ++i) {
            if (!gone[i].matched)
                goneByInode.emplace(gone[i].status.inode, i);
        }
        for (Candidate& now : added) {
            if (now.matched)
                continue;
            // Several gone names may share an inode; the first unmatched one sameFile accepts is
            // taken, so each gone name pairs with at most one new name.
            const auto [first, last] = goneByInode.equal_range(now.status.inode);
            for (auto it = first; it != last; ++it) {
                Candidate& was = gone[it->second];
                if (was.matched || !sameFile(was.status, now.status))
                    continue;
                was.matched = now.matched = true;
                renamed.emplace_back(was.name, now.name);
                // A renamed folder's contents are compared under both names; a renamed file with
                // the same time but another size also gets a modification.
                if (now.status.type == EntryType::Directory)
                    pairs.emplace_back(was.name, now.name);
                else if (now.status.size != was.status.size)
                    modified.push_back(now.name);
                break;
            }
        }
        if (!pairs.empty())
            continue;
        const bool goneMore = expand(gone, m_dirs);
        const bool addedMore = expand(added, disk);
        if (!goneMore && !addedMore)
            break;
    }

    std::vector<ChangeRecord> changes;
    // Renames come first as old and new pairs, then removals reversed so children precede their
    // folders, then additions in found order so folders precede their children, then
    // modifications.
    for (const auto& [from, to] : renamed) {
        changes.push_back({ChangeAction::RenamedOld, from});
        changes.push_back({ChangeAction::RenamedNew, to});
    }
    for (auto it = gone.rbegin(); it != gone.rend(); ++it) {
        if (!it->matched)
            changes.push_back({ChangeAction::Removed, it->name});
    }
    for (const Candidate& now : added) {
        if (!now.matched)
            changes.push_back({ChangeAction::Added, now.name});
    }
    for (std::string& name : modified)
        changes.push_back({ChangeAction::Modified, std::move(name)});
    // The fresh listing, with unreadable folders filled in from what was kept, becomes the
    // snapshot.
    m_dirs = std::move(disk);
    return changes;
}

} // namespace watch
