#!/usr/bin/env bash
# Builds the Debian package tarvolin_<version>_amd64.deb: a Release build for any x86-64
# processor (no -march=native) of the two programs, their manual pages and icons, installed
# under /usr by CPack. Usage: tools/package.sh [OUTPUT_DIR]   (default: build-package)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$here/build-package
out=${1:-$build}
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARVOLIN_NATIVE=OFF -DTARVOLIN_TESTS=OFF \
  -DTARVOLIN_BENCH=OFF -DTARVOLIN_PACKAGE=ON -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
# Without tests and benchmarks, everything is what the package holds.
cmake --build "$build" -j "$(nproc)"
mkdir -p "$out"
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
rm -rf "$out/_CPack_Packages"
ls "$out"/tarvolin_*_amd64.deb
