#!/usr/bin/env bash
# Runs the batch tool over the examples with a fixed set of commands and keeps everything it
# prints and writes, one folder per command, so that two builds can be compared with diff -r.
# Usage: tools/batch-snapshot.sh OUTDIR [BATCH_EXE]   (default build/tarvolin-batch)
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:?usage: tools/batch-snapshot.sh OUTDIR [BATCH_EXE]}
exe=$(realpath "${2:-$here/build/tarvolin-batch}")
ex="$here/examples"
rm -rf "$out"
mkdir -p "$out"
out=$(realpath "$out")

# A model file as "Semivar Save" writes it (the experimental part is not read back).
model() {  # name nugget contribution range
  printf 'Semivariogram Information\n\n\nExperimental Semivariogram\n  Type: Traditional\n  Number of Lags: 10\n  Distance Increment: 4\n  Distance Tolerance: 2\n  Angle Direction: 0\n  Angle Tolerance: 90.0\n  Angle Bandwidth: 1000000\n\nFitted Conceptual Semivariogram\n  Number of Structures: 1\n  Mathematical Model: %s\n  Nugget Effect: %s\n  Contribution: %s\n  Distance Range: %s' "$1" "$2" "$3" "$4"
}

n=0
# Options added to the semivariogram commands of the first part below, which keep the first
# 1000 pairs of each lag (the rule those snapshots were made under); command.txt records the
# command as listed.
first1000=()
run() {  # model-args-or-"-" then batch arguments
  local m=$1
  shift
  n=$((n + 1))
  local d
  d="$out/$(printf '%02d' $n)_$1"
  mkdir -p "$d"
  local extra=()
  case $1 in variogram | map | fit) extra=("${first1000[@]}") ;; esac
  (
    cd "$d" || exit 1
    [[ $m != - ]] && model $m >semivar_out.dat
    printf '%s\n' "$*" >command.txt
    "$exe" "$@" "${extra[@]}" >stdout.txt 2>stderr.txt
    echo $? >status.txt
  )
}

first1000=(--pairs-per-lag 1000)

for f in jura_pred meuse synth_n1000; do run - stats "$ex/$f.csv"; done
run - variogram "$ex/jura_pred.csv"
run - variogram "$ex/meuse.csv"
run - variogram "$ex/meuse.csv" --angle 45 --angle-tolerance 22.5 --lags 15
run - variogram "$ex/jura_pred.csv" --type "Indicator Continuous" --cutoff 20
run - variogram "$ex/jura_pred.csv" --type "Indicator Categorical" --cutoff 30.5 --lags 20
run - variogram "$ex/jura_pred.csv" --type "Traditional Crossed"
run - variogram "$ex/synth_n2000.csv" --lags 30 --angle 120 --angle-tolerance 10 --tolerance 1
run - map "$ex/meuse.csv" --range 1200 --angle-tolerance 22.5
run - map "$ex/synth_n1000.csv" --range 40 --angle-tolerance 30
run - map "$ex/jura_pred.csv" --range 1.2345 --angle-tolerance 30
run - idw "$ex/jura_pred.csv"
run - idw "$ex/jura_pred.csv" --npts 1
run - idw "$ex/meuse.csv" --npts 12 --radius 500
run "Spherical 0.5 20 1.2" krige "$ex/jura_pred.csv"
run "Exponential 10000 120000 900" krige "$ex/meuse.csv" --azimuth 30 --factor 0.6
run "Gaussian 1 20 1.0" krige "$ex/jura_pred.csv" --resx 0.1 --resy 0.1
run "Spherical 0.5 20 1.2" validate "$ex/jura_pred.csv" "$ex/jura_val.csv"
run "Spherical 0.5 20 1.2" crossvalidate "$ex/jura_pred.csv"
run "Exponential 10000 120000 900" crossvalidate "$ex/meuse.csv" --azimuth 30 --factor 0.6
run - crossvalidate "$ex/meuse.csv"

# Every pair counted (the default), on the examples and on their rows reversed, which must
# give the same outputs.
first1000=()
rev="$out/reversed"
mkdir -p "$rev"
for f in jura_pred synth_n2000; do
  { head -n 1 "$ex/$f.csv" && tail -n +2 "$ex/$f.csv" | tac; } >"$rev/$f.csv"
done
for dir in "$ex" "$rev"; do
  run - variogram "$dir/jura_pred.csv" --lags 20
  run - variogram "$dir/synth_n2000.csv" --lags 30 --angle 120 --angle-tolerance 10 --tolerance 1
  run - map "$dir/synth_n2000.csv" --range 40 --angle-tolerance 22.5
  run - fit "$dir/jura_pred.csv" --model-name All
done
echo "$n runs in $out"
