#!/usr/bin/env bash
# Installs what is missing, builds with the sanitizers and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh"
export AP_BUILD=${AP_BUILD:-$top/build-test}
"$top/tools/build.sh" -DAP_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
jobs=$(nproc); [ "$jobs" -gt 4 ] && jobs=4
ctest --test-dir "$AP_BUILD" --output-on-failure -j "$jobs" "$@"

# Fuzz targets: clang with libFuzzer, each run for a bounded time.
if [ "${AP_SKIP_FUZZ:-0}" != 1 ]; then
  fuzzbuild=${AP_FUZZ_BUILD:-$top/build-fuzz}
  CC=clang CXX=clang++ cmake -S "$top" -B "$fuzzbuild" -G Ninja -DAP_FUZZ=ON -DAP_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=Debug >/dev/null
  cmake --build "$fuzzbuild" --target fuzzers
  secs=${AP_FUZZ_SECONDS:-20}
  for f in "$fuzzbuild"/fuzz/*; do
    [ -x "$f" ] || continue
    corpus="$top/tests/fuzz/corpus/$(basename "$f")"
    work=$(mktemp -d)
    [ -d "$corpus" ] && cp -r "$corpus/." "$work/"
    echo "fuzz: $(basename "$f") for ${secs}s"
    "$f" -seed=1 -max_total_time="$secs" -timeout=5 -rss_limit_mb=1024 "$work" >"$work.log" 2>&1 \
      || { tail -50 "$work.log"; echo "fuzz: $(basename "$f") failed"; exit 1; }
    rm -rf "$work" "$work.log"
  done
fi
