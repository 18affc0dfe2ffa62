#!/usr/bin/env bash
# Installs what is missing, builds everything, runs all tests, then fuzzes the feed decoder.
set -euo pipefail

usage() {
  cat <<'EOF_USAGE'
Usage: scripts/test.sh

Installs the missing packages (scripts/setup.sh), builds everything into build/, runs every
test with CTest, fuzzes the decoders (scripts/fuzz.sh), then builds the Debian packages from
that build and checks them (scripts/check_packages.sh).

Settings: BUILD_DIR (default build/), PRESET (the CMake preset of a new build folder, default
dev; CI uses ci), FUZZ_SECONDS (default 60), TERMINAL_FUZZ_SECONDS (default 15).
  -h, --help  show this help and exit
EOF_USAGE
}

# shellcheck source=scripts/lib.sh
. "$(dirname "$0")/lib.sh"
expect_no_arguments "" "$@"
build_dir=${BUILD_DIR:-$root/build}

"$root/scripts/setup.sh"
BUILD_DIR=$build_dir "$root/scripts/build.sh"
(cd "$build_dir" && ctest --output-on-failure -j "$(nproc)" --timeout 600)
"$root/scripts/fuzz.sh" "${FUZZ_SECONDS:-60}"

# Packages: made from the build above (no second build) and checked.
BUILD_DIR=$build_dir "$root/scripts/check_packages.sh"
