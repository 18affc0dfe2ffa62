#!/usr/bin/env bash
# Installs, with apt, the packages that are missing on a supported Debian release; elsewhere checks
# that what the build needs is there. Idempotent: does nothing when all are present.
set -euo pipefail

usage() {
  cat <<'EOF'
Usage: scripts/setup.sh [--build | --package | --test]

Installs the missing packages of this Debian release (with apt-get, through sudo when not root):
Debian 12 (bookworm), 13 (trixie), and testing or unstable (forky, sid). The release is read
from /etc/os-release.

  --build     only what building scanner-tui, scanner-sim and scanner-probe needs (the demo)
  --package   that, and what making their Debian packages needs (scripts/package.sh)
  --test      everything: also the tests, benchmarks, fuzzers and the checks of the
              packages (the default)
  -h, --help  show this help and exit

On Debian 12 the QUIC library (ngtcp2 1.x) comes from Debian's own bookworm-backports suite:
when the installed ngtcp2 is older than 1.0, one sources entry for that suite is added, on the
mirror and in the format of the machine's own Debian sources
(/etc/apt/sources.list.d/bookworm-backports.sources or .list), and the two ngtcp2 packages are
installed from it. Later releases have ngtcp2 1.x in their own suite. Nothing else on the system
is changed.

On any other system (another distribution, an unknown Debian release) nothing is installed and
no source is written: the script checks, the way CMake will, that the build's libraries and
tools are there. It says so and exits 0 when they are; otherwise it lists what is missing, with
minimum versions, and exits 2 (README.md, "Building elsewhere", lists the dependencies).
EOF
}

# The release this script has package lists for: bookworm, trixie or testing (forky and sid share
# package names), or "other". Reads the os-release file $1.
debian_release() {
  local file=$1 id="" codename=""
  [[ -r "$file" ]] || { echo other; return; }
  # shellcheck disable=SC1090 # a system file of KEY=value lines
  id=$(. "$file" && echo "${ID:-}")
  # shellcheck disable=SC1090
  codename=$(. "$file" && echo "${VERSION_CODENAME:-}")
  if [[ $id != debian ]]; then
    echo other
    return
  fi
  case "$codename" in
    bookworm | trixie) echo "$codename" ;;
    forky | sid) echo testing ;;
    *) echo other ;;
  esac
}

# A one-line description of the system in os-release file $1, for messages.
system_name() {
  local file=$1
  if [[ -r "$file" ]]; then
    # shellcheck disable=SC1090
    (. "$file" && echo "${PRETTY_NAME:-${NAME:-unknown} ${VERSION_ID:-}}")
  else
    echo "a system without $file"
  fi
}

# The packages that level $2 (build, package, test) needs on release $1, one a line.
release_packages() {
  local release=$1 need=$2
  case "$release" in
    bookworm)
      printf '%s\n' libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev ;;
    *)
      printf '%s\n' libboost-dev libboost-json-dev libboost-url-dev libngtcp2-dev libngtcp2-crypto-gnutls-dev ;;
  esac
  printf '%s\n' cmake ninja-build g++ pkg-config libssl-dev libgnutls28-dev libicu-dev libsimdjson-dev ca-certificates
  [[ $need == build ]] && return
  printf '%s\n' dpkg-dev file
  [[ $need == package ]] && return
  # libclang-rt-dev is the fuzzing runtime of the release's default clang.
  printf '%s\n' openssl gnutls-bin libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev tmux procps \
    clang libclang-rt-dev iproute2 nftables util-linux mount lintian devscripts mandoc groff-base \
    bash-completion zsh fish mmdebstrap
}

NGTCP2_PACKAGES=(libngtcp2-dev libngtcp2-crypto-gnutls-dev)

