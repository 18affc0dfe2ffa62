#!/usr/bin/env bash
# Proves the README's first commands on a fresh Debian system: makes a new root with mmdebstrap,
# copies the tree into it and, inside it with chroot, installs with scripts/setup.sh, builds the
# demo and the packages, and installs and runs those; with --full also every test.
set -euo pipefail

usage() {
  cat <<'EOF_USAGE'
Usage: scripts/fresh_root_check.sh [--release NAME] [--full] [--apt-cache DIR | --no-apt-cache] [--keep]

Makes a fresh Debian root (mmdebstrap --variant=apt, with the suites a new installation has),
copies this checkout's tracked files into it (uncommitted changes included) and runs there, as a
new user's machine would, with no terminal and no standard input:
  1. scripts/setup.sh --build               the packages that building needs
  2. scripts/demo.sh --build-only           the demo's build (build-demo/), no client started
  3. scripts/setup.sh --package             what packaging needs on top
  4. BUILD_DIR=build-demo scripts/package.sh  the two Debian packages from that build
     (with --full instead: scripts/test.sh, which installs what the tests need, builds
     everything into build/, runs every test, fuzzes, and makes and checks the packages)
  5. apt install ./FILE of both packages, then the installed programs: --version, --help, and
     scanner-probe connecting to scanner-sim over loopback
Each step is timed; the first two together are what scripts/demo.sh costs before its first
screen. Any failure (a missing package shows as CMake or the compiler stopping) ends the
check with status 1.

  --release NAME  bookworm (Debian 12, the default), trixie (13) or forky (testing)
  --full          run every test in the root too (step 4 above)
  --apt-cache DIR keep the packages that apt downloads in DIR/NAME and use them again next time
                  (default /var/cache/scanner-tui-roots); apt uses a file only if it matches
                  the archive's checksum. On Debian 12 the .deb files of this machine's own apt
                  cache are linked in as well.
  --no-apt-cache  download every package
  --keep          keep the root (its path is printed) instead of removing it
  -h, --help      show this help and exit

The root gets a clean environment; of this one only the build's own settings pass in:
PRESET, SCANNER_WERROR, JOBS, FUZZ_SECONDS and TERMINAL_FUZZ_SECONDS (see scripts/test.sh).

Needs root, mmdebstrap, git, unshare and access to Debian's package archive. The root lives
in a folder under TMPDIR (default /var/tmp) and is removed at the end. Mounts (/proc, /dev, the
root onto itself, so that tests can make their mounts private) are made in a private mount
namespace, so nothing stays mounted, whatever way the check ends.
EOF_USAGE
}

release=bookworm
full=false
cache_root=/var/cache/scanner-tui-roots
keep=false
while (($# > 0)); do
  case "$1" in
    -h | --help) usage; exit 0 ;;
    --release)
      (($# >= 2)) || { echo "fresh_root_check.sh: --release needs a name (try --help)" >&2; exit 2; }
      release=$2
      shift ;;
    --release=*) release=${1#--release=} ;;
    --full) full=true ;;
    --apt-cache)
      (($# >= 2)) || { echo "fresh_root_check.sh: --apt-cache needs a folder (try --help)" >&2; exit 2; }
      cache_root=$2
      shift ;;
    --no-apt-cache) cache_root= ;;
    --keep) keep=true ;;
    *) echo "fresh_root_check.sh: unknown argument '$1' (try --help)" >&2; exit 2 ;;
  esac
  shift
done

# Each release: its name in messages, and its suites as a new installation has them.
mirror=http://deb.debian.org/debian
security=http://deb.debian.org/debian-security
mmdebstrap_options=()
case "$release" in
  bookworm | trixie)
    title="Debian $([[ $release == bookworm ]] && echo 12 || echo 13) ($release)"
    sources=("deb $mirror $release main" "deb $mirror $release-updates main" "deb $security $release-security main") ;;
  forky)
    title="Debian testing (forky)"
    sources=("deb $mirror forky main")
    # The archive serves testing's Release file past its validity date at times.
    mmdebstrap_options+=(--aptopt='Acquire::Check-Valid-Until "false"') ;;
  *) echo "fresh_root_check.sh: unknown release '$release': bookworm, trixie or forky (try --help)" >&2; exit 2 ;;
esac

