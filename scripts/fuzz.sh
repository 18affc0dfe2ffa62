#!/usr/bin/env bash
# Builds the feed-message fuzzer with clang and runs it for a bounded time.
# Usage: scripts/fuzz.sh [seconds]   (default 60; build dir build-fuzz/ or $FUZZ_BUILD_DIR)
# The seed corpus is copied to a temporary folder, so the repository's corpus is never written.
# Exits non-zero when the fuzzer finds a crash, a leak, undefined behaviour or a timeout;
# the input that did it is kept in <build dir>/fuzz-artifacts/.
set -euo pipefail
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${FUZZ_BUILD_DIR:-$root/build-fuzz}

if [[ ! -f "$build_dir/build.ninja" ]]; then
  cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
    -DSCANNER_ONLY_MODEL=ON -DSCANNER_BUILD_FUZZ=ON
fi
ninja -C "$build_dir" -j "${JOBS:-$(nproc)}" decode_fuzz

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$build_dir/fuzz-artifacts"
cp "$root"/fuzz/corpus/decode/* "$work/corpus/"

"$build_dir/fuzz/decode_fuzz" "$work/corpus" \
  -dict="$root/fuzz/decode.dict" \
  -max_total_time="$seconds" -max_len=1048576 -rss_limit_mb=2048 -timeout=30 \
  -artifact_prefix="$build_dir/fuzz-artifacts/" -print_final_stats=1
