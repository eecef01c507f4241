#!/usr/bin/env bash
# Builds Quorvel with its tests and runs the whole suite headless.
#   scripts/test.sh            debug build with warnings
#   scripts/test.sh --asan     AddressSanitizer + UndefinedBehaviorSanitizer build
#   scripts/test.sh --tsan     ThreadSanitizer build
# Further arguments go to ctest (for example: -R SettingsPage).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/debug
options=(-DCMAKE_BUILD_TYPE=Debug)
case "${1:-}" in
--asan) build=build/asan; options+=(-DQUORVEL_ASAN=ON); shift ;;
--tsan) build=build/tsan; options+=(-DQUORVEL_TSAN=ON); shift ;;
esac

scripts/deps.sh
cmake -S . -B "$build" -G Ninja "${options[@]}" -DQUORVEL_TESTS=ON >/dev/null
cmake --build "$build"

appdata=$(mktemp -d)
trap 'rm -rf "$appdata"' EXIT
export QT_QPA_PLATFORM=offscreen APPDATA="$appdata"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1 die_after_fork=0 suppressions=$PWD/tests/tsan.supp}"
ctest --test-dir "$build" --output-on-failure -j2 "$@"
