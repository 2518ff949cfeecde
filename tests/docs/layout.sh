#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The design note's layout table names every folder that holds code, so a newcomer finds each one
# there. Below tests/, a folder may be named by its second-level parent (tests/zebapi/ covers
# tests/zebapi/ec/): the suites mirror the source folders, which have their own rows.
#
# Usage: tests/docs/layout.sh <repository>
set -euo pipefail
repo=${1:?usage: $0 <repository>}
note=$repo/docs/design.md

# The table: the lines between the "## Layout" heading and the next heading.
table=$(awk '/^## Layout$/ {on = 1; next} /^## / {on = 0} on && /^\|/' "$note")
[ -n "$table" ] || { echo "layout: no table under '## Layout' in $note" >&2; exit 1; }

# Folders that hold code, from the files git tracks (a clean clone), or from the tree without git.
list_files() {
  if git -C "$repo" rev-parse --git-dir >/dev/null 2>&1; then
    git -C "$repo" ls-files
  else
    (cd "$repo" && find . -type f -not -path './.git/*' -not -path '*/node_modules/*' | sed 's|^\./||')
  fi
}
folders=$(list_files |
  grep -E '(\.(c|cc|cpp|h|hpp|sh|py|js|mjs|cmake)|/CMakeLists\.txt)$' |
  grep -vE '^(\.ci|build[^/]*)/' |
  grep '/' | sed 's|/[^/]*$||' |
  awk -F/ '$1 == "tests" && NF > 2 {print $1 "/" $2; next} {print}' | sort -u)

missing=0
while IFS= read -r folder; do
  if ! grep -qF "\`$folder/\`" <<<"$table"; then
    echo "layout: docs/design.md's layout table does not name \`$folder/\`" >&2
    missing=1
  fi
done <<<"$folders"
[ "$missing" -eq 0 ] && echo "layout: $(wc -l <<<"$folders") folders, each named"
exit "$missing"
