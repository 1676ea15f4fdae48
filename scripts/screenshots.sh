#!/usr/bin/env bash
# Takes the pictures of the running programs that the documentation shows: Kolvane with the sample
# document against the adapter simulator, an item's properties, the I2C log, and dov with the road's
# graph and its equaliser designer. The programs run on a private X server (Xvfb) under openbox;
# xdotool drives them, ImageMagick's import takes each window with its frame.
#
#   scripts/screenshots.sh [--build DIR] [--out DIR] [--display N] [--check]
#
# --build DIR   the build folder with bin/ (default: build, as scripts/run.sh makes it)
# --out DIR     where the pictures go (default: docs/pictures of this checkout)
# --display N   the first X display number tried for the private server (default 90)
# --check       afterwards, fail unless every picture is there and shows more than a few colours
#
# Everything runs in a fresh session folder (settings, profiles, runtime and cache folders, the
# simulator's socket), removed at the end with every process the script started. A window that
# does not appear within 30 seconds ends the script with an error naming it.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build
out=$top/docs/pictures
display=90
check=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --display) display=$2; shift 2 ;;
    --check) check=1; shift ;;
    -h | --help) sed -n '2,17p' "$0"; exit 0 ;;
    *) echo "screenshots.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

say() { echo "screenshots.sh: $*" >&2; }
fail() { say "$*"; exit 1; }

bin=$(cd "$build/bin" 2>/dev/null && pwd) || { say "no build in $build: build first: scripts/run.sh"; exit 2; }
build=$(dirname "$bin")
for f in Kolvane dov kolvusb.so bitreg.dal tevo.dal i2c_socket_sim dde_client kolv_tevo_dov.kolv PlotPlugins/multitraceview.so; do
  [ -e "$bin/$f" ] || { say "$bin/$f is missing: build first: scripts/run.sh"; exit 2; }
done
"$top/scripts/install-deps.sh" --screenshots
mkdir -p "$out"
out=$(cd "$out" && pwd)

names=(kolvane-document kolvane-properties kolvane-log dov-road dov-equaliser)

session=$(mktemp -d "${TMPDIR:-/tmp}/kolv-shots-XXXXXX")
mkdir -p "$session/windows" "$session/hkcu" "$session/hklm" "$session/run" "$session/config" \
  "$session/data" "$session/cache" "$session/raw" "$session/pictures"
chmod 700 "$session/run"
export KOLV_WINDOWS_DIR="$session/windows" KOLV_HKCU_DIR="$session/hkcu" KOLV_HKLM_DIR="$session/hklm"
export XDG_RUNTIME_DIR="$session/run" XDG_CONFIG_HOME="$session/config" XDG_DATA_HOME="$session/data"
export XDG_CACHE_HOME="$session/cache"
unset KOLV_KIT_BACKEND QT_QPA_PLATFORM KOLV_QUIT_AFTER_STARTUP KOLV_KIT_INPUT DOV_BOX_ANSWERS DOV_COMMAND_SCRIPT \
  KOLVDIRDOV WAYLAND_DISPLAY

