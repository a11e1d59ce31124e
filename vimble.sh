#!/usr/bin/env bash
# Sets up, builds and runs Internet Vimble on Debian 12.
#   ./vimble.sh run    install what is missing, build, start the program
#   ./vimble.sh test   install what is missing, build, run the whole test suite
#   ./vimble.sh bench  install what is missing, build, run the benchmarks
#   ./vimble.sh package  build a release in build-package/, write a .deb, check it
#                        (contents, lintian, hardening-check), print its path
#   ./vimble.sh sanitize  the test suite under AddressSanitizer and UBSan (build-sanitize/)
#   ./vimble.sh fuzz [SECONDS]  run each libFuzzer target SECONDS (default 10) (build-fuzz/)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${VIMBLE_BUILD_DIR:-$here/build}"
packages=(cmake make g++ qt6-base-dev libgl-dev libgtest-dev fonts-liberation)
# The desktop-entry and metadata checkers (tests), and dpkg-shlibdeps (package).
packages+=(desktop-file-utils appstream dpkg-dev)
# The check of the user service (systemd-analyze verify) and its manual page lookup.
packages+=(systemd man-db)
# The test that redraws the pictures and icons and compares them with the committed files.
packages+=(python3)
# The tray: the X11 tray query, and the test desktop (X server, session bus, window states).
packages+=(libxcb1-dev xvfb dbus-daemon x11-utils)
# The window read as a screen reader reads it: the accessibility bus, its
# Python client, and X keys typed into the window.
packages+=(at-spi2-core python3-pyatspi xdotool)
# The Wayland tests: a compositor (drawn into the X server, clicked with
# xdotool), its X11 server, and the toolkit's Wayland platform.
packages+=(weston xwayland qt6-wayland)
# https pings (OpenSSL, and its command for the tests' certificates) and the
# history file (Qt SQL's SQLite driver, and the sqlite3 shell for the tests).
packages+=(libssl-dev openssl libqt6sql6-sqlite sqlite3 libsqlite3-dev)

# Installs what is missing of "${packages[@]}"; arguments go to apt-get install.
install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "These packages are missing: ${missing[*]}" >&2
    echo "Install them as root with:" >&2
    echo "  apt-get update && apt-get install -y $* ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if ! apt-get install -y -q "$@" "${missing[@]}"; then
    # The package lists may be stale or absent on a fresh machine.
    apt-get update -q
    apt-get install -y -q "$@" "${missing[@]}"
  fi
}

