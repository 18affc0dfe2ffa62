#!/usr/bin/env bash
# Proves the README's first commands on a fresh Debian 12 system: makes a new root with
# mmdebstrap, copies the tree into it and, inside it with chroot, installs with
# scripts/setup.sh and builds the demo and the packages.
set -euo pipefail

usage() {
  cat <<'EOF_USAGE'
Usage: scripts/fresh_root_check.sh [--no-apt-cache] [--keep]

Makes a fresh Debian 12 root (mmdebstrap --variant=apt bookworm, with the suites a new
installation has: bookworm, bookworm-updates, bookworm-security), copies this checkout's
tracked files into it (uncommitted changes included) and runs there, as a new user's
machine would, with no terminal and no standard input:
  1. scripts/setup.sh --build               the packages that building needs
  2. scripts/demo.sh --build-only           the demo's build (build-demo/), no client started
  3. scripts/setup.sh --package             what packaging needs on top
  4. BUILD_DIR=build-demo scripts/package.sh  the two Debian packages from that build
  5. apt-get install of both packages, then scanner-tui --version and scanner-sim --help
Each step is timed; the first two together are what scripts/demo.sh costs before its first
screen. Any failure (a missing package shows as CMake or the compiler stopping) ends the
check with status 1.

  --no-apt-cache  download every package; by default the .deb files that this machine's
                  apt already holds (/var/cache/apt/archives) are linked into the new root,
                  where apt uses each only if it matches the archive's checksum
  --keep          keep the root (its path is printed) instead of removing it
  -h, --help      show this help and exit

Needs root, mmdebstrap, git, unshare and access to Debian's package archive. The root lives
in a folder under TMPDIR (default /var/tmp) and is removed at the end. Mounts (/proc, /dev)
are made in a private mount namespace, so nothing stays mounted, whatever way the check ends.
EOF_USAGE
}

use_cache=true
keep=false
for arg in "$@"; do
  case "$arg" in
    -h | --help) usage; exit 0 ;;
    --no-apt-cache) use_cache=false ;;
    --keep) keep=true ;;
    *) echo "fresh_root_check.sh: unknown argument '$arg' (try --help)" >&2; exit 2 ;;
  esac
done

say() { echo "fresh_root_check: $*"; }
die() {
  echo "fresh_root_check: FAILED: $*" >&2
  exit 1
}

[[ $(id -u) -eq 0 ]] || die "needs root (mmdebstrap and chroot)"
for tool in mmdebstrap git unshare chroot; do
  command -v "$tool" >/dev/null || die "$tool is missing (scripts/setup.sh --test installs mmdebstrap)"
done

root=$(cd "$(dirname "$0")/.." && pwd)
git -C "$root" rev-parse --git-dir >/dev/null 2>&1 || die "$root is not a git checkout"

work=$(mktemp -d "${TMPDIR:-/var/tmp}/scanner-fresh-root.XXXXXX")
system=$work/root
cleanup() {
  local status=$?
  if $keep; then
    say "root kept in $system"
  elif findmnt --list --noheadings --output TARGET | grep -qF "$work"; then
    # Never remove through a mount; this cannot happen with the private namespaces below.
    echo "fresh_root_check: $work still has mounts; not removed" >&2
  else
    rm -rf --one-file-system "$work"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

seconds_since() { echo $((SECONDS - $1)); }

# ---- the fresh root ----------------------------------------------------------------------
started=$SECONDS
say "making a Debian 12 root in $system"
if ! unshare --mount mmdebstrap --variant=apt --quiet bookworm "$system" \
  "deb http://deb.debian.org/debian bookworm main" \
  "deb http://deb.debian.org/debian bookworm-updates main" \
  "deb http://deb.debian.org/debian-security bookworm-security main" >"$work/mmdebstrap.log" 2>&1; then
  cat "$work/mmdebstrap.log" >&2
  die "mmdebstrap could not make the root"
fi
root_seconds=$(seconds_since "$started")
say "root made in ${root_seconds} s"

if $use_cache; then
  # Hard links: no copy, and apt replaces rather than rewrites a file it downloads anew.
  cache=/var/cache/apt/archives
  if find "$cache" -maxdepth 1 -name '*.deb' -print -quit 2>/dev/null | grep -q . &&
    find "$cache" -maxdepth 1 -name '*.deb' -exec cp -l -t "$system$cache" {} + 2>/dev/null; then
    say "linked $(find "$system$cache" -maxdepth 1 -name '*.deb' | wc -l) cached .deb files from $cache"
  else
    say "no usable apt cache on this file system; every package is downloaded"
  fi
fi

# The tracked files as they are now, uncommitted changes included (no build folders).
snapshot=$(git -C "$root" stash create 2>/dev/null || true)
revision=${snapshot:-HEAD}
mkdir -p "$system/src/scanner-tui"
git -C "$root" archive "$revision" | tar -x -C "$system/src/scanner-tui"
say "copied the tree ($(git -C "$root" rev-parse --short HEAD)$([[ -n $snapshot ]] && echo ' with uncommitted changes'))"

# ---- inside the root ---------------------------------------------------------------------
# Each step prints "step NAME SECONDS" when it ends; the first failing command stops the run.
cat >"$system/run-check.sh" <<'EOF_INNER'
set -euo pipefail
cd /src/scanner-tui
step() {
  local name=$1 started=$SECONDS
  shift
  echo "==== $name: $*"
  "$@"
  echo "step $name $((SECONDS - started))"
}
step build-packages scripts/setup.sh --build
step demo-build scripts/demo.sh --build-only
build-demo/src/main/scanner-tui --version
step package-packages scripts/setup.sh --package
step packages env BUILD_DIR=build-demo scripts/package.sh
step install apt-get install -y -qq --no-install-recommends ./build-demo/packages/*.deb
/usr/bin/scanner-tui --version
/usr/bin/scanner-sim --help >/dev/null
/usr/bin/scanner-probe --help >/dev/null
EOF_INNER

say "running setup.sh, the demo build and the package build inside the root"
# A mount namespace of its own (its mounts vanish with it) and a PID namespace (no process
# outlives the check); a clean environment, so nothing of this machine's settings leaks in.
status=0
# shellcheck disable=SC2016 # expanded by the inner shell
unshare --mount --pid --fork --kill-child bash -c '
  set -e
  system=$1
  mount -t proc proc "$system/proc"
  mount --rbind /dev "$system/dev"
  exec chroot "$system" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 /bin/bash /run-check.sh' bash "$system" </dev/null 2>&1 |
  tee "$work/check.log" | sed -u 's/^/  | /' || status=$?

declare -A took=()
while read -r _ name time; do took[$name]=$time; done < <(grep '^step ' "$work/check.log" || true)
if ((status != 0)) || [[ -z "${took[install]:-}" ]]; then
  die "a step failed inside the fresh root (see above)"
fi

say "times (s): root ${root_seconds}, setup.sh --build ${took[build-packages]}, demo build ${took[demo-build]}," \
  "setup.sh --package ${took[package-packages]}, package.sh ${took[packages]}, installing the packages ${took[install]}"
say "scripts/demo.sh on this fresh root, up to its first screen: $((took[build-packages] + took[demo-build])) s" \
  "(${took[build-packages]} s installing, ${took[demo-build]} s building)"
say "passed in $(seconds_since "$started") s"
