#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR). Extra arguments are ninja targets.
set -euo pipefail

usage() {
  cat <<'EOF_USAGE'
Usage: scripts/build.sh [TARGET...]

Configures (once, with a CMake preset: "dev" by default, RelWithDebInfo with tests and
benchmarks) and builds the project with Ninja. Without targets it builds everything; with
targets only those, for example
  scripts/build.sh scanner-tui scanner-sim

Settings: BUILD_DIR (default build/), PRESET (default dev; CI uses "ci": no debug
information, units compiled in batches, warnings are errors), JOBS (default: the number of
processors), SCANNER_WERROR=ON (warnings are errors).
Installs nothing: run scripts/setup.sh first on a fresh machine.
  -h, --help  show this help and exit
EOF_USAGE
}

case "${1:-}" in
  -h | --help) usage; exit 0 ;;
esac

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build}
if [[ ! -f "$build_dir/build.ninja" ]]; then
  werror=()
  [[ -n "${SCANNER_WERROR:-}" ]] && werror=(-DSCANNER_WERROR="$SCANNER_WERROR")
  (cd "$root" && cmake --preset "${PRESET:-dev}" -B "$build_dir" "${werror[@]}")
fi
jobs=${JOBS:-$(nproc)}
ninja -C "$build_dir" -j "$jobs" "$@"
