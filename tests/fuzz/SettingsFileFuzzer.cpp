// The settings file's reader and writer on any file text: writing one of the program's keys
// changes only that key's line (or adds it), leaves every other line as it was, and the value
// reads back exactly; a value the file cannot hold is refused and the file left alone.
//
// Input fields: key number, value, other key number, then the file's bytes.
#include "FuzzInput.h"

#include "platform/ProfileFile.h"
#include "settings/SettingsStore.h"
#include "settings/Switch.h"

#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace {

using fuzz::require;

std::string_view keyNumbered(unsigned n) {
    constexpr std::size_t kOthers = 3;
    n %= settings::kSwitchCount + kOthers;
    if (n < settings::kSwitchCount)
        return settings::kSwitches[n].key;
    const std::string_view others[kOthers] = {settings::kLastPathKey, settings::kInterceptListKey,
                                              settings::kCloudHostKey};
    return others[n - settings::kSwitchCount];
}

const QString& scratchFile() {
    // tmpfs where there is one: the writer syncs every file it replaces.
    static QTemporaryDir dir(QFile::exists(QStringLiteral("/dev/shm")) ? QStringLiteral("/dev/shm/quorvel-fuzz-XXXXXX")
                                                                       : QString());
    static const QString path = dir.filePath(QStringLiteral("config.ini"));
    return path;
}

std::string fileBytes(const QString& path) {
    QFile file(path);
    require(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The file's lines as stored, without the newline that ends each (a final line without one
// counts as a line).
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> result;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        result.push_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return result;
}

// After a write of `key`: the lines before and after the changed place are the old ones byte
// for byte, and the changed place is either the old key line with a new value after its '='
// or one or two added lines (the key, or its section and the key), or nothing when the line
// already held the value as it would be written. The line that was last
// may have gained the file's CR when a line was added after it.
void requireOnlyKeyLineChanged(std::string_view before, std::string_view after, std::string_view key) {
    const auto old = lines(before);
    const auto now = lines(after);
    std::size_t head = 0;
    while (head < old.size() && head < now.size() && old[head] == now[head])
        ++head;
    if (head + 1 == old.size() && head < now.size() && now[head] == std::string(old[head]) + "\r")
        ++head;
    std::size_t tail = 0;
    while (tail < old.size() - head && tail < now.size() - head &&
           old[old.size() - 1 - tail] == now[now.size() - 1 - tail])
        ++tail;
    const std::size_t removed = old.size() - head - tail;
    const std::size_t added = now.size() - head - tail;
    if (removed == 1 && added == 1) {
        const std::string_view oldLine = old[head];
        const std::size_t eq = oldLine.find('=');
        require(eq != std::string_view::npos && now[head].substr(0, eq + 1) == oldLine.substr(0, eq + 1));
        return;
    }
    require(removed == 0 && added <= 2);
    if (added > 0)
        require(now[head + added - 1].starts_with(std::string(key) + "="));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput input(data, size);
    const std::string_view key = keyNumbered(input.number());
    const std::string value(input.field());
    const std::string_view otherKey = keyNumbered(input.number());
    const std::string before(input.rest());

    const QString& path = scratchFile();
    {
        QFile file(path);
        require(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        require(file.write(before.data(), static_cast<qint64>(before.size())) == static_cast<qint64>(before.size()));
    }
    constexpr std::string_view kMissing = "\x01missing";
    const std::string otherBefore = platform::ProfileFile::read(path, settings::kSettingsSection, otherKey, kMissing);

    const auto result = platform::ProfileFile::write(path, settings::kSettingsSection, {{std::string(key), value}});
    const std::string after = fileBytes(path);
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        require(!result.ok && after == before);
        return 0;
    }
    require(result.ok);
    require(platform::ProfileFile::read(path, settings::kSettingsSection, key, kMissing) == value);
    if (otherKey != key)
        require(platform::ProfileFile::read(path, settings::kSettingsSection, otherKey, kMissing) == otherBefore);
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    require(before.starts_with(kBom) == after.starts_with(kBom));
    const std::size_t bom = before.starts_with(kBom) ? kBom.size() : 0;
    requireOnlyKeyLineChanged(std::string_view(before).substr(bom), std::string_view(after).substr(bom), key);
    // Writing the same value again changes nothing.
    require(platform::ProfileFile::write(path, settings::kSettingsSection, {{std::string(key), value}}).ok);
    require(fileBytes(path) == after);
    return 0;
}
