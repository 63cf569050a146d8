#!/usr/bin/env bash
# Builds the Debian package and checks it without installing it: unpacks it into a temporary
# folder and runs what a user of the installed package would. Usage: tools/check-package.sh
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
version=$(sed -n 's/^project(tarvolin VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fail() {
  echo "check-package: $*" >&2
  exit 1
}

"$here/tools/package.sh" "$tmp" >/dev/null
deb=$tmp/tarvolin_${version}_amd64.deb
[[ -f $deb ]] || fail "no $deb"
dpkg-deb -f "$deb" Depends | grep -q 'qt6-qpa-plugins' || fail "the package does not depend on qt6-qpa-plugins"
dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' || fail "the package's Depends lack the linked libraries"
dpkg-deb -f "$deb" Depends | grep -q 'libgdal' || fail "the package's Depends lack GDAL, which its GIS module links"
root=$tmp/root
dpkg-deb -x "$deb" "$root"
usr=$root/usr
for f in bin/tarvolin bin/tarvolin-batch share/man/man1/tarvolin.1.gz share/man/man1/tarvolin-batch.1.gz \
  share/applications/tarvolin.desktop share/icons/hicolor/scalable/apps/tarvolin.svg \
  share/icons/hicolor/48x48/apps/tarvolin.png share/icons/hicolor/128x128/apps/tarvolin.png \
  share/bash-completion/completions/tarvolin-batch \
  share/tarvolin/examples/meuse.csv lib/tarvolin/tarvolin-gis.so; do
  [[ -e $usr/$f ]] || fail "the package lacks /usr/$f"
done

# The programs answer --version without a display.
for p in tarvolin tarvolin-batch; do
  got=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$usr/bin/$p" --version)
  [[ $got == "tarvolin $version" ]] || fail "$p --version printed '$got'"
done
# A short run on an unpacked example, in a folder of its own.
mkdir "$tmp/work"
(cd "$tmp/work" && "$usr/bin/tarvolin-batch" stats "$usr/share/tarvolin/examples/meuse.csv") >"$tmp/stats.txt" ||
  fail "tarvolin-batch stats failed"
grep -q 'meuse.csv' "$tmp/stats.txt" || fail "tarvolin-batch stats printed no statistics"
# GDAL is loaded only with the GIS module, which the programs find in the installed layout.
for p in tarvolin tarvolin-batch; do
  if readelf -d "$usr/bin/$p" | grep -q 'NEEDED.*libgdal'; then fail "$p links GDAL"; fi
done
(cd "$tmp/work" && "$usr/bin/tarvolin-batch" stats "$usr/share/tarvolin/examples/meuse.csv" --crs EPSG:28992) \
  >"$tmp/stats-crs.txt" 2>&1 || fail "tarvolin-batch stats --crs failed: $(cat "$tmp/stats-crs.txt")"
# The manual pages read, with the sections written for them.
for p in tarvolin tarvolin-batch; do
  page=$(MANWIDTH=100 man -l "$usr/share/man/man1/$p.1.gz" 2>/dev/null)
  for section in NAME SYNOPSIS EXAMPLES FILES 'EXIT STATUS'; do
    grep -q "^$section" <<<"$page" || fail "man $p has no $section section"
  done
done
# The completion loads and completes.
out=$(bash -c 'source "$1" && complete -p tarvolin-batch' _ "$usr/share/bash-completion/completions/tarvolin-batch")
[[ $out == *"-F _tarvolin_batch tarvolin-batch"* ]] || fail "the completion did not register: $out"
desktop-file-validate "$usr/share/applications/tarvolin.desktop" || fail "the desktop entry is not valid"
echo "check-package: $(basename "$deb") checked"
