#!/usr/bin/env bash
# Builds Quorvel in release mode and makes its Debian package in build/package.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DQUORVEL_TESTS=OFF >/dev/null
cmake --build build/package
(cd build/package && cpack -G DEB)
ls build/package/*.deb
