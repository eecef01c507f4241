#!/usr/bin/env bash
# Runs a command with a system journal of its own: systemd-journald started in a private mount
# namespace, its sockets and files on tmpfs, so the command's entries (and journalctl) stay
# there and nothing of the machine's own journal is touched. For machines where no journal
# runs (containers, CI). Ends with status 77 and the reason on standard output when such a
# journal cannot be had; otherwise with the command's status.
#   with-private-journal.sh COMMAND [ARGUMENTS...]
set -uo pipefail
journald=/lib/systemd/systemd-journald

if [ "${1:-}" != "--inside" ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "a private system journal needs root (it mounts in a namespace of its own)"
        exit 77
    fi
    if [ ! -x "$journald" ]; then
        echo "$journald is not installed (package systemd)"
        exit 77
    fi
    if ! command -v unshare >/dev/null || ! why=$(unshare --mount --propagation private true 2>&1); then
        echo "cannot make a private mount namespace: ${why:-unshare is missing}"
        exit 77
    fi
    exec unshare --mount --propagation private "$0" --inside "$@"
fi
shift

mounted() {
    mkdir -p "$1" && mount -t tmpfs -o mode=755 tmpfs "$1"
}
# The persistent journal folder is covered only where it exists, so nothing is made there.
for dir in /run/systemd/journal /run/log $([ -d /var/log/journal ] && echo /var/log/journal); do
    if ! mounted "$dir"; then
        echo "cannot mount a private $dir"
        exit 77
    fi
done
# Kept in memory, and every entry kept: a burst is not rate-limited away.
printf '[Journal]\nStorage=volatile\nRateLimitIntervalSec=0\nRateLimitBurst=0\n' > /run/log/journald.conf
mount --bind /run/log/journald.conf /etc/systemd/journald.conf || {
    echo "cannot put a private journald.conf in place"
    exit 77
}

"$journald" > /run/log/journald.out 2>&1 &
journald_pid=$!
for _ in $(seq 200); do
    [ -S /run/systemd/journal/socket ] && break
    kill -0 "$journald_pid" 2>/dev/null || break
    sleep 0.05
done
if [ ! -S /run/systemd/journal/socket ]; then
    echo "systemd-journald did not start: $(cat /run/log/journald.out)"
    kill "$journald_pid" 2>/dev/null
    wait "$journald_pid" 2>/dev/null
    exit 77
fi

"$@"
status=$?
kill "$journald_pid"
wait "$journald_pid" 2>/dev/null
exit $status
