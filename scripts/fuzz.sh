#!/usr/bin/env bash
# Builds the fuzzers with clang and runs each for a bounded time: the feed-message decoder for
# [seconds] (default 60), the terminal key decoder and the cell drawing for $TERMINAL_FUZZ_SECONDS
# each (default 15). Build dir build-fuzz/ or $FUZZ_BUILD_DIR.
# Seed corpora are copied to a temporary folder, so the repository's corpus is never written.
# Exits non-zero when a fuzzer finds a crash, a leak, undefined behaviour or a timeout;
# the input that did it is kept in <build dir>/fuzz-artifacts/.
set -euo pipefail

usage() {
  cat <<'EOF_USAGE'
Usage: scripts/fuzz.sh [SECONDS]

Builds the fuzzers with clang into build-fuzz/ and runs each for a bounded time: the
feed-message decoder for SECONDS (a positive whole number, default 60), then the terminal
key decoder and the cell drawing for TERMINAL_FUZZ_SECONDS each (default 15).
Exits non-zero when a fuzzer finds a crash, a leak, undefined behaviour or a timeout; the
input that did it is kept in <build dir>/fuzz-artifacts/.

Settings: FUZZ_BUILD_DIR (default build-fuzz/), JOBS, TERMINAL_FUZZ_SECONDS.
Installs nothing: scripts/setup.sh installs clang and its fuzzing runtime.
  -h, --help  show this help and exit
EOF_USAGE
}

# A whole number of seconds above 0, or the script ends with status 2.
require_seconds() {
  local name=$1 value=$2
  if [[ ! "$value" =~ ^[0-9]+$ ]] || ((10#$value == 0)); then
    echo "fuzz.sh: $name must be a positive whole number of seconds, not '$value' (try --help)" >&2
    exit 2
  fi
}

case "${1:-}" in
  -h | --help) usage; exit 0 ;;
esac
if (($# > 1)); then
  echo "fuzz.sh: one argument at most, the seconds for the decoder (try --help)" >&2
  exit 2
fi
seconds=${1-60}
terminal_seconds=${TERMINAL_FUZZ_SECONDS:-15}
require_seconds SECONDS "$seconds"
require_seconds TERMINAL_FUZZ_SECONDS "$terminal_seconds"
seconds=$((10#$seconds))
terminal_seconds=$((10#$terminal_seconds))
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${FUZZ_BUILD_DIR:-$root/build-fuzz}

if [[ ! -f "$build_dir/build.ninja" ]]; then
  cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
    -DSCANNER_ONLY_MODEL=ON -DSCANNER_BUILD_FUZZ=ON
fi
ninja -C "$build_dir" -j "${JOBS:-$(nproc)}" decode_fuzz key_decoder_fuzz draw_fuzz
(cd "$build_dir" && ctest -L fuzz --output-on-failure --no-tests=error)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$build_dir/fuzz-artifacts"

# run_fuzzer NAME SECONDS [SEED_DIR] [libFuzzer options...]
run_fuzzer() {
  local name=$1 time=$2 seeds=$3
  shift 3
  mkdir -p "$work/$name"
  if [[ -n "$seeds" ]]; then cp "$seeds"/* "$work/$name/"; fi
  echo "== $name for ${time}s"
  "$build_dir/fuzz/$name" "$work/$name" "$@" \
    -max_total_time="$time" -rss_limit_mb=2048 -timeout=30 \
    -artifact_prefix="$build_dir/fuzz-artifacts/$name-" -print_final_stats=1
}

run_fuzzer decode_fuzz "$seconds" "$root/fuzz/corpus/decode" -dict="$root/fuzz/decode.dict" -max_len=1048576
run_fuzzer key_decoder_fuzz "$terminal_seconds" "" -max_len=4096
run_fuzzer draw_fuzz "$terminal_seconds" "" -max_len=4096
