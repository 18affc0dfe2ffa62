#!/usr/bin/env bash
# scripts/setup.sh: which release it sees, which packages it asks for, the backports entry it
# would write for each form of a machine's Debian sources, and, on a system it has no package
# list for, that it installs nothing, writes no source and exits 2 when the build's libraries are
# missing. Fake sources live in a temporary folder; the last cases run the script in a private
# mount namespace whose /etc/os-release, /etc/apt and library folders are stand-ins.
set -uo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=scripts/setup.sh
. "$root/scripts/setup.sh"
set +e

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() { # check NAME EXPECTED ACTUAL
  if [[ "$2" == "$3" ]]; then
    echo "ok: $1"
  else
    printf 'FAILED: %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}

# ---- the release ---------------------------------------------------------------------------
os_release() { printf '%s\n' "$@" >"$work/os-release"; debian_release "$work/os-release"; }
check "Debian 12" bookworm "$(os_release ID=debian VERSION_ID=\"12\" VERSION_CODENAME=bookworm)"
check "Debian 13" trixie "$(os_release ID=debian VERSION_ID=\"13\" VERSION_CODENAME=trixie)"
check "testing" testing "$(os_release ID=debian 'PRETTY_NAME="Debian GNU/Linux forky/sid"' VERSION_CODENAME=forky)"
check "unstable" testing "$(os_release ID=debian VERSION_CODENAME=sid)"
check "an older Debian" other "$(os_release ID=debian VERSION_ID=\"11\" VERSION_CODENAME=bullseye)"
check "a Debian without a code name" other "$(os_release ID=debian)"
check "Ubuntu" other "$(os_release ID=ubuntu ID_LIKE=debian VERSION_CODENAME=noble)"
check "no os-release" other "$(debian_release "$work/none")"

# ---- the packages --------------------------------------------------------------------------
has() { release_packages "$1" "$2" | grep -qxF "$3" && echo yes || echo no; }
check "12 builds with Boost 1.81" yes "$(has bookworm build libboost1.81-dev)"
check "12 takes ngtcp2 from backports, not from its list" no "$(has bookworm build libngtcp2-dev)"
check "13 builds with its own Boost" yes "$(has trixie build libboost-dev)"
check "13 has no Boost 1.81" no "$(has trixie test libboost1.81-dev)"
check "13 takes ngtcp2 from its own suite" yes "$(has trixie build libngtcp2-dev)"
check "testing takes the release's fuzzing runtime" yes "$(has testing test libclang-rt-dev)"
check "--build leaves out the tests' packages" no "$(has trixie build libgtest-dev)"
check "--package adds dpkg-dev" yes "$(has trixie package dpkg-dev)"

# ---- the backports entry -------------------------------------------------------------------
# apt_folder NAME: a fresh fake /etc/apt; files are written into it by the case.
apt_folder() { rm -rf "${work:?}/$1"; mkdir -p "$work/$1/sources.list.d"; echo "$work/$1"; }

apt=$(apt_folder deb822)
cat >"$apt/sources.list.d/debian.sources" <<'EOF'
Types: deb
URIs: http://mirror.example.internal/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://mirror.example.internal/debian-security
Suites: bookworm-security
Components: main
EOF
check "deb822 sources give a deb822 entry on the same mirror" \
  "$apt/sources.list.d/bookworm-backports.sources
Types: deb
URIs: http://mirror.example.internal/debian
Suites: bookworm-backports
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" "$(backports_entry "$apt")"

apt=$(apt_folder one-line)
cat >"$apt/sources.list" <<'EOF'
# deb http://commented.example/debian bookworm main
deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] https://local.example/debian bookworm main contrib
deb https://local.example/debian-security bookworm-security main
EOF
check "one-line sources give a one-line entry with the same options and mirror" \
  "$apt/sources.list.d/bookworm-backports.list
deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] https://local.example/debian bookworm-backports main" \
  "$(backports_entry "$apt")"

apt=$(apt_folder both)
echo 'deb http://first.example/debian bookworm main' >"$apt/sources.list"
printf '%s\n' 'Types: deb' 'URIs: http://second.example/debian' 'Suites: bookworm' 'Components: main' \
  >"$apt/sources.list.d/a.sources"
check "both forms: the entry apt reads first decides (sources.list)" \
  "$apt/sources.list.d/bookworm-backports.list
deb http://first.example/debian bookworm-backports main" "$(backports_entry "$apt")"

