#!/usr/bin/env bash
# Installs what is missing, builds with the sanitizers and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh"
export AP_BUILD=${AP_BUILD:-$top/build-test}
"$top/tools/build.sh" -DAP_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
jobs=$(nproc); [ "$jobs" -gt 4 ] && jobs=4
ctest --test-dir "$AP_BUILD" --output-on-failure -j "$jobs" "$@"
