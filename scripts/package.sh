#!/usr/bin/env bash
# Builds the Debian packages scanner-tui and scanner-sim with CPack.
set -euo pipefail

usage() {
  cat <<'EOF_USAGE'
Usage: scripts/package.sh

Makes the Debian packages scanner-tui and scanner-sim: installs what building and packaging
need (scripts/setup.sh --package), configures build-release/ with the "release" preset
unless it is configured already, builds the programs and their manual pages, and runs CPack
there. The packages land in <build dir>/packages/:
  scanner-tui_<version>_<arch>.deb   the client and scanner-probe, their manual pages and
                                     completions, the documents
  scanner-sim_<version>_<arch>.deb   the local scanner service and its manual page
The programs are stripped; the dependencies come from dpkg-shlibdeps.

Settings: BUILD_DIR (default build-release/; an existing build folder is used as it is
configured, so BUILD_DIR=build packages the development build), SKIP_SETUP=1 to install
nothing.
  -h, --help  show this help and exit
EOF_USAGE
}

case "${1:-}" in
  -h | --help) usage; exit 0 ;;
  "") ;;
  *) echo "package.sh: no arguments expected (try --help)" >&2; exit 2 ;;
esac

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build-release}

[[ "${SKIP_SETUP:-}" == 1 ]] || "$root/scripts/setup.sh" --package
if [[ ! -f "$build_dir/build.ninja" ]]; then
  cmake -S "$root" --preset release -B "$build_dir"
fi
# The installed programs and their manual pages; in a built folder this does nothing.
ninja -C "$build_dir" -j "${JOBS:-$(nproc)}" programs

rm -f "$build_dir"/packages/*.deb
(cd "$build_dir" && cpack -G DEB)
ls -1 "$build_dir"/packages/*.deb
