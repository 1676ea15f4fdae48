#!/bin/sh
# Runs the main road by hand: a simulated TEVO processor behind the adapter simulator, then dov
# with the sample project; dov starts Kolvane with its link document, and both reach the
# processor through kolvusb.so.
#
#   scripts/run-road.sh [--build DIR] [--headless] [--keep] [--instance M.I:IN:OUT]... [-- dov arguments...]
#
# --build DIR  the build folder (default: build, else build-test, beside this script's folder)
# --headless   no display: dov off-screen, Kolvane with the headless kit (use with
#              DOV_COMMAND_SCRIPT to drive dov; see testing/road for the automated run)
# --keep       keep the session folder (settings, dov's debug log, the simulator's transfer log)
# --instance   an instance the processor runs from the start, as an earlier session left it
#              (repeatable; e.g. 0x0106.1:2:2 is Tone.1): dov builds its graph from them
#
# Everything the session needs lives in a fresh session folder: the settings store and the
# profiles "i2cdll.ini" (read by dov and kolvusb) and "kolv.ini" (read by Kolvane) naming
# kolvusb.so as the interface library, the simulator's socket and its transfer log. Your own
# settings are not touched. The download converters of dov's Tools menu link with the sample's
# own secrets (testing/dov_project/tools/firmware/secrets), unless WOKT32_SECRETS names a file.
# When dov ends, the Kolvane it started ends with it and the simulator is stopped.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
build=""
headless=0
keep=0
running=""
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build=$2; shift 2 ;;
        --headless) headless=1; shift ;;
        --keep) keep=1; shift ;;
        --instance)
            case "${2:-}" in
                "" | *[!0-9a-fA-FxX.:]*) echo "run-road.sh: --instance wants MODULE.INSTANCE[:IN:OUT]" >&2; exit 2 ;;
            esac
            running="$running --instance $2"; shift 2 ;;
        --) shift; break ;;
        -h|--help) sed -n '2,21p' "$0"; exit 0 ;;
        *) echo "run-road.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done
if [ -z "$build" ]; then
    if [ -x "$here/build/bin/dov" ]; then build=$here/build; else build=$here/build-test; fi
fi
bin=$(cd "$build/bin" 2>/dev/null && pwd) || { echo "run-road.sh: no build in $build" >&2; exit 2; }
for f in dov Kolvane kolvusb.so i2c_socket_sim kolv_tevo_dov.kolv; do
    [ -e "$bin/$f" ] || { echo "run-road.sh: $bin/$f is missing: build first" >&2; exit 2; }
done
project=$here/testing/dov_project

session=$(mktemp -d "${TMPDIR:-/tmp}/dov-road-XXXXXX")
mkdir -p "$session/windows" "$session/hkcu" "$session/hklm" "$session/run" "$session/config" "$session/data"
chmod 700 "$session/run"
export KOLV_WINDOWS_DIR="$session/windows" KOLV_HKCU_DIR="$session/hkcu" KOLV_HKLM_DIR="$session/hklm"
export XDG_RUNTIME_DIR="$session/run" XDG_CONFIG_HOME="$session/config" XDG_DATA_HOME="$session/data"
# One interface library for both programs; Kolvane's items that say "Default" use it too.
printf '[I2CBusDriver32]\r\nI2C=%s\r\n' "$bin/kolvusb.so" >"$session/windows/i2cdll.ini"
printf '[I2CBusDriver32]\r\nI2C=%s\r\nI2CDEFAULTINTERFACE=Interface DLL\r\n' "$bin/kolvusb.so" >"$session/windows/kolv.ini"
export KOLVUSB_SOCKET="$session/tevo.sock"
# wokt32lnk reads its secrets at run time; the session's own settings folder holds none.
export WOKT32_SECRETS="${WOKT32_SECRETS:-$project/tools/firmware/secrets}"
# dov starts the Kolvane beside it in bin/ (its own folder, the default): no KOLVDIRDOV, which
# dov would warn about on every run.
unset KOLVDIRDOV
if [ "$headless" = 1 ]; then
    export QT_QPA_PLATFORM=offscreen KOLV_KIT_BACKEND=headless
fi

# The processor: the project's four modules in its flash and creatable, each with the input and
# output counts of its document (a graph read back from the processor keeps its ports and wires).
"$bin/i2c_socket_sim" --device tevo --socket "$KOLVUSB_SOCKET" --modules 0x103:0:2,0x104:2:0,0x106:2:2,0x212:2:2 \
    --flash-modules 0x103=LineIn,0x106=Tone,0x212=PEQ,0x104=LineOut --log "$session/transfers.log" $running &
sim=$!
stop() {
    kill "$sim" 2>/dev/null || true
    wait "$sim" 2>/dev/null || true
    if [ "$keep" = 1 ]; then echo "run-road.sh: session kept in $session" >&2; else rm -rf "$session"; fi
}
trap stop EXIT
trap 'exit 130' INT TERM
i=0
while [ ! -S "$KOLVUSB_SOCKET" ]; do
    i=$((i + 1))
    [ $i -le 200 ] || { echo "run-road.sh: the simulator did not start" >&2; exit 1; }
    kill -0 "$sim" 2>/dev/null || { echo "run-road.sh: the simulator ended" >&2; exit 1; }
    sleep 0.05
done

echo "run-road.sh: simulator on $KOLVUSB_SOCKET; load $project/road.wini in dov (File > Load Settings)" >&2
# From the project folder: dov finds "tools/TEVO_flash_download_USB.kolv" there.
cd "$project"
status=0
"$bin/dov" -device tevo -projectName road -projectDir "$project/modules" "$@" road.prj || status=$?
exit $status
