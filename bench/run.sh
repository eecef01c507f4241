#!/usr/bin/env bash
# Builds every benchmark of bench/ (release) and runs them. Prints one line per figure,
# "benchmark.figure value unit"; the programs' own reports go to build/bench/reports/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh inotify-tools locales x11-utils xvfb
# GNU sort collates in the locale the log sorts in; make it where it is missing.
if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf8'; then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" localedef -i zh_CN -f UTF-8 zh_CN.UTF-8 || echo "no zh_CN.UTF-8 locale: log_sort.path_vs_sort uses C" >&2
fi
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=OFF -DQUORVEL_BENCH=ON >/dev/null
mkdir -p build/bench/reports
if ! cmake --build build/bench > build/bench/reports/build.log 2>&1; then
    tail -30 build/bench/reports/build.log >&2
    exit 1
fi
for program in build/bench/bench/bench_*; do
    [ -f "$program" ] && [ -x "$program" ] || continue
    name=$(basename "$program")
    run=("$program")
    # The journal benchmark needs a journal: where none runs, it gets a private one.
    if [ "$name" = bench_journal ] && [ ! -S /run/systemd/journal/socket ]; then
        run=(tests/support/with-private-journal.sh "$program")
    fi
    if ! "${run[@]}" > "build/bench/reports/$name.txt" 2>&1; then
        echo "$name failed; see build/bench/reports/$name.txt" >&2
        continue
    fi
    sed -n 's/^FIGURE //p' "build/bench/reports/$name.txt"
done
# The process watcher once more as a user without privileges, as most people run it.
watcher="$PWD/build/bench/bench/bench_process"
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
    if (cd /tmp && setpriv --reuid=65534 --regid=65534 --clear-groups "$watcher" --unprivileged) > build/bench/reports/bench_process_unprivileged.txt 2>&1; then
        sed -n 's/^FIGURE //p' build/bench/reports/bench_process_unprivileged.txt
    else
        echo "bench_process --unprivileged failed; see build/bench/reports/bench_process_unprivileged.txt" >&2
    fi
elif [ "$(id -u)" -ne 0 ]; then
    "$watcher" --unprivileged > build/bench/reports/bench_process_unprivileged.txt 2>&1 &&
        sed -n 's/^FIGURE //p' build/bench/reports/bench_process_unprivileged.txt
fi
exit 0