# Every command builds in the one folder with the same compile flags, so
# switching between run, test and bench recompiles nothing that is already
# built. Warnings are always errors here: on the supported compiler the code
# builds without any, and a flag that changed between commands would rebuild
# everything. With target names, only those are built (and what they need).
build_all() {
  if ! grep -qs '^VIMBLE_WERROR:BOOL=ON$' "$build/CMakeCache.txt"; then
    cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIMBLE_WERROR=ON
  fi
  local targets=()
  [ $# -eq 0 ] || targets=(--target "$@")
  cmake --build "$build" -j "$(nproc)" "${targets[@]}"
}

# The package must hold every installed file, and its dependencies (found by
# dpkg-shlibdeps) must name the Qt libraries the program links, and the SQLite
# driver it loads as a plugin.
check_package() {
  local deb="$1" contents depends f lib
  contents="$(dpkg-deb -c "$deb")"
  for f in ./usr/bin/vimble ./usr/share/vimble/VIMBLE.HLP \
           ./usr/share/applications/org.internetvimble.Vimble.desktop \
           ./usr/share/metainfo/org.internetvimble.Vimble.metainfo.xml \
           ./usr/share/icons/hicolor/16x16/apps/org.internetvimble.Vimble.png \
           ./usr/share/icons/hicolor/256x256/apps/org.internetvimble.Vimble.png \
           ./usr/share/man/man1/vimble.1.gz ./usr/share/doc/internet-vimble/copyright \
           ./usr/share/doc/internet-vimble/changelog.gz \
           ./usr/share/lintian/overrides/internet-vimble \
           ./usr/lib/systemd/user/vimble-headless.service; do
    grep -q " $f\$" <<<"$contents" || { echo "The package lacks $f" >&2; exit 1; }
  done
  depends="$(dpkg-deb -f "$deb" Depends)"
  for lib in libqt6core6 libqt6gui6 libqt6widgets6 libqt6sql6-sqlite libssl3; do
    grep -q "$lib" <<<"$depends" || { echo "The package does not depend on $lib: $depends" >&2; exit 1; }
  done
  # The copyright file refers to /usr/share/common-licenses; no copy beside it.
  if grep -q " ./usr/share/doc/internet-vimble/LICENSE\$" <<<"$contents"; then
    echo "The package holds a LICENSE beside its copyright file" >&2
    exit 1
  fi
}

# The package as Debian's own checkers see it: lintian with every tag it
# knows, down to the pedantic and experimental ones (any tag at all fails),
# and hardening-check on the program. Its control-flow protection line is
# left out: on Debian 12 it fails for every program, Debian's own included,
# as the system's start-up files are built without CET notes. An override
# must say why on a comment line of its own right above it; lintian does not
# check that, so this does.
# (A subshell, so that its temporary folder goes whichever way it ends.)
check_debian_tools() (
  local deb="$1" tmp overrides out line previous=""
  tmp="$(mktemp -d)"
  # shellcheck disable=SC2064  # the folder is known now
  trap "rm -rf '$tmp'" EXIT
  dpkg-deb -x "$deb" "$tmp"
  overrides="$tmp/usr/share/lintian/overrides/internet-vimble"
  while IFS= read -r line; do
    if [ -n "$line" ] && [ "${line:0:1}" != "#" ] && [ "${previous:0:1}" != "#" ]; then
      echo "This lintian override has no comment line above it saying why:" >&2
      echo "  $line" >&2
      exit 1
    fi
    previous="$line"
  done <"$overrides"
  if ! out="$(lintian -I -E --pedantic --fail-on error,warning,info,pedantic "$deb" 2>&1)"; then
    echo "lintian finds fault with $deb:" >&2
    echo "$out" >&2
    exit 1
  fi
  if ! out="$(hardening-check --nocfprotection "$tmp/usr/bin/vimble" 2>&1)"; then
    echo "hardening-check finds fault with the packaged program:" >&2
    echo "$out" >&2
    exit 1
  fi
)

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
    # The headless run through a real proxy (tinyproxy, started by the test).
    packages+=(tinyproxy)
    install_missing
    build_all
    cd "$build"
    ctest --output-on-failure -j "$(nproc)"
    ;;
  bench)
    # The wake-up benchmark runs the program on a virtual display with a tray.
    packages+=(xvfb tint2 x11-utils xdotool)
    packages+=(strace)  # the probe benchmark counts system calls with it
    # The memory benchmark runs the program on X11 (Xvfb) and natively on
    # Wayland: a compositor with a headless backend, the toolkit's Wayland platform.
    packages+=(weston qt6-wayland)
    install_missing
    benches=()
    for src in "$here"/bench/*_bench.cpp; do benches+=("bench_$(basename "$src" .cpp)"); done
    # The wake-up and memory benchmarks start the program itself.
    build_all "${benches[@]}" vimble
    # The programs just built (a glob would also find the build's own
    # bench_*_autogen folders, which are no programs). A benchmark that fails
    # does not keep the others from running; the command fails at the end.
    failed=()
    for name in "${benches[@]}"; do
      echo "== $name"
      QT_QPA_PLATFORM=offscreen "$build/bench/$name" || failed+=("$name")
    done
    if [ ${#failed[@]} -gt 0 ]; then
      echo "These benchmarks failed: ${failed[*]}" >&2
      exit 1
    fi
    ;;
  package)
    # Everything but the package's path goes to stderr: deb="$(./vimble.sh package)".
    packages+=(file)  # CPack reads each file's kind with it to find the shared libraries
    install_missing >&2
    # The package's checkers (lintian, hardening-check), without the mail,
    # upload and signing tools they merely recommend.
    packages=(lintian devscripts)
    install_missing --no-install-recommends >&2
    # A build folder of its own, so the everyday build keeps its settings.
    pkgbuild="${VIMBLE_PACKAGE_DIR:-$here/build-package}"
    cmake -S "$here" -B "$pkgbuild" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
      -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
    cmake --build "$pkgbuild" -j "$(nproc)" --target vimble >&2
    rm -f "$pkgbuild"/*.deb
    (cd "$pkgbuild" && cpack -G DEB >/dev/null)
    deb="$(ls "$pkgbuild"/*.deb)"
    check_package "$deb"
    check_debian_tools "$deb"
    echo "$deb"
    ;;
  sanitize)
    install_missing
    build="${VIMBLE_SANITIZE_BUILD_DIR:-$here/build-sanitize}"
    if [ ! -f "$build/CMakeCache.txt" ]; then
      cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIMBLE_WERROR=ON -DVIMBLE_SANITIZE=ON
    fi
    build_all
    cd "$build"
    # Any report fails the test that caused it.
    # Not strict_string_checks: it flags a bounded strndup of an unterminated
    # buffer as an overflow, which the X keyboard library does legitimately
    # whenever a test program connects to an X server.
    export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    ctest --output-on-failure -j "$(nproc)"
    ;;
  fuzz)
    seconds="${2:-10}"
    packages+=(clang libclang-rt-14-dev)
    install_missing
    build="${VIMBLE_FUZZ_BUILD_DIR:-$here/build-fuzz}"
    # Configured every time: a target added since the folder was made must be
    # known before it is asked for by name.
    cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DVIMBLE_FUZZ=ON -DBUILD_TESTING=OFF
    targets=(profile number sites response proxy framing site_url)
    cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"
    failed=()
    for t in "${targets[@]}"; do
      echo "== fuzz_$t: $seconds s"
      # New inputs go to the build folder's corpus; the stored ones are seeds.
      mkdir -p "$build/corpus/$t" "$build/crashes/$t"
      if ! QT_QPA_PLATFORM=offscreen "$build/fuzz/fuzz_$t" -max_total_time="$seconds" \
          -timeout=20 -print_final_stats=1 -artifact_prefix="$build/crashes/$t/" \
          "$build/corpus/$t" "$here/fuzz/corpus/$t" 2>"$build/fuzz_$t.log"; then
        failed+=("$t")
      fi
      grep -E "^#[0-9]+ +DONE|stat::number_of_executed_units|^==[0-9]+==ERROR|fuzz property failed" \
        "$build/fuzz_$t.log" || true
    done
    if [ ${#failed[@]} -gt 0 ]; then
      echo "Faults found by: ${failed[*]}. Their inputs are in $build/crashes/<target>/;" >&2
      echo "copy each into fuzz/crashes/<target>/ so the test suite replays it." >&2
      exit 1
    fi
    ;;
  *)
    echo "usage: $0 run|test|bench|package|sanitize|fuzz [SECONDS]" >&2
    exit 2
    ;;
esac
