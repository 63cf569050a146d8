#!/usr/bin/env bash
# Installs what is missing, builds, and starts Tarvolin in the current directory, passing on
# its arguments (tools/run.sh [--in-sample-folder] [SAMPLES]).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$here/tools/setup.sh"
exec "$here/build/tarvolin" "$@"