# Every process started here, ended in reverse order; run-road.sh's dov is ended before it so that
# the road script stops its simulator and removes its session itself.
xvfb="" wm="" sim="" kolvane="" road=""
stop_pid() { # PID: SIGTERM, up to 10 s, then SIGKILL
  local pid=$1
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
road_dov() { [ -n "$road" ] && ps -o pid=,comm= --ppid "$road" | awk '$2 == "dov" { print $1 }'; }
cleanup() {
  local status=$?
  if [ -n "$road" ]; then
    stop_pid "$(road_dov || true)"
    stop_pid "$road"
  fi
  stop_pid "$kolvane"
  stop_pid "$sim"
  stop_pid "$wm"
  stop_pid "$xvfb"
  rm -rf "$session"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# ---- the X server and the window manager

while :; do
  if [ ! -e "/tmp/.X11-unix/X$display" ] && [ ! -e "/tmp/.X$display-lock" ]; then
    Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >"$session/xvfb.log" 2>&1 &
    xvfb=$!
    for _ in $(seq 100); do
      [ -S "/tmp/.X11-unix/X$display" ] && break
      kill -0 "$xvfb" 2>/dev/null || break
      sleep 0.05
    done
    if kill -0 "$xvfb" 2>/dev/null && [ -S "/tmp/.X11-unix/X$display" ]; then break; fi
    stop_pid "$xvfb"
    xvfb=""
  fi
  display=$((display + 1))
  [ "$display" -lt 200 ] || fail "no free X display number found"
done
export DISPLAY=":$display"
openbox >"$session/openbox.log" 2>&1 &
wm=$!
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' || fail "openbox did not start on $DISPLAY"
say "X display $DISPLAY"

# ---- helpers

# The visible window whose whole title matches the pattern, waited for up to 30 s while the
# process given is alive.
wait_window() { # PATTERN PID WHAT
  local pattern=$1 pid=$2 what=$3 id
  for _ in $(seq 150); do
    id=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n 1 || true)
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || fail "$what: the program ended before its window \"$pattern\" appeared"
    sleep 0.2
  done
  fail "$what: no window \"$pattern\" within 30 s"
}
wait_gone() { # WINDOW
  for _ in $(seq 150); do
    xdotool getwindowname "$1" >/dev/null 2>&1 || return 0
    xwininfo -id "$1" 2>/dev/null | grep -q 'IsViewable' || return 0
    sleep 0.2
  done
  fail "window $1 did not close within 30 s"
}
# The window with its frame, reduced to a palette of 256 colours; the pictures go to --out together
# once all are taken, so a run that fails leaves the ones there as they were.
capture() { # WINDOW NAME
  local window=$1 name=$2
  xdotool mousemove 1270 1010
  xdotool windowactivate --sync "$window" >/dev/null 2>&1 || xdotool windowraise "$window"
  sleep 0.7
  import -frame -window "$window" "$session/raw/$name.png"
  convert "$session/raw/$name.png" -strip +dither -colors 256 "PNG8:$session/pictures/$name.png"
  say "$name.png: $(identify -format '%wx%h' "$session/pictures/$name.png"), $(wc -c <"$session/pictures/$name.png") bytes"
}
tcl() { # a Tcl text for Kolvane's service, which must run
  local reply
  reply=$("$bin/dde_client" --timeout 5000 "$1" </dev/null) || fail "Kolvane's service did not answer: $1"
  [ "$reply" = "Ok." ] || fail "Kolvane answered \"$reply\" to: $1"
}

# ---- Kolvane with the sample document against the adapter simulator

printf '[I2CBusDriver32]\r\nI2C=%s\r\n' "$bin/kolvusb.so" >"$KOLV_WINDOWS_DIR/kolv.ini"
export KOLVUSB_SOCKET="$session/sim.sock"
"$bin/i2c_socket_sim" --socket "$KOLVUSB_SOCKET" >"$session/sim.log" 2>&1 &
sim=$!
for _ in $(seq 200); do
  [ -S "$KOLVUSB_SOCKET" ] && break
  kill -0 "$sim" 2>/dev/null || fail "the adapter simulator ended: $(cat "$session/sim.log")"
  sleep 0.05
done
[ -S "$KOLVUSB_SOCKET" ] || fail "the adapter simulator did not start"

"$bin/Kolvane" "$top/samples/simulator/registers.kolv" >"$session/kolvane.log" 2>&1 &
kolvane=$!
document=$(wait_window '^registers\.kolv - ' "$kolvane" Kolvane)
for _ in $(seq 150); do
  "$bin/dde_client" --timeout 1000 'set kolvVersion' >/dev/null 2>&1 && break
  kill -0 "$kolvane" 2>/dev/null || fail "Kolvane ended: $(cat "$session/kolvane.log")"
  sleep 0.2
done
xdotool windowmove "$document" 20 40
xdotool windowsize "$document" 480 270

# The log first, so that it shows the writes; beside the document.
xdotool windowactivate --sync "$document"
xdotool key alt+w
sleep 0.3
xdotool key l
log=$(wait_window '^I2C Log' "$kolvane" "Window > Log Window")
xdotool windowmove "$log" 540 40

# Auto read on, then the register swings through two waves for the plot.
item='tellObj watchItem Volume of document registers.kolv'
tcl 'tellObj document registers.kolv; set autoRead on; endTellObj'
awk 'BEGIN { for (i = 0; i <= 70; i++) printf "%d\n", 128 + 100 * sin(i * 6.2832 / 30) + 10 * sin(i) }' >"$session/wave"
while read -r v; do
  tcl "$item; set value $v; writeValue; endTellObj"
  sleep 0.2
done <"$session/wave"
sleep 0.5
capture "$document" kolvane-document

# The item's menu (the right button on its name, in the first row under the menu bar and the tool
# bar), "Properties...".
xdotool windowactivate --sync "$document"
xdotool mousemove --window "$document" 40 57 click 3
sleep 0.5
xdotool key Down Down Down Return
properties=$(wait_window '^Watch Item Properties$' "$kolvane" "the item's Properties...")
capture "$properties" kolvane-properties
xdotool key Escape
wait_gone "$properties"

# A few writes and reads with auto read off, so that the log's last lines show both.
tcl 'tellObj document registers.kolv; set autoRead off; endTellObj'
for v in 64 128 200; do tcl "$item; set value $v; writeValue; endTellObj"; done
tcl 'tellObj document registers.kolv; readAllWatchItems; endTellObj'
capture "$log" kolvane-log

stop_pid "$kolvane"
kolvane=""
stop_pid "$sim"
sim=""

# ---- dov on the road, with the graph of road.wini loaded

# The echo of the last line says that the load and its texts for Kolvane are done.
printf '57601 %s\nwait 500\n' "$top/testing/dov_project/road.wini" >"$session/dov-script.txt"
DOV_COMMAND_SCRIPT="$session/dov-script.txt" TMPDIR="$session" \
  "$top/scripts/run-road.sh" --build "$build" >"$session/road.log" 2>&1 &
road=$!
dov=$(wait_window '^road - dov' "$road" dov)
for _ in $(seq 150); do
  grep -q '^dov script: wait 500' "$session/road.log" && break
  kill -0 "$road" 2>/dev/null || fail "dov ended: $(tail -n 20 "$session/road.log")"
  sleep 0.2
done
grep -q '^dov script: wait 500' "$session/road.log" || fail "dov did not load road.wini within 30 s"
xdotool windowmove "$dov" 20 40
xdotool windowsize "$dov" 660 360
capture "$dov" dov-road

# A press on PEQ's label opens the equaliser's designer: road.wini places the box at 360,72 on the
# canvas, whose origin lies 1,51 into the window at 100% zoom; the label is the box's top line.
xdotool windowactivate --sync "$dov"
xdotool mousemove --window "$dov" 403 136 click 1
designer=$(wait_window '^PEQ Designer Instance [0-9]' "$road" "a press on PEQ's label")
xdotool windowmove "$designer" 40 60
sleep 1
capture "$designer" dov-equaliser
for name in "${names[@]}"; do cp "$session/pictures/$name.png" "$out/$name.png"; done

if [ "$check" = 1 ]; then
  for name in "${names[@]}"; do
    file=$out/$name.png
    [ -s "$file" ] || fail "$file is missing"
    colours=$(identify -format '%k' "$file")
    [ "$colours" -ge 8 ] || fail "$file has only $colours colours: an empty window?"
  done
  say "check: ${#names[@]} pictures in $out"
fi
say "done in ${SECONDS} s"
