#include "platform/SystemJournal.h"

#include <systemd/sd-journal.h>
#include <sys/uio.h>

#include <string>
#include <vector>

namespace platform {

int SystemJournal::send(std::span<const JournalField> fields) {
    // sd_journal_sendv takes "NAME=value" items; a value holding a newline is sent in the
    // protocol's binary form by the library itself, so any bytes go through unchanged.
    std::size_t size = 0;
    for (const JournalField& f : fields)
        size += f.name.size() + 1 + f.value.size();
    std::string buffer;
    buffer.reserve(size);
    std::vector<iovec> items;
    items.reserve(fields.size());
    for (const JournalField& f : fields) {
        const std::size_t start = buffer.size();
        buffer.append(f.name).append(1, '=').append(f.value);
        items.push_back(iovec{nullptr, buffer.size() - start});
    }
    std::size_t offset = 0;
    for (iovec& item : items) {
        item.iov_base = buffer.data() + offset;
        offset += item.iov_len;
    }
    return sd_journal_sendv(items.data(), static_cast<int>(items.size()));
}

} // namespace platform