apt=$(apt_folder both-in-folder)
printf '%s\n' 'Types: deb-src' 'URIs: http://src.example/debian' 'Suites: bookworm' 'Components: main' '' \
  'Types: deb' 'URIs: http://off.example/debian' 'Suites: bookworm' 'Components: main' 'Enabled: no' \
  >"$apt/sources.list.d/a.sources"
echo 'deb http://listed.example/debian bookworm main' >"$apt/sources.list.d/b.list"
printf '%s\n' 'Types: deb' 'URIs: http://later.example/debian' 'Suites: bookworm' 'Components: main' \
  >"$apt/sources.list.d/c.sources"
check "both forms in sources.list.d: name order; source-only and disabled stanzas skipped" \
  "$apt/sources.list.d/bookworm-backports.list
deb http://listed.example/debian bookworm-backports main" "$(backports_entry "$apt")"

apt=$(apt_folder other-release)
echo 'deb http://deb.example/debian trixie main' >"$apt/sources.list"
check "no bookworm source: no entry" "" "$(backports_entry "$apt")"
echo 'deb http://deb.example/debian bookworm-backports main' >>"$apt/sources.list"
has_backports "$apt" && found=yes || found=no
check "an existing backports source is seen" yes "$found"

# ---- a system without a package list, its libraries missing --------------------------------
# As root only: a private mount namespace puts the stand-ins in place; nothing outside it changes.
if [[ $(id -u) -ne 0 ]] || ! unshare --mount true 2>/dev/null; then
  echo "skipped: the cases on other systems need root for a private mount namespace"
else
  mkdir -p "$work/bin"
  # apt-get and sudo that only note that they were called.
  for tool in apt-get sudo; do
    printf '#!/bin/sh\necho "%s $*" >>"%s/called"\nexit 1\n' "$tool" "$work" >"$work/bin/$tool"
    chmod +x "$work/bin/$tool"
  done
  libdir=/usr/lib/$(gcc -print-multiarch 2>/dev/null || echo x86_64-linux-gnu)
  for system in ubuntu unknown-debian none; do
    # A copy of /etc stands in for it: its os-release is the case's, and what the script writes
    # under its apt folder shows there.
    rm -rf "${work:?}/etc" "$work/called"
    cp -a /etc "$work/etc" 2>/dev/null
    rm -f "$work/etc/os-release"
    case $system in
      ubuntu) printf '%s\n' ID=ubuntu 'PRETTY_NAME="Ubuntu 24.04 LTS"' VERSION_CODENAME=noble >"$work/etc/os-release" ;;
      unknown-debian) printf '%s\n' ID=debian 'PRETTY_NAME="Debian GNU/Linux 11 (bullseye)"' VERSION_CODENAME=bullseye >"$work/etc/os-release" ;;
      none) ;;
    esac
    touch "$work/before"
    # shellcheck disable=SC2016 # expanded in the namespace's shell
    output=$(unshare --mount bash -c '
      set -e
      work=$1 libdir=$2 root=$3
      mount --make-rprivate /
      mount --bind "$work/etc" /etc
      # Where CMake and pkg-config find the libraries: empty here, so the build'"'"'s libraries are missing.
      for dir in "$libdir/cmake" "$libdir/pkgconfig" /usr/share/pkgconfig; do
        if [[ -d $dir ]]; then mount -t tmpfs none "$dir"; fi
      done
      status=0
      PATH=$work/bin:$PATH "$root/scripts/setup.sh" --build || status=$?
      echo "status $status"' bash "$work" "$libdir" "$root" 2>&1)
    check "$system: status 2" "status 2" "$(grep -o '^status [0-9]*' <<<"$output")"
    check "$system: names what is missing, with its minimum version" yes \
      "$(grep -q 'Boost (with JSON and URL) 1.81 or newer' <<<"$output" && echo yes || echo no)"
    check "$system: says it installs nothing" yes "$(grep -q 'installs nothing' <<<"$output" && echo yes || echo no)"
    check "$system: no apt-get or sudo" "" "$(cat "$work/called" 2>/dev/null)"
    check "$system: no source written" "" "$(find "$work/etc/apt" -newer "$work/before" -type f)"
  done
  rm -rf "${work:?}/etc"
fi

if ((failures > 0)); then
  echo "$failures check(s) FAILED"
  exit 1
fi
echo "all checks passed"
