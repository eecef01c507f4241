#!/usr/bin/env bash
# Fuzzes the parsers of outside input with libFuzzer (clang, AddressSanitizer and UBSan).
#   scripts/fuzz.sh SECONDS [TARGET...]   runs each target (all when none are named) for SECONDS
#                                         from its corpus; exits non-zero when one finds a crash
#   scripts/fuzz.sh --merge [TARGET...]   minimises each corpus under tests/data/fuzz with what
#                                         the runs found (kept under build/fuzz/corpus); the
#                                         seeds named by hand and crash-* inputs stay; merged
#                                         inputs are cut to 600 bytes so the corpora stay small
# Crashing inputs are written to build/fuzz/artifacts/TARGET/; copy one into
# tests/data/fuzz/TARGET/ under its name crash-* (kept by --merge) so the test suite replays it
# (tests Fuzz.Replay*).
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
    sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}
[ $# -ge 1 ] || usage
mode=run
if [ "$1" = --merge ]; then
    mode=merge
else
    [[ "$1" =~ ^[0-9]+$ ]] || usage
    seconds=$1
fi
shift

all_targets=(SettingsFile InterceptList TimeText TextBetween UrlSplit Gb18030)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")
for t in "${targets[@]}"; do
    [[ " ${all_targets[*]} " == *" $t "* ]] || { echo "unknown target $t (known: ${all_targets[*]})" >&2; exit 2; }
done

scripts/deps.sh clang libclang-rt-14-dev
build=build/fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUORVEL_TESTS=OFF -DQUORVEL_FUZZ=ON >/dev/null
cmake --build "$build" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
failed=()
for t in "${targets[@]}"; do
    seeds=tests/data/fuzz/$t
    found=$build/corpus/$t
    mkdir -p "$found" "$build/artifacts/$t"
    if [ "$mode" = merge ]; then
        fresh=$(mktemp -d)
        "$build/tests/fuzz/fuzz_$t" -merge=1 -max_len=600 "$fresh" "$seeds" "$found" 2>&1 | tail -1
        # Files named by hand (and inputs that once crashed a target, crash-*) stay whatever
        # coverage they add; the rest is replaced by the merged set, which libFuzzer names by
        # the SHA-1 of the bytes, without the inputs already kept.
        find "$seeds" -type f -regextype egrep -regex '.*/[0-9a-f]{40}' -delete
        kept=$(sha1sum "$seeds"/* 2>/dev/null | cut -d' ' -f1)
        for f in "$fresh"/*; do
            grep -qx "$(basename "$f")" <<<"$kept" || cp "$f" "$seeds/"
        done
        rm -rf "$fresh"
        echo "$t: $(ls "$seeds" | wc -l) inputs in $seeds"
        continue
    fi
    echo "== $t: $seconds s"
    # New inputs go to the first folder; the committed seeds are only read.
    if ! "$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$t/" "$found" "$seeds"; then
        failed+=("$t")
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "Crashes found by: ${failed[*]} (inputs under $build/artifacts/)" >&2
    exit 1
fi
