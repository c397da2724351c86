#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it on FILE or on
# the shipped sample profile: ./run.sh [FILE]
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)
file=${1:-$root/samples/demo.gpr2}
[[ "$file" == /* ]] || file="$OLDPWD/$file"
./tools/setup.sh
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}"
cmake --build build -j "$(nproc)" --target Delvora32
exec "$root/build/bin/Delvora32" "$file"
