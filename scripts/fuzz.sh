#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang and runs each (or the one named) for the given
# number of seconds (default 60), starting from its seed corpus. New inputs collect in
# <build>/corpus/<target>; a crash, hang or leak leaves its input in <build>/findings/<target>/
# and makes the run exit non-zero. With "--replay" each target only runs its seed corpus once (the
# test command's check that every fuzzer builds and starts). "--tree <folder>" takes a tree already
# configured with KOLV_FUZZ (the test command's sanitizer tree) as it is, instead of build-fuzz/.
# Usage: scripts/fuzz.sh [--tree <folder>] [target] [seconds]
#        scripts/fuzz.sh [--tree <folder>] --replay [target]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KOLV_FUZZ_BUILD:-"$top/build-fuzz"}
given=
if [ "${1:-}" = "--tree" ]; then
  build=$(cd "${2:?fuzz: --tree needs a folder}" && pwd)
  given=1
  shift 2
fi
replay=
if [ "${1:-}" = "--replay" ]; then
  replay=1
  shift
fi
only=${1:-}
seconds=${2:-60}
case "$only" in
  ''|all) only= ;;
  [0-9]*) seconds=$only; only= ;;
esac

"$top/scripts/install-deps.sh" --fuzz
if [ -n "$given" ]; then
  if ! grep -q '^KOLV_FUZZ:BOOL=ON$' "$build/CMakeCache.txt" 2>/dev/null; then
    echo "fuzz: $build is not a tree configured with -DKOLV_FUZZ=ON" >&2
    exit 2
  fi
else
  CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKOLV_FUZZ=ON -DKOLV_TESTS=OFF -DKOLV_BENCH=OFF -DKOLV_UNITY=ON ${KOLV_WERROR:+-DCMAKE_COMPILE_WARNING_AS_ERROR=ON} >/dev/null
fi

list="$build/fuzz/targets.txt"
names=()
while read -r name corpus dict; do
  [ -n "$name" ] || continue
  if [ -z "$only" ] || [ "$only" = "$name" ]; then names+=("$name"); fi
done <"$list"
if [ ${#names[@]} -eq 0 ]; then
  echo "fuzz: no target named '$only'; targets: $(cut -d' ' -f1 "$list" | tr '\n' ' ')" >&2
  exit 2
fi
cmake --build "$build" --target "${names[@]/#/fuzz_}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=()
while read -r name corpus dict; do
  [[ " ${names[*]} " == *" $name "* ]] || continue
  work="$build/corpus/$name"
  findings="$build/findings/$name"
  mkdir -p "$work" "$findings"
  args=(-timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/")
  if [ -n "$replay" ]; then
    args+=(-runs=0)
    inputs=("$corpus")
    echo "fuzz: $name replays its corpus"
  else
    args+=(-max_total_time="$seconds")
    [ -n "${dict:-}" ] && args+=(-dict="$dict")
    inputs=("$work" "$corpus")
    echo "fuzz: $name for ${seconds}s"
  fi
  if ! "$build/fuzz/fuzz_$name" "${args[@]}" "${inputs[@]}" >"$build/fuzz/$name.log" 2>&1; then
    failed+=("$name")
    echo "fuzz: $name found a problem; see $build/fuzz/$name.log and $findings/" >&2
    tail -n 30 "$build/fuzz/$name.log" >&2
  else
    grep -E '^(stat::number_of_executed_units|#[0-9]+ *DONE)' "$build/fuzz/$name.log" | tail -n 1 || true
  fi
done <"$list"

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: findings in: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: no findings"