# The backports entry for Debian 12, in the format and on the mirror of the entry that serves
# "bookworm" in the sources under apt folder $1 (apt's order: sources.list, then sources.list.d).
# Prints the file name to write and then its lines; nothing when no such entry is found.
backports_entry() {
  local apt_dir=$1 file uri="" signed_by="" format="" options=""
  local files=()
  [[ -f "$apt_dir/sources.list" ]] && files+=("$apt_dir/sources.list")
  for file in "$apt_dir"/sources.list.d/*.list "$apt_dir"/sources.list.d/*.sources; do
    [[ -f "$file" ]] && files+=("$file")
  done
  # sources.list.d is read in name order, whatever the format.
  mapfile -t files < <(printf '%s\n' "${files[@]}" | awk -v main="$apt_dir/sources.list" '
    $0 == main { print "0 " $0; next } { print "1 " $0 }' | sort -k1,1n -k2 | cut -d' ' -f2-)
  for file in "${files[@]}"; do
    if [[ $file == *.sources ]]; then
      # deb822: stanzas separated by blank lines; the first of type deb with suite bookworm.
      local found
      found=$(awk '
        function flush() {
          if (done) return
          if (types ~ /(^| )deb( |$)/ && suites ~ /(^| )bookworm( |$)/ && uri != "" && enabled != "no") {
            print uri "\t" signed; done = 1; exit
          }
          types = suites = uri = signed = enabled = ""
        }
        /^[ \t]*$/ { flush(); next }
        /^#/ { next }
        tolower($1) == "types:" { $1 = ""; types = $0 " " }
        tolower($1) == "suites:" { $1 = ""; suites = $0 " " }
        tolower($1) == "uris:" { uri = $2 }
        tolower($1) == "signed-by:" { signed = $2 }
        tolower($1) == "enabled:" { enabled = tolower($2) }
        END { flush() }' "$file")
      if [[ -n "$found" ]]; then
        uri=${found%%$'\t'*}
        signed_by=${found#*$'\t'}
        format=deb822
        break
      fi
    else
      # One-line: deb [options] URI SUITE COMPONENT...
      local line
      line=$(sed -n -E 's/^[[:space:]]*deb[[:space:]]+((\[[^]]*\])[[:space:]]+)?([^[:space:]]+)[[:space:]]+bookworm[[:space:]].*/\2\t\3/p' "$file" | head -n 1)
      if [[ -n "$line" ]]; then
        options=${line%%$'\t'*}
        uri=${line#*$'\t'}
        format=one-line
        break
      fi
    fi
  done
  [[ -n "$uri" ]] || return 0
  if [[ $format == deb822 ]]; then
    echo "$apt_dir/sources.list.d/bookworm-backports.sources"
    printf '%s\n' 'Types: deb' "URIs: $uri" 'Suites: bookworm-backports' 'Components: main'
    [[ -n "$signed_by" ]] && echo "Signed-By: $signed_by"
  else
    echo "$apt_dir/sources.list.d/bookworm-backports.list"
    echo "deb ${options:+$options }$uri bookworm-backports main"
  fi
  return 0
}

# Whether any source under apt folder $1 already names bookworm-backports.
has_backports() {
  grep -rqsE '(^|[[:space:]])bookworm-backports([[:space:]]|$)' "$1/sources.list" "$1/sources.list.d/"
}

# On a system without package lists: checks what level $2 needs, the way CMake finds it; prints
# what is missing, one a line.
missing_elsewhere() {
  local root=$1 need=$2 tool work
  for tool in cmake ninja; do
    command -v "$tool" >/dev/null || echo "$tool"
  done
  if [[ $need == test ]]; then
    for tool in tmux clang++; do
      command -v "$tool" >/dev/null || echo "$tool (for the end-to-end tests and the fuzzers)"
    done
  fi
  command -v cmake >/dev/null || return 0
  work=$(mktemp -d)
  # The check prints "missing: WHAT" lines; a compiler it cannot use stops it with a message.
  if ! cmake -S "$root/cmake/dependency-check" -B "$work" -DSCANNER_CHECK_TESTS="$([[ $need == test ]] && echo ON || echo OFF)" \
    >"$work/check.log" 2>&1; then
    grep -q '^-- missing: ' "$work/check.log" ||
      echo "a C++20 compiler that CMake can use (g++ 12 or clang 14 or newer): $(grep -m1 -iE 'error' "$work/check.log" || echo 'see cmake -S cmake/dependency-check')"
  fi
  sed -n 's/^-- missing: //p' "$work/check.log"
  rm -rf "$work"
}

main() {
  local need=test
  case "${1:-}" in
    -h | --help) usage; exit 0 ;;
    --build) need=build ;;
    --package) need=package ;;
    --test | "") need="test" ;;
    *) echo "setup.sh: unknown argument '$1' (try --help)" >&2; exit 2 ;;
  esac
  (($# <= 1)) || { echo "setup.sh: one argument at most (try --help)" >&2; exit 2; }

  local root os_release=/etc/os-release apt_dir=/etc/apt release
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  release=$(debian_release "$os_release")

  if [[ $release == other ]]; then
    local missing
    missing=$(missing_elsewhere "$root" "$need")
    if [[ -z "$missing" ]]; then
      echo "setup.sh: $(system_name "$os_release") has no package list here, but everything the build needs is installed"
      exit 0
    fi
    {
      echo "setup.sh: $(system_name "$os_release") is not a Debian release this script knows (12, 13, testing),"
      echo "so it installs nothing. Install these with the system's own packages, then run it again:"
      while read -r item; do echo "  - $item"; done <<<"$missing"
      echo "README.md (\"Building elsewhere\") lists every dependency."
    } >&2
    exit 2
  fi

  local packages missing=() pkg status
  mapfile -t packages < <(release_packages "$release" "$need")
  for pkg in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
  done

  # Debian 12's own suite has ngtcp2 0.12; 1.0 or newer comes from its backports suite.
  local ngtcp2_from_backports=false version
  if [[ $release == bookworm ]]; then
    for pkg in "${NGTCP2_PACKAGES[@]}"; do
      version=$(dpkg-query -W -f='${Version}' "$pkg" 2>/dev/null || true)
      if [[ -z "$version" ]] || dpkg --compare-versions "$version" lt 1.0; then
        ngtcp2_from_backports=true
      fi
    done
  fi

  if ((${#missing[@]} == 0)) && ! $ngtcp2_from_backports; then
    exit 0
  fi

  local sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive

  if $ngtcp2_from_backports && ! has_backports "$apt_dir"; then
    local entry file
    entry=$(backports_entry "$apt_dir")
    if [[ -z "$entry" ]]; then
      echo "setup.sh: no apt source for bookworm found under $apt_dir, so the bookworm-backports suite" \
        "(for ngtcp2 1.x) cannot be added on the same mirror; add it by hand, then run this again" >&2
      exit 1
    fi
    file=$(head -n 1 <<<"$entry")
    echo "Enabling Debian's bookworm-backports suite ($file)"
    tail -n +2 <<<"$entry" | "${sudo_cmd[@]}" tee "$file" >/dev/null
  fi

  echo "Installing missing packages: ${missing[*]}$($ngtcp2_from_backports && echo " ${NGTCP2_PACKAGES[*]} (bookworm-backports)")"
  "${sudo_cmd[@]}" apt-get update -qq
  if ((${#missing[@]} > 0)); then
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
  if $ngtcp2_from_backports; then
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends -t bookworm-backports "${NGTCP2_PACKAGES[@]}"
  fi
}

# Run unless sourced (the tests source it to call its functions).
if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
  main "$@"
fi
