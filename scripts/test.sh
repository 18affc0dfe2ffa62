#!/usr/bin/env bash
# Installs what is missing, builds everything, runs all tests, then fuzzes the feed decoder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build}

"$root/scripts/setup.sh"
BUILD_DIR=$build_dir "$root/scripts/build.sh"
(cd "$build_dir" && ctest --output-on-failure -j "$(nproc)" --timeout 600)
"$root/scripts/fuzz.sh" "${FUZZ_SECONDS:-60}"
