#!/bin/sh
# Runs PROGRAM ARGS for help2man. Its --help is passed on with each command's usage, which the
# help text wraps over several lines for the terminal, joined into one line, so that the manual
# page shows it as one paragraph. Usage: man-help.sh PROGRAM ARGS...
program=$1
shift
if [ "$1" != "--help" ]; then exec "$program" "$@"; fi
"$program" --help | awk '
  /^[A-Z][^:]*:$/ { commands = ($0 == "Commands:") }
  commands && held != "" && /^    +\[/ { line = $0; sub(/^ +/, "", line); held = held " " line; next }
  {
    if (held != "") print held
    held = ""
    if (commands && /^  [a-z]/) { held = $0; next }
    print
  }
  END { if (held != "") print held }'
