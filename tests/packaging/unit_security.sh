#!/bin/bash
# SPDX-License-Identifier: MIT
# The service units rated by systemd-analyze security offline: each must stay below the threshold
# (exposure 0..100 on systemd's scale, 49 = "4.9").
#   unit_security.sh <threshold> <unit.in>...
set -euo pipefail
threshold=$1
shift
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for template in "$@"; do
  unit=$dir/$(basename "${template%.in}")
  sed -e 's|@ZEB_FULL_SBINDIR@|/usr/sbin|g' -e 's|@ZEB_FULL_BINDIR@|/usr/bin|g' "$template" >"$unit"
  if ! systemd-analyze security --offline=yes --threshold="$threshold" "$unit" >"$dir/report" 2>&1; then
    cat "$dir/report"
    echo "$(basename "$unit"): exposure above $threshold" >&2
    exit 1
  fi
  tail -n 1 "$dir/report"
done
