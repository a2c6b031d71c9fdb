#!/usr/bin/env bash
# Installs what is missing, builds the tests, the fuzz targets and the
# benchmarks in one clang tree with the sanitizers, runs every test, then the
# fuzz targets. Every stage runs even when an earlier one failed; the last
# lines say what passed and failed, and the exit status is non-zero if
# anything did.
#   AP_BUILD               build folder (build-test); fuzz targets in its fuzz/
#   AP_SKIP_FUZZ=1         no fuzz stage
#   AP_FUZZ_TOTAL_SECONDS  time for all fuzz targets together, split evenly (160)
#   AP_FUZZ_SECONDS        time for each target instead of a share of the total
# Arguments go to ctest (-R REGEX selects tests).
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh" || { echo "test.sh: setup failed"; exit 1; }
export AP_BUILD=${AP_BUILD:-$top/build-test}
# Device tests mostly wait for boots and peers: more of them than cores run well.
jobs=6

tests_summary="tests not run (build failed)"
failed_names=
tests_passed=0 tests_failed=0
failed=0
# One tree, so that every library compiles once: ASan and UBSan everywhere,
# libFuzzer's coverage hooks in the libraries, libFuzzer itself only in the fuzz
# targets. A tree configured with another compiler starts again.
cache="$AP_BUILD/CMakeCache.txt"
if [ -f "$cache" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$cache"; then
  rm -rf "$cache" "$AP_BUILD/CMakeFiles"
fi
config=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug
  -DAP_SANITIZE=ON -DAP_FUZZ=ON -DAP_BENCH=ON)
if "$top/tools/build.sh" "${config[@]}"; then
  log=$(mktemp)
  # Times of an earlier run, so that ctest starts the long tests first.
  cost="$AP_BUILD/Testing/Temporary/CTestCostData.txt"
  [ -f "$cost" ] || { mkdir -p "$(dirname "$cost")" && cp "$top/tests/ctest_cost.txt" "$cost"; }
  ctest --test-dir "$AP_BUILD" --output-on-failure -j "$jobs" "$@" 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  # "100% tests passed, 0 tests failed out of 47"
  if read -r failed_n total_n < <(sed -nE 's/.*tests passed, ([0-9]+) tests? failed out of ([0-9]+).*/\1 \2/p' "$log" | tail -1); then
    tests_failed=$failed_n
    tests_passed=$((total_n - failed_n))
    tests_summary="tests $tests_passed/$total_n passed"
  else
    tests_summary="tests: no result from ctest"
    tests_failed=1
  fi
  failed_names=$(sed -nE 's/^[[:space:]]*[0-9]+ - ([^ ]+) \(.*/\1/p' "$log")
  rm -f "$log"
  [ "$rc" -eq 0 ] && [ "$tests_failed" -eq 0 ] || { failed=1; ((tests_failed == 0)) && tests_failed=1; }
else
  failed=1 tests_failed=1
fi

# Fuzz targets: a fixed total time shared by the targets.
fuzz_summary="fuzz skipped"
fuzz_passed=0 fuzz_failed=0
if [ "${AP_SKIP_FUZZ:-0}" != 1 ]; then
  fuzzbuild=$AP_BUILD
  # Built already unless something else in the tree failed to build.
  if cmake --build "$fuzzbuild" --target fuzzers; then
    targets=()
    for f in "$fuzzbuild"/fuzz/*; do [ -f "$f" ] && [ -x "$f" ] && targets+=("$f"); done
    total=${AP_FUZZ_TOTAL_SECONDS:-160}
    secs=${AP_FUZZ_SECONDS:-$(( ${#targets[@]} ? total / ${#targets[@]} : total ))}
    [ "$secs" -ge 1 ] || secs=1
    artifacts="$fuzzbuild/artifacts"
    rm -rf "$artifacts"
    for f in "${targets[@]}"; do
      name=$(basename "$f")
      corpus="$top/tests/fuzz/corpus/$name"
      work=$(mktemp -d)
      [ -d "$corpus" ] && cp -r "$corpus/." "$work/"
      mkdir -p "$artifacts/$name"
      echo "fuzz: $name for ${secs}s"
      if "$f" -seed=1 -max_total_time="$secs" -timeout=5 -rss_limit_mb=1024 \
           -artifact_prefix="$artifacts/$name/" "$work" >"$work.log" 2>&1; then
        fuzz_passed=$((fuzz_passed + 1))
        rmdir "$artifacts/$name" 2>/dev/null
      else
        tail -50 "$work.log"
        echo "fuzz: $name failed; the input that broke it is in $artifacts/$name"
        fuzz_failed=$((fuzz_failed + 1))
        failed=1
      fi
      rm -rf "$work" "$work.log"
    done
    fuzz_summary="fuzz $fuzz_passed/${#targets[@]} passed (${secs} s each)"
    if [ ${#targets[@]} -eq 0 ]; then
      fuzz_summary="fuzz: no targets built"
      fuzz_failed=1 failed=1
    fi
  else
    fuzz_summary="fuzz not run (build failed)"
    fuzz_failed=1 failed=1
  fi
fi

# The end of each failed test's output comes last, where a reader of a long
# log looks first.
for name in ${failed_names:-}; do
  echo "test.sh: the end of what $name printed:"
  awk -v t="$name" '$0 ~ "Testing: " t "$" {on=1; buf=""; n=0; next}
    on && /^<end of output>/ {on=0}
    on {lines[n++ % 60] = $0}
    END {s = n > 60 ? n - 60 : 0; for (i = s; i < n; i++) print lines[i % 60]}' \
    "$AP_BUILD/Testing/Temporary/LastTest.log" 2>/dev/null
done
echo "test.sh: $tests_summary; $fuzz_summary"
echo "test.sh: $((tests_passed + fuzz_passed)) passed, $((tests_failed + fuzz_failed)) failed"
exit "$failed"
