#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Lays out the documentation folder rzeb serves: docs/ of the repository plus Swagger UI from the npm
# package swagger-ui-dist (web/node_modules, installed by scripts/deps.sh) with our own initializer.
#
# Usage: web/stage-docs.sh <folder>   (the folder is emptied first)
# Without the npm package the folder gets docs/ alone and this says so; the browser test then fails.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dest=${1:?usage: $0 <folder>}
dist=$here/web/node_modules/swagger-ui-dist

rm -rf "$dest"
mkdir -p "$dest"
cp -R "$here/docs/." "$dest/"
rm -f "$dest"/*.md  # the developers' design note is not for the board to serve
if [ ! -f "$dist/swagger-ui-bundle.js" ]; then
  echo "stage-docs: $dist missing (run scripts/deps.sh); no Swagger UI in $dest" >&2
  exit 0
fi
mkdir -p "$dest/swagger-ui"
# What the page loads; the source maps and the other bundle forms stay out of the board's folder.
for file in index.html index.css swagger-ui.css swagger-ui-bundle.js swagger-ui-standalone-preset.js \
  favicon-16x16.png favicon-32x32.png oauth2-redirect.html oauth2-redirect.js LICENSE NOTICE \
  swagger-ui-bundle.js.LICENSE.txt swagger-ui-standalone-preset.js.LICENSE.txt; do
  if [ -f "$dist/$file" ]; then cp "$dist/$file" "$dest/swagger-ui/"; fi
done
cp "$here/web/swagger-initializer.js" "$dest/swagger-ui/swagger-initializer.js"
