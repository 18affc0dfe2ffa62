#!/usr/bin/env bash
# Installs, with apt, the Debian 12 packages that are missing. Idempotent: does nothing when
# all are present.
set -euo pipefail

usage() {
  cat <<'EOF'
Usage: scripts/setup.sh [--build | --package | --test]

Installs the Debian 12 packages that are missing (with apt-get, through sudo when not root).

  --build     only what building scanner-tui, scanner-sim and scanner-probe needs (the demo)
  --package   that, and what making their Debian packages needs (scripts/package.sh)
  --test      everything: also the tests, benchmarks, fuzzers and the checks of the
              packages (the default)
  -h, --help  show this help and exit

The QUIC library (ngtcp2 1.x) comes from Debian's own bookworm-backports suite: when the
installed ngtcp2 is older than 1.0, one sources entry for that suite is added
(/etc/apt/sources.list.d/bookworm-backports.sources) and the two ngtcp2 packages are
installed from it. Nothing else on the system is changed.
EOF
}

need=test
case "${1:-}" in
  -h | --help) usage; exit 0 ;;
  --build) need=build ;;
  --package) need=package ;;
  --test | "") need=test ;;
  *) echo "setup.sh: unknown argument '$1' (try --help)" >&2; exit 2 ;;
esac

BUILD_PACKAGES=(
  cmake ninja-build g++ pkg-config
  libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev
  libssl-dev libgnutls28-dev libicu-dev libsimdjson-dev ca-certificates
)
PACKAGE_PACKAGES=(dpkg-dev file)
TEST_PACKAGES=(
  openssl gnutls-bin
  libgtest-dev libgmock-dev libbenchmark-dev
  libvterm-dev tmux procps
  clang libclang-rt-14-dev
  iproute2 nftables util-linux
  lintian devscripts mandoc groff-base bash-completion zsh fish
  mmdebstrap
)
NGTCP2_PACKAGES=(libngtcp2-dev libngtcp2-crypto-gnutls-dev)

packages=("${BUILD_PACKAGES[@]}")
[[ $need == package || $need == test ]] && packages+=("${PACKAGE_PACKAGES[@]}")
[[ $need == test ]] && packages+=("${TEST_PACKAGES[@]}")

missing=()
for pkg in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done

# ngtcp2 must be 1.0 or newer; Debian 12's own suite has 0.12, its backports suite 1.x.
ngtcp2_ok=true
for pkg in "${NGTCP2_PACKAGES[@]}"; do
  version=$(dpkg-query -W -f='${Version}' "$pkg" 2>/dev/null || true)
  if [[ -z "$version" ]] || dpkg --compare-versions "$version" lt 1.0; then
    ngtcp2_ok=false
  fi
done

if ((${#missing[@]} == 0)) && $ngtcp2_ok; then
  exit 0
fi

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive

if ! $ngtcp2_ok; then
  backports=/etc/apt/sources.list.d/bookworm-backports.sources
  if ! grep -rqs 'bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    echo "Enabling Debian's bookworm-backports suite ($backports)"
    printf '%s\n' 'Types: deb' 'URIs: http://deb.debian.org/debian' 'Suites: bookworm-backports' \
      'Components: main' 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' |
      "${sudo_cmd[@]}" tee "$backports" >/dev/null
  fi
fi

echo "Installing missing packages: ${missing[*]} $($ngtcp2_ok || echo "${NGTCP2_PACKAGES[*]} (bookworm-backports)")"
"${sudo_cmd[@]}" apt-get update -qq
if ((${#missing[@]} > 0)); then
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if ! $ngtcp2_ok; then
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends -t bookworm-backports \
    "${NGTCP2_PACKAGES[@]}"
fi
