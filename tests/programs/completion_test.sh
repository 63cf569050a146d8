#!/usr/bin/env bash
# The bash completion of tarvolin-batch against the program itself: every option it proposes
# for a command is one the command accepts, and every option the help names is proposed for some
# command. Usage: completion_test.sh COMPLETION_FILE TARVOLIN_BATCH
set -uo pipefail
completion=$1 batch=$(realpath "$2")
[[ -x $batch ]] || { echo "FAIL: no program $batch"; exit 1; }
# shellcheck source=/dev/null
source "$completion"
failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
complete_words() {  # the proposals for the command line "$@" with the last word being completed
  COMP_WORDS=(tarvolin-batch "$@")
  COMP_CWORD=$(($# ))
  _tarvolin_batch
  printf '%s\n' "${COMPREPLY[@]}"
}

commands=$(complete_words "")
proposed=()
for command in stats variogram map fit idw krige validate crossvalidate simulate simsummary study run; do
  grep -qx "$command" <<<"$commands" || { echo "FAIL: command $command not proposed"; failures=$((failures + 1)); }
  for option in $(complete_words "$command" --); do
    proposed+=("$option")
    [[ $option == --help ]] && continue
    # An accepted option fails later (a missing value or sample file), never as unknown.
    err=$(cd "$work" && "$batch" "$command" "$option" 1 2>&1 >/dev/null)
    if [[ $err == *"unknown option"* ]]; then
      echo "FAIL: $command does not accept the proposed $option: $err"
      failures=$((failures + 1))
    fi
  done
done
for option in $("$batch" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
  [[ $option == --version ]] && continue
  # A here-string, not a pipe: grep -q may stop reading early, which pipefail counts as a failure.
  grep -qx -- "$option" <<<"$(printf '%s\n' "${proposed[@]}")" ||
    { echo "FAIL: $option (in the help) is proposed for no command"; failures=$((failures + 1)); }
done
# Values and file names where they are expected.
[[ $(complete_words run s.json variogram kr) == krige ]] ||
  { echo "FAIL: run's operations"; failures=$((failures + 1)); }
[[ $(complete_words fit x.csv --model-name Ex) == Exponential ]] ||
  { echo "FAIL: --model-name values"; failures=$((failures + 1)); }
[[ $(complete_words variogram x.csv --type "Indicator C" | sort | head -1) == 'Indicator\ Categorical' ]] ||
  { echo "FAIL: --type values"; failures=$((failures + 1)); }
dir=$work/files
mkdir "$dir"
touch "$dir/samples.csv"
[[ $(complete_words krige "$dir/sam") == "$dir/samples.csv" ]] ||
  { echo "FAIL: sample file names"; failures=$((failures + 1)); }
[[ $(complete_words krige "$dir/samples.csv" --model "$dir/s") == "$dir/samples.csv" ]] ||
  { echo "FAIL: --model file names"; failures=$((failures + 1)); }
((failures == 0)) && echo "completion: all checks passed"
exit $((failures > 0))
