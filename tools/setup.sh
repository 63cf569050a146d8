#!/usr/bin/env bash
# Installs the Debian packages the project needs (only those missing) and builds it.
# Usage: tools/setup.sh [--sanitize]   (run as root on Debian 12)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(
  build-essential cmake clang-format
  qt6-base-dev qt6-declarative-dev libqt6opengl6-dev qt6-datavisualization-dev qt6-svg-dev
  libqcustomplot-dev libqcustomplot2.1-qt6
  libeigen3-dev libfmt-dev libnanoflann-dev nlohmann-json3-dev libgdal-dev gdal-bin
  libgtest-dev libbenchmark-dev
  xvfb xauth libgl1-mesa-dri libglx-mesa0 libgl-dev fonts-liberation2
  help2man librsvg2-bin dpkg-dev file desktop-file-utils man-db bash-completion
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

jobs=$(nproc)
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=Release -DTARVOLIN_BENCH=OFF >/dev/null
cmake --build "$here/build" -j "$jobs"

if [[ "${1:-}" == "--sanitize" ]]; then
  # The plain C++ core and its tests again, with AddressSanitizer and UBSan.
  cmake -S "$here" -B "$here/build-sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DTARVOLIN_GUI=OFF -DTARVOLIN_BENCH=OFF -DTARVOLIN_SANITIZE=ON >/dev/null
  cmake --build "$here/build-sanitize" -j "$jobs"
fi
