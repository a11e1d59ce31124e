#!/usr/bin/env bash
# Sets up, builds and runs Internet Vimble on Debian 12.
#   ./vimble.sh run    install what is missing, build, start the program
#   ./vimble.sh test   install what is missing, build, run the whole test suite
#   ./vimble.sh bench  install what is missing, build, run the benchmarks
#   ./vimble.sh package  build a release in build-package/, write a .deb, check it, print its path
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${VIMBLE_BUILD_DIR:-$here/build}"
packages=(cmake make g++ qt6-base-dev libgl-dev libgtest-dev fonts-liberation)
# The desktop-entry and metadata checkers (tests), and dpkg-shlibdeps (package).
packages+=(desktop-file-utils appstream dpkg-dev)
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

# Every command builds in the one folder with the same compile flags, so
# switching between run, test and bench recompiles nothing that is already
# built. Warnings are always errors here: on the supported compiler the code
# builds without any, and a flag that changed between commands would rebuild
# everything. With target names, only those are built (and what they need).
build_all() {
  # Older callers passed the warnings switch; the flags no longer vary.
  case "${1:-}" in ON|OFF) shift ;; esac
  if ! grep -qs '^VIMBLE_WERROR:BOOL=ON$' "$build/CMakeCache.txt"; then
    cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIMBLE_WERROR=ON
  fi
  local targets=()
  [ $# -eq 0 ] || targets=(--target "$@")
  cmake --build "$build" -j "$(nproc)" "${targets[@]}"
}

# The package must hold every installed file, and its dependencies (found by
# dpkg-shlibdeps) must name the Qt libraries the program links.
check_package() {
  local deb="$1" contents depends f lib
  contents="$(dpkg-deb -c "$deb")"
  for f in ./usr/bin/vimble ./usr/share/vimble/VIMBLE.HLP \
           ./usr/share/applications/org.internetvimble.Vimble.desktop \
           ./usr/share/metainfo/org.internetvimble.Vimble.metainfo.xml \
           ./usr/share/icons/hicolor/16x16/apps/org.internetvimble.Vimble.png \
           ./usr/share/icons/hicolor/256x256/apps/org.internetvimble.Vimble.png \
           ./usr/share/man/man1/vimble.1 ./usr/share/doc/internet-vimble/copyright; do
    grep -q " $f\$" <<<"$contents" || { echo "The package lacks $f" >&2; exit 1; }
  done
  depends="$(dpkg-deb -f "$deb" Depends)"
  for lib in libqt6core6 libqt6gui6 libqt6widgets6; do
    grep -q "$lib" <<<"$depends" || { echo "The package does not depend on $lib: $depends" >&2; exit 1; }
  done
}

cmd="${1:-}"
case "$cmd" in
  run)
    install_missing
    # Only the program; its help file is copied beside it when configuring.
    build_all vimble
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
    build_all
    cd "$build"
    ctest --output-on-failure -j "$(nproc)"
    ;;
  bench)
    # The wake-up benchmark runs the program on a virtual display with a tray.
    packages+=(xvfb tint2 x11-utils xdotool)
    install_missing
    benches=()
    for src in "$here"/bench/*.cpp; do benches+=("bench_$(basename "$src" .cpp)"); done
    build_all "${benches[@]}"
    # The programs just built (a glob would also find the build's own
    # bench_*_autogen folders, which are no programs).
    for name in "${benches[@]}"; do
      echo "== $name"
      QT_QPA_PLATFORM=offscreen "$build/bench/$name"
    done
    ;;
  package)
    # Everything but the package's path goes to stderr: deb="$(./vimble.sh package)".
    install_missing >&2
    # A build folder of its own, so the everyday build keeps its settings.
    pkgbuild="${VIMBLE_PACKAGE_DIR:-$here/build-package}"
    cmake -S "$here" -B "$pkgbuild" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
      -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
    cmake --build "$pkgbuild" -j "$(nproc)" --target vimble >&2
    rm -f "$pkgbuild"/*.deb
    (cd "$pkgbuild" && cpack -G DEB >/dev/null)
    deb="$(ls "$pkgbuild"/*.deb)"
    check_package "$deb"
    echo "$deb"
    ;;
  *)
    echo "usage: $0 run|test|bench|package" >&2
    exit 2
    ;;
esac
