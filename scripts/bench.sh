#!/usr/bin/env bash
# Builds the programs and the benchmarks of bench/ without the tests, file by file and optimised
# (RelWithDebInfo), in build-bench/ (KOLV_BENCH_BUILD moves it), then runs the benchmark named (for
# example document_open_close), passing it the remaining arguments, or lists them all when none is
# named. With "--smoke" it runs the first case of every benchmark once instead: the test
# command's check that they build and run.
# Usage: scripts/bench.sh [--smoke | <benchmark> [benchmark arguments...]]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KOLV_BENCH_BUILD:-"$top/build-bench"}

"$top/scripts/install-deps.sh" --bench
# Full debug information for profiles; KOLV_BENCH_DEBUG=-g1 keeps the line tables alone (a quarter
# less compiling), which is all the test command's single runs need.
debug=${KOLV_BENCH_DEBUG:--g}
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOLV_TESTS=OFF -DKOLV_BENCH=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 $debug -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 $debug -DNDEBUG" \
  -DKOLV_UNITY=OFF ${KOLV_WERROR:+-DCMAKE_COMPILE_WARNING_AS_ERROR=ON} >/dev/null
cmake --build "$build"

programs=()
for p in "$build"/bench/*_bench; do
  [ -x "$p" ] && programs+=("$p")
done
if [ ${#programs[@]} -eq 0 ]; then
  echo "bench: no benchmark was built in $build/bench" >&2
  exit 1
fi

case "${1:-}" in
  '')
    echo "bench: built in $build/bench:"
    for p in "${programs[@]}"; do echo "  $(basename "$p" _bench)"; done
    ;;
  --smoke)
    # Qt draws off-screen for the benchmarks that make windows.
    export QT_QPA_PLATFORM=offscreen
    for p in "${programs[@]}"; do
      first=$("$p" --benchmark_list_tests=true | head -n 1)
      if [ -z "$first" ]; then
        echo "bench: $(basename "$p") lists no benchmark" >&2
        exit 1
      fi
      echo "bench: $(basename "$p"): $first"
      "$p" --benchmark_filter="^${first}\$" --benchmark_min_time=0.01 >/dev/null
    done
    ;;
  *)
    name=${1%_bench}
    shift
    program="$build/bench/${name}_bench"
    if [ ! -x "$program" ]; then
      echo "bench: no benchmark named '$name'; built: $(cd "$build/bench" && ls -- *_bench | sed 's/_bench$//' | tr '\n' ' ')" >&2
      exit 2
    fi
    exec "$program" "$@"
    ;;
esac
