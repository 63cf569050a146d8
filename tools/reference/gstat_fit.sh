#!/usr/bin/env bash
# Refreshes the reference fits in tests/data/fit/: writes the lag table of each case with
# `tarvolin-batch variogram` (tests/data/fit/CASE.dat), the cases list (cases.csv: lag file and
# the samples' distmax, the diagonal of their bounding box) and gstat's fits of them
# (gstat_fits.csv, see gstat_fit.R).
# Needs R's gstat, which neither the build nor the tests need (Debian 12, as root):
#   apt-get install -y r-cran-gstat r-cran-sp
# Usage: tools/reference/gstat_fit.sh [BATCH_EXE]   (default build/tarvolin-batch)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
exe=$(realpath "${1:-$here/build/tarvolin-batch}")
ex="$here/examples"
out="$here/tests/data/fit"
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "case,lagfile,distmax" >"$out/cases.csv"
add() {  # case samples [variogram options]
  local name=$1 samples=$2
  shift 2
  (cd "$work" && "$exe" variogram "$samples" "$@" >/dev/null)
  cp "$work/pts_varexp.dat" "$out/$name.dat"
  local distmax
  distmax=$(Rscript -e 'd <- read.csv(commandArgs(TRUE)[1]); cat(sprintf("%.17g", sqrt(diff(range(d[[1]]))^2 + diff(range(d[[2]]))^2)))' "$samples")
  echo "$name,$name.dat,$distmax" >>"$out/cases.csv"
}

add jura_default "$ex/jura_pred.csv"
add meuse_default "$ex/meuse.csv"
add jura_lags25 "$ex/jura_pred.csv" --lags 25
add meuse_dir45 "$ex/meuse.csv" --angle 45 --angle-tolerance 22.5 --lags 15
add jura_indicator "$ex/jura_pred.csv" --type "Indicator Continuous" --cutoff 20
add synth_lags30 "$ex/synth_n1000.csv" --lags 30

Rscript "$here/tools/reference/gstat_fit.R" "$out/cases.csv" "$out/gstat_fits.csv"
echo "wrote $out"
