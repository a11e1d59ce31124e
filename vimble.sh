#!/usr/bin/env bash
# Sets up, builds and runs Internet Vimble on Debian 12.
#   ./vimble.sh run    install what is missing, build, start the program
#   ./vimble.sh test   install what is missing, build, run the whole test suite
#   ./vimble.sh bench  install what is missing, build, run the benchmarks
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${VIMBLE_BUILD_DIR:-$here/build}"
packages=(cmake make g++ qt6-base-dev libgl-dev libgtest-dev fonts-liberation)
# The tray: the X11 tray query, and the test desktop (X server, session bus, window states).
packages+=(libxcb1-dev xvfb dbus-daemon x11-utils)

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "These packages are missing: ${missing[*]}" >&2
    echo "Install them as root with:" >&2
    echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if ! apt-get install -y -q "${missing[@]}"; then
    # The package lists may be stale or absent on a fresh machine.
    apt-get update -q
    apt-get install -y -q "${missing[@]}"
  fi
}

build_all() {
  local werror="$1"
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIMBLE_WERROR="$werror"
  else
    cmake -S "$here" -B "$build" -DVIMBLE_WERROR="$werror" >/dev/null
  fi
  cmake --build "$build" -j "$(nproc)"
}

cmd="${1:-}"
case "$cmd" in
  run)
    install_missing
    build_all OFF
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
      echo "Internet Vimble is a desktop program and needs a display, but none is set." >&2
      echo "Start it from a desktop session, or give it a virtual one, for example:" >&2
      echo "  apt-get install -y xvfb && Xvfb :99 & DISPLAY=:99 ./vimble.sh run" >&2
      exit 1
    fi
    exec "$build/vimble"
    ;;
  test)
    install_missing
    build_all ON
    cd "$build"
    ctest --output-on-failure -j "$(nproc)"
    ;;
  bench)
    install_missing
    build_all OFF
    for b in "$build"/bench/bench_*; do
      [ -x "$b" ] || continue
      echo "== $(basename "$b")"
      QT_QPA_PLATFORM=offscreen "$b"
    done
    ;;
  *)
    echo "usage: $0 run|test|bench" >&2
    exit 2
    ;;
esac
