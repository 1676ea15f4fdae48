#!/usr/bin/env bash
# Starts Kolvane with any arguments given. First it checks that Kolvane can show its windows (a
# display, or the headless or off-screen settings), then installs what is missing and builds what
# running needs: the programs, data libraries, interface library, plot plug-ins, tools and
# simulators, without tests, fuzzers or benchmarks.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KOLV_RUN_BUILD:-"$top/build"}

# Why Kolvane could not show its windows here; nothing when it can.
display_problem() {
  [ "${KOLV_KIT_BACKEND:-}" = headless ] && return 0
  local platform=${QT_QPA_PLATFORM:-}
  platform=${platform%%;*}
  platform=${platform%%:*}
  case "$platform" in
    offscreen | minimal | minimalegl | vnc | eglfs | linuxfb) return 0 ;;
  esac
  local runtime=${XDG_RUNTIME_DIR:-/run/user/$(id -u)}
  local wayland=${WAYLAND_DISPLAY:-}
  if [ -n "$wayland" ] && [ "${wayland#/}" = "$wayland" ]; then wayland=$runtime/$wayland; fi
  if [ "$platform" != xcb ] && [ -n "${WAYLAND_DISPLAY:-}" ] && [ -S "$wayland" ]; then return 0; fi
  if [ "${platform#wayland}" != "$platform" ]; then
    echo "QT_QPA_PLATFORM asks for Wayland, but no Wayland display answers"
    return 0
  fi
  if [ -z "${DISPLAY:-}" ]; then
    if [ "$platform" = xcb ]; then echo "QT_QPA_PLATFORM asks for X, but DISPLAY is not set"
    else echo "neither DISPLAY nor WAYLAND_DISPLAY is set"; fi
    return 0
  fi
  # A local X display answers on its socket (a file, or the same name in the abstract space).
  local host=${DISPLAY%%:*} number=${DISPLAY#*:}
  number=${number%%.*}
  if [ -z "$host" ] || [ "$host" = unix ]; then
    if [ ! -S "/tmp/.X11-unix/X$number" ] && ! grep -q "@/tmp/.X11-unix/X$number\$" /proc/net/unix 2>/dev/null; then
      echo "the X display \"$DISPLAY\" named by DISPLAY does not answer"
    fi
  fi
}

problem=$(display_problem)
if [ -n "$problem" ]; then
  cat >&2 <<EOF
Kolvane cannot show its windows: $problem.
Run it in a desktop session (or with DISPLAY naming a running X server), or without a display:
KOLV_KIT_BACKEND=headless (no windows at all) or QT_QPA_PLATFORM=offscreen (windows drawn off-screen).
Nothing was built.
EOF
  exit 1
fi

"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOLV_UNITY=ON \
  -DKOLV_TESTS=OFF -DKOLV_BENCH=OFF -DKOLV_FUZZ=OFF >/dev/null
cmake --build "$build"
exec "$build/bin/Kolvane" "$@"
