#!/usr/bin/env bash
# Installs what is missing, builds (Release, and the core again with sanitizers) and runs
# every test through CTest, after checking the formatting of the sources; then builds the
# Debian package and checks it.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$here/tools/setup.sh" --sanitize
"$here/tools/check-format.sh"
jobs=$(nproc)
ctest --test-dir "$here/build" --output-on-failure -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$here/build-sanitize" --output-on-failure -j "$jobs"
# The Debian package, built and checked unpacked (nothing is installed on the machine).
"$here/tools/check-package.sh"
