#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR). Extra arguments are ninja targets.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build}
if [[ ! -f "$build_dir/build.ninja" ]]; then
  cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
jobs=${JOBS:-$(nproc)}
ninja -C "$build_dir" -j "$jobs" "$@"
