#!/usr/bin/env bash
# Installs what is missing, builds the release tree and starts Kolvane with any arguments given.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KOLV_RUN_BUILD:-"$top/build"}

"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build"

if [ -x "$build/bin/Kolvane" ]; then
  exec "$build/bin/Kolvane" "$@"
fi
echo "Built into $build/bin:"
ls -1 "$build/bin"
echo "Kolvane itself is not built yet."
