#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test through CTest. Exits non-zero when any step or test fails.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KOLV_TEST_BUILD:-"$top/build-test"}

"$top/scripts/install-deps.sh"
"$top/scripts/check-format.sh"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKOLV_SANITIZE=ON -DKOLV_UNITY=ON
cmake --build "$build"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/testing/lsan.supp:print_suppressions=0}
jobs=$(nproc 2>/dev/null || echo 2)
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600
