#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UBSan) through CMake and runs one.
# Usage: tools/fuzz.sh table|modelfile|lagfile [seconds]   (default 600 s)
# New inputs that raise coverage are added to fuzz/corpus/<target>; crashes are written to
# fuzz/findings/. Keep a finding's input in the corpus once it is fixed: the tests replay it.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
target=${1:?usage: tools/fuzz.sh table|modelfile|lagfile [seconds]}
seconds=${2:-600}
if ! command -v clang++ >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq clang libclang-rt-14-dev
fi
out="$here/build-fuzz"
CXX=clang++ cmake -S "$here" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVOLIN_FUZZ=ON -DTARVOLIN_GUI=OFF \
  -DTARVOLIN_TESTS=OFF -DTARVOLIN_BENCH=OFF -DTARVOLIN_NATIVE=OFF >/dev/null
cmake --build "$out" --target "${target}_fuzz" -j "$(nproc)"
mkdir -p "$here/fuzz/findings"
"$out/${target}_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=4096 \
  -artifact_prefix="$here/fuzz/findings/${target}-" "$here/fuzz/corpus/$target"
