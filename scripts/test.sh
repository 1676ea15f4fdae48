#!/usr/bin/env bash
# Installs what is missing, then checks every build the project gives, warnings as errors:
#   1. the formatting of every tracked source, and the links and pictures of the documentation;
#   2. the programs and benchmarks without the tests, file by file and optimised (the plain build
#      and scripts/bench.sh), each benchmark run once, and the documentation's pictures taken from them;
#   3. a syntax-only pass over every other source file on its own and every header alone (what a
#      batched build hides: a missing include);
#   4. everything built once with clang, AddressSanitizer and UndefinedBehaviorSanitizer, the
#      fuzzers included (scripts/fuzz.sh on that tree), each fuzzer replaying its seed corpus;
#   5. every test of that tree through CTest, and every test program once more whole, in a random
#      order, as a user runs it (its entry whole.<program>, label "whole"; last, so that its summary
#      closes the output).
# Exits non-zero when any step or test fails.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KOLV_TEST_BUILD:-"$top/build-test"}
check=${KOLV_CHECK_BUILD:-"$top/build-check"}
bench=${KOLV_BENCH_BUILD:-"$top/build-bench"}
export KOLV_BENCH_BUILD=$bench
export KOLV_WERROR=1
started=$SECONDS

step() {
  echo
  echo "== test.sh: $* ($((SECONDS - started)) s)"
}

step "installing what is missing"
"$top/scripts/install-deps.sh" --fuzz --screenshots --bench

step "1/5 formatting and the documentation's links"
"$top/scripts/check-format.sh"
python3 "$top/scripts/check-docs.py" --self-test
python3 "$top/scripts/check-docs.py"

step "2/5 plain build without tests, file by file, each benchmark once, and the documentation's pictures"
KOLV_BENCH_DEBUG=-g1 "$top/scripts/bench.sh" --smoke
# The pictures are made again from that build into a scratch folder, so that the script keeps working.
shots=$(mktemp -d)
"$top/scripts/screenshots.sh" --build "$bench" --out "$shots" --check
rm -rf "$shots"

step "3/5 syntax-only pass: every source file the plain build did not compile, and every header alone"
# A plain tree is configured only for its compile commands and generated sources.
cmake -S "$top" -B "$check" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKOLV_TESTS=ON -DKOLV_BENCH=ON -DKOLV_UNITY=OFF \
  >/dev/null
mapfile -t generated < <(ninja -C "$check" -t targets rule CUSTOM_COMMAND | grep -E '\.(c|cc|cpp|h|hpp)$' || true)
[ ${#generated[@]} -eq 0 ] || ninja -C "$check" "${generated[@]}" >/dev/null
python3 "$top/scripts/syntax-check.py" "$check" --skip-compiled "$bench"

step "4/5 sanitizer build with clang, the fuzzers included, each fuzzer replaying its corpus"
# One tree for the tests and the fuzzers, so the product is compiled once for both; the libraries
# carry no fuzzing coverage there (the fuzzers only replay). Without the benchmarks: step 2 built
# and ran them. GCC compiled the same sources in steps 2 and 3.
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKOLV_SANITIZE=ON \
  -DKOLV_FUZZ=ON -DKOLV_FUZZ_COVERAGE=OFF -DKOLV_UNITY=ON -DKOLV_BENCH=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build "$build"
"$top/scripts/fuzz.sh" --tree "$build" --replay
# And one small fuzzer in the fuzzers' own tree (build-fuzz/, coverage in every library), so that
# scripts/fuzz.sh as the README gives it keeps building and starting.
"$top/scripts/fuzz.sh" --replay dde_frames

step "5/5 every test"
(
  export QT_QPA_PLATFORM=offscreen
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/testing/lsan.supp:print_suppressions=0}
  jobs=$(nproc 2>/dev/null || echo 2)
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600
)