say() { echo "fresh_root_check ($release): $*"; }
die() {
  echo "fresh_root_check ($release): FAILED: $*" >&2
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
  elif [[ $(findmnt --list --noheadings --output TARGET) == *"$work"* ]]; then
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
say "making a $title root in $system"
if ! unshare --mount mmdebstrap --variant=apt --quiet "${mmdebstrap_options[@]}" "$release" "$system" \
  "${sources[@]}" >"$work/mmdebstrap.log" 2>&1; then
  cat "$work/mmdebstrap.log" >&2
  die "mmdebstrap could not make the root"
fi
root_seconds=$(seconds_since "$started")
say "root made in ${root_seconds} s"
if [[ $release == forky ]]; then
  echo 'Acquire::Check-Valid-Until "false";' >"$system/etc/apt/apt.conf.d/99-check-valid-until"
fi

cache=
if [[ -n "$cache_root" ]]; then
  cache=$cache_root/$release
  mkdir -p "$cache/partial"
  if [[ $release == bookworm ]]; then
    # Hard links: no copy, and apt replaces rather than rewrites a file it downloads anew.
    find /var/cache/apt/archives -maxdepth 1 -name '*.deb' -exec cp -l -n -t "$cache" {} + 2>/dev/null || true
  fi
  say "apt cache $cache: $(find "$cache" -maxdepth 1 -name '*.deb' | wc -l) packages kept from earlier runs"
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
full=$1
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
if [[ $full == true ]]; then
  step tests scripts/test.sh
  packages=build/packages
else
  step package-packages scripts/setup.sh --package
  step packages env BUILD_DIR=build-demo scripts/package.sh
  packages=build-demo/packages
fi
step install apt install -y -qq --no-install-recommends "./$packages"/scanner-tui_*.deb "./$packages"/scanner-sim_*.deb
/usr/bin/scanner-tui --version
/usr/bin/scanner-sim --help >/dev/null
/usr/bin/scanner-probe --help >/dev/null
# The installed probe reaches the installed simulator.
. scripts/lib.sh
launch_sim /usr/bin/scanner-sim "$(mktemp)"
step probe /usr/bin/scanner-probe --url "ws://127.0.0.1:$sim_port/api/ws/scanner" --seconds 1
kill "$sim_pid"
EOF_INNER

say "running setup.sh, the builds$($full && echo ', every test') and the packages inside the root"
# A mount namespace of its own (its mounts vanish with it) and a PID namespace (no process
# outlives the check); a clean environment, so nothing of this machine's settings leaks in.
# The root is bound onto itself: a mount point, as a machine's / is, so that the tests can make
# their mounts private in namespaces of their own.
settings=()
for name in PRESET SCANNER_WERROR JOBS FUZZ_SECONDS TERMINAL_FUZZ_SECONDS; do
  [[ -n "${!name:-}" ]] && settings+=("$name=${!name}")
done
status=0
# shellcheck disable=SC2016 # expanded by the inner shell
unshare --mount --pid --fork --kill-child bash -c '
  set -e
  system=$1 cache=$2 full=$3
  shift 3
  mount --make-rprivate /
  mount --bind "$system" "$system"
  mount -t proc proc "$system/proc"
  mount --rbind /dev "$system/dev"
  mount -t sysfs sysfs "$system/sys"
  if [[ -n $cache ]]; then mount --bind "$cache" "$system/var/cache/apt/archives"; fi
  exec chroot "$system" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 "$@" /bin/bash /run-check.sh "$full"' bash "$system" "$cache" "$full" "${settings[@]}" </dev/null 2>&1 |
  tee "$work/check.log" | sed -u 's/^/  | /' || status=$?

declare -A took=()
while read -r _ name time; do took[$name]=$time; done < <(grep '^step ' "$work/check.log" || true)
if ((status != 0)) || [[ -z "${took[probe]:-}" ]]; then
  die "a step failed inside the fresh root (see above)"
fi

if $full; then
  say "times (s): root ${root_seconds}, setup.sh --build ${took[build-packages]}, demo build ${took[demo-build]}," \
    "test.sh (set-up, build, tests, fuzzing, packages) ${took[tests]}, installing the packages ${took[install]}"
else
  say "times (s): root ${root_seconds}, setup.sh --build ${took[build-packages]}, demo build ${took[demo-build]}," \
    "setup.sh --package ${took[package-packages]}, package.sh ${took[packages]}, installing the packages ${took[install]}"
fi
say "scripts/demo.sh on this fresh root, up to its first screen: $((took[build-packages] + took[demo-build])) s" \
  "(${took[build-packages]} s installing, ${took[demo-build]} s building)"
say "passed in $(seconds_since "$started") s"
