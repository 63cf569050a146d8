#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UBSan) and runs one of them.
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
mkdir -p "$out" "$here/fuzz/findings"
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -I"$here/src" -I"$here")
sources=$(find "$here/src" -name '*.cpp' -not -path '*/ui/*' -not -path '*/app/*' -not -path '*/platform/figure/*' \
          -not -path '*/batch/*' -not -name main.cpp)
if [[ ! -x "$out/${target}_fuzz" || -n "$(find "$here/src" "$here/fuzz" -newer "$out/${target}_fuzz" -name '*.[ch]*' | head -1)" ]]; then
  # shellcheck disable=SC2086
  clang++ "${flags[@]}" "$here/fuzz/${target}_fuzz.cpp" $sources -lfmt -o "$out/${target}_fuzz"
fi
"$out/${target}_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=4096 \
  -artifact_prefix="$here/fuzz/findings/${target}-" "$here/fuzz/corpus/$target"
