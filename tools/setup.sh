#!/usr/bin/env bash
# Installs the Debian packages of packages.txt that this machine lacks. When
# dpkg has them all, nothing is installed and no package registry is asked.
set -euo pipefail
cd "$(dirname "$0")/.."
missing() {
  while read -r pkg; do
    [[ -z "$pkg" || "$pkg" == \#* ]] && continue
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || echo "$pkg"
  done < packages.txt
}
mapfile -t lack < <(missing)
if ((${#lack[@]})); then
  echo "Installing: ${lack[*]}"
  SUDO=""; [[ $(id -u) -ne 0 ]] && SUDO=sudo
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${lack[@]}"
  # A virtual name installs its provider but never shows as installed: every
  # later run would install again. packages.txt must name the real package.
  mapfile -t lack < <(missing)
  if ((${#lack[@]})); then
    echo "packages.txt: not installed under these names (virtual?): ${lack[*]}" >&2
    exit 1
  fi
fi
# The map page's script library comes from the npm registry (once: it is cached).
tools/fetch-leaflet.sh
