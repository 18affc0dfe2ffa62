#!/usr/bin/env bash
# Builds the tests with sanitizers and runs them: address,undefined over the unit and loopback
# tests, thread over the tests in which threads share state.
set -euo pipefail

usage() {
  cat <<'EOF_USAGE'
Usage: scripts/sanitize.sh address|thread

  address   builds everything (benchmarks too) with clang and -fsanitize=address,undefined
            into build-asan/ and runs the tests labelled unit and loopback
  thread    builds with -fsanitize=thread into build-tsan/ and runs the tests in which the
            feed's threads and the screen's share the scanner state (feed clients, state)

One configure per flavour, units compiled in batches; the thread flavour builds only the
tests it runs, with g++. Warnings are errors. Installs nothing: run scripts/setup.sh first on
a fresh machine.
Settings: JOBS (default: the number of processors).
  -h, --help  show this help and exit
EOF_USAGE
}

case "${1:-}" in
  -h | --help) usage; exit 0 ;;
  # The address build is also the one build of the whole tree with clang.
  address) flavour=address,undefined; dir=build-asan; compiler=clang++; bench=ON ;;
  thread) flavour=thread; dir=build-tsan; compiler=g++; bench=OFF ;;
  *) echo "sanitize.sh: say address or thread (try --help)" >&2; exit 2 ;;
esac

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$root/$dir
jobs=${JOBS:-$(nproc)}

if [[ ! -f "$build_dir/build.ninja" ]]; then
  # No optimisation and line tables only: the quickest build whose reports still name lines.
  cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" -DCMAKE_UNITY_BUILD=ON \
    -DSCANNER_SANITIZE="$flavour" -DSCANNER_BUILD_BENCH="$bench" -DSCANNER_WERROR=ON
fi

cd "$build_dir"
if [[ $flavour == thread ]]; then
  ninja -j "$jobs" model_tests ws_feed_test quic_feed_test scanner-sim
  # The heap test measures the allocator's own bookkeeping, which this sanitizer replaces.
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --output-on-failure -j "$jobs" --timeout 600 \
      -R '^(StateConcurrency|ScannerState|ApplyMessage|WsFeed|QuicFeed|QuicConnection)\.' -E 'HeapStaysFlat'
else
  ninja -j "$jobs"
  # WsFeedMend replaces the global operator new to refuse large blocks, which fights the
  # sanitizer's own allocator; it runs in the plain build.
  ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1" \
    ctest --output-on-failure -j "$jobs" --timeout 900 -L 'unit|loopback' -E '^WsFeedMend\.'
fi
