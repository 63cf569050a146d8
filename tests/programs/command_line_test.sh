#!/usr/bin/env bash
# The programs' command lines as a shell runs them: --help and --version need no display, the
# desktop program refuses a wrong command line with status 2.
# Usage: command_line_test.sh TARVOLIN TARVOLIN_BATCH VERSION
set -uo pipefail
tarvolin=$1 batch=$2 version=$3
failures=0
check() {  # check WHAT EXPECTED_STATUS ACTUAL_STATUS
  local what=$1 want=$2 got=$3
  if [[ $want != "$got" ]]; then
    echo "FAIL: $what: status $got, expected $want"
    failures=$((failures + 1))
  fi
}
contains() {  # contains WHAT TEXT PATTERN
  if [[ $2 != *"$3"* ]]; then
    echo "FAIL: $1: '$3' not in: $2"
    failures=$((failures + 1))
  fi
}

# No display at all, and the xcb platform: any use of the window system would fail.
nodisplay=(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb)
for program in "$tarvolin" "$batch"; do
  out=$("${nodisplay[@]}" "$program" --version)
  check "$program --version" 0 $?
  [[ $out == "tarvolin $version" ]] || { echo "FAIL: $program --version printed '$out'"; failures=$((failures + 1)); }
done
out=$("${nodisplay[@]}" "$tarvolin" --help)
check "tarvolin --help" 0 $?
contains "tarvolin --help" "$out" "Usage: tarvolin [--in-sample-folder] [--study STUDY] [SAMPLES]"
out=$("${nodisplay[@]}" "$tarvolin" a.csv --bogus --help)
check "tarvolin --help after other arguments" 0 $?
contains "tarvolin --help after other arguments" "$out" "Usage: tarvolin"

# Wrong command lines end before any window opens, naming what is wrong.
for args in "--bogus" "a.csv b.csv" "--in-sample-folder --colour=red a.csv" "a.csv --study"; do
  # shellcheck disable=SC2086
  err=$(QT_QPA_PLATFORM=offscreen "$tarvolin" $args 2>&1 >/dev/null)
  check "tarvolin $args" 2 $?
  contains "tarvolin $args" "$err" "see tarvolin --help"
done

((failures == 0)) && echo "command lines: all checks passed"
exit $((failures > 0))
