#!/usr/bin/env bash
# Installs whatever the build needs and this machine lacks. Runs apt-get update at most once,
# and only when something is missing. "--fuzz" adds clang and its libFuzzer runtime, "--screenshots"
# the X server, window manager and tools scripts/screenshots.sh drives the programs with, "--bench"
# the outside programs and libraries the benchmarks of bench/ measure the project's code against.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  tcl8.6-dev
  qt6-base-dev qt6-qpa-plugins fonts-liberation2
  flex bison
  libssl-dev
  xxd libxml2-utils cpp python3
  clang-format
)
for option in "$@"; do
  case "$option" in
    --fuzz) packages+=(clang libclang-rt-14-dev) ;;
    --screenshots) packages+=(xvfb openbox xdotool imagemagick x11-utils) ;;
    --bench) packages+=(sox libpugixml-dev) ;;
    *) echo "install-deps: unknown option $option" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"
