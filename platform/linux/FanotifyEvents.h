#pragma once

#include <sys/fanotify.h>

#include <cstddef>
#include <cstring>

namespace platform::linux_fanotify {

// Walks the events of one read from a fanotify group, calling f(event, start) for each: the
// event's fixed part, and where the event starts in the buffer (its info records follow the
// fixed part there). Events that carry info records are only 4-byte aligned in the buffer while
// the fixed part needs 8, so that part is copied out, never read in place.
template <class F>
void forEachEvent(const char* buffer, std::size_t length, F&& f) {
    while (length >= FAN_EVENT_METADATA_LEN) {
        fanotify_event_metadata event;
        std::memcpy(&event, buffer, sizeof event);
        if (event.event_len < FAN_EVENT_METADATA_LEN || event.event_len > length)
            return;
        f(static_cast<const fanotify_event_metadata&>(event), buffer);
        buffer += event.event_len;
        length -= event.event_len;
    }
}

} // namespace platform::linux_fanotify
