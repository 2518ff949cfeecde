#!/bin/sh
# SPDX-License-Identifier: MIT
# The demo's stand-in for a board's flash tools (installed in demo-root/fw/tools under the two names
# rzeb runs, fwAFUWINx64.exe and fwecburnwinx64.exe). It writes no firmware: it records what it was
# asked, one line per run (the time, its name, the size of the image it was given and its arguments),
# in requests.log beside itself, and reports success, so that the demo's flash goes "updating" to
# "flashed".
set -eu
here=$(cd "$(dirname "$0")" && pwd)
image=${1:-}
size=missing
if [ -n "$image" ] && [ -f "$image" ]; then size=$(wc -c < "$image" | tr -d ' '); fi
printf '%s %s image-bytes=%s args=%s\n' "$(date -u +%Y-%m-%dT%H:%M:%SZ)" "$(basename "$0")" "$size" "$*" \
  >> "$here/requests.log"
