#!/usr/bin/env bash
# Sets up, builds and runs Internet Vimble on Debian 12.
#   ./vimble.sh run    install what is missing, build, start the program
#   ./vimble.sh test   install what is missing, build, run the whole test suite
#   ./vimble.sh bench  install what is missing, build, run the benchmarks
#   ./vimble.sh sanitize  the test suite under AddressSanitizer and UBSan (build-sanitize/)
#   ./vimble.sh fuzz [SECONDS]  run each libFuzzer target SECONDS (default 10) (build-fuzz/)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${VIMBLE_BUILD_DIR:-$here/build}"
packages=(cmake make g++ qt6-base-dev libgl-dev libgtest-dev fonts-liberation)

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
    packages+=(strace)  # the probe benchmark counts system calls with it
    install_missing
    build_all OFF
    for b in "$build"/bench/bench_*; do
      [ -x "$b" ] || continue
      echo "== $(basename "$b")"
      QT_QPA_PLATFORM=offscreen "$b"
    done
    ;;
  sanitize)
    install_missing
    build="${VIMBLE_SANITIZE_BUILD_DIR:-$here/build-sanitize}"
    if [ ! -f "$build/CMakeCache.txt" ]; then
      cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIMBLE_SANITIZE=ON
    fi
    build_all ON
    cd "$build"
    # Any report fails the test that caused it.
    export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    ctest --output-on-failure -j "$(nproc)"
    ;;
  fuzz)
    seconds="${2:-10}"
    packages+=(clang libclang-rt-14-dev)
    install_missing
    build="${VIMBLE_FUZZ_BUILD_DIR:-$here/build-fuzz}"
    if [ ! -f "$build/CMakeCache.txt" ]; then
      cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
        -DVIMBLE_FUZZ=ON -DBUILD_TESTING=OFF
    fi
    targets=(profile number sites response)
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
    echo "usage: $0 run|test|bench|sanitize|fuzz [SECONDS]" >&2
    exit 2
    ;;
esac
