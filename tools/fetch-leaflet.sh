#!/usr/bin/env bash
# Fetches Leaflet 1.3.1 from the npm registry into a cache folder (not kept
# in git) and checks the two files the map page loads against the digests
# the page names.
set -euo pipefail
dest=${1:-"$(cd "$(dirname "$0")/.." && pwd)/third_party-cache"}
dir="$dest/leaflet-1.3.1"
css_sha='Rksm5RenBEKSKFjgI3a41vrjkw4EVPlJ3+OiI65vTjIdo9brlAacEuKOiQ5OFh7cOI1bkDwLqdLw3Zg0cRJAAQ=='
js_sha='/Nsx9X4HebavoBvEBuyp3I7od5tA0UzAxs+j83KgC8PU0kgB4XiK4Lfe4y4cgBtaRJQEIFCW+oC506aPT2L1zw=='
digest() { openssl dgst -sha512 -binary "$1" | base64 -w0; }
if [[ -f "$dir/package/dist/leaflet.js" ]] && [[ $(digest "$dir/package/dist/leaflet.js") == "$js_sha" ]] &&
   [[ $(digest "$dir/package/dist/leaflet.css") == "$css_sha" ]]; then
  exit 0
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
(cd "$tmp" && npm pack --silent leaflet@1.3.1 >/dev/null)
tar xzf "$tmp/leaflet-1.3.1.tgz" -C "$tmp"
[[ $(digest "$tmp/package/dist/leaflet.js") == "$js_sha" ]] || { echo "leaflet.js: wrong digest" >&2; exit 1; }
[[ $(digest "$tmp/package/dist/leaflet.css") == "$css_sha" ]] || { echo "leaflet.css: wrong digest" >&2; exit 1; }
mkdir -p "$dir"
rm -rf "$dir/package"
mv "$tmp/package" "$dir/package"
