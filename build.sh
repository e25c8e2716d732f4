#!/usr/bin/env bash
# Set-up, build and checks of Vessaro. Run from the repository's root as root
# on Debian 12 (or as a user who already has the packages of `deps`).
#
#   ./build.sh demo     install what is missing, build, run the capture demo
#   ./build.sh test     install what is missing, build and run every test
#                       (plain, then AddressSanitizer+UBSan, then ThreadSanitizer)
#   ./build.sh deps     only install the Debian packages
#   ./build.sh build    only build (build/)
#   ./build.sh bench    build and run every benchmark
set -euo pipefail
cd "$(dirname "$0")"

JOBS=$(nproc)
PACKAGES=(g++ make cmake pkg-config
  libopencv-core-dev libopencv-imgproc-dev libopencv-imgcodecs-dev
  libpugixml-dev libsimpleini-dev libcli11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-dev)

deps() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "== installing: ${missing[*]}"
    if [[ $(id -u) -ne 0 ]]; then
      echo "Missing packages: ${missing[*]}; run as root or install them first." >&2
      exit 1
    fi
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

# configure_build DIR [cmake options...]
configure_build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

run_tests() {
  local dir=$1; shift
  ctest --test-dir "$dir" --output-on-failure -j "$JOBS" "$@"
}

case "${1:-}" in
  deps) deps ;;
  build) deps; configure_build build ;;
  test)
    deps
    echo "== plain build"
    configure_build build
    run_tests build
    echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
    configure_build build-asan -DVESSARO_SANITIZE=address -DVESSARO_BUILD_BENCHMARKS=OFF
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_tests build-asan -LE install
    echo "== ThreadSanitizer"
    configure_build build-tsan -DVESSARO_SANITIZE=thread -DVESSARO_BUILD_BENCHMARKS=OFF
    TSAN_OPTIONS=halt_on_error=1 run_tests build-tsan -LE install
    ;;
  demo)
    deps
    configure_build build
    # The build put CardSetting.ini (four cameras) beside the demo, unless one
    # was there already; the demo prints where it is and what is in force.
    echo "== vessaro1-grab: 3 seconds on four simulated cameras"
    build/tools/grab/vessaro1-grab --cards 4 --seconds 3 --every 25 --out build/demo-pictures
    echo "== the stitched pictures are in $(pwd)/build/demo-pictures"
    ;;
  bench)
    deps
    configure_build build
    for b in build/bench/*/vessaro-bench-*; do [[ -x $b ]] && "$b"; done
    ;;
  *)
    sed -n '2,13p' "$0"
    exit 2
    ;;
esac
