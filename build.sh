#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Set-up, build and checks of Vessaro. Run from the repository's root as root
# on Debian 12 (or as a user who already has the packages of `deps`).
#
#   ./build.sh demo     install what the libraries and tools need, build them
#                       (no tests or benchmarks), run the capture demo
#   ./build.sh test     install what is missing, build and run every test
#                       (plain, then the Debian packages of that build, installed
#                       into a clean root, then AddressSanitizer+UBSan, then
#                       ThreadSanitizer), then run each fuzz target for 60 s
#   ./build.sh fuzz [SECONDS]  build the libFuzzer targets (clang, ASan+UBSan)
#                       and run each for SECONDS (60); see fuzz/README.md
#   ./build.sh vivid    install what is missing, build, run the tests in the
#                       vivid guest and put the stitched picture of its four
#                       cameras into docs/vivid-four-cameras.png
#   ./build.sh deb      build the Debian packages into build-deb/ and check them
#                       with lintian (docs/installing.md)
#   ./build.sh deps     only install the Debian packages (and the guest's kernel)
#   ./build.sh build    only build (build/)
#   ./build.sh bench    build and run every benchmark
set -euo pipefail
cd "$(dirname "$0")"

JOBS=$(nproc)
# What building the libraries and tools needs (all `demo` installs)...
DEMO_PACKAGES=(g++ make cmake pkg-config
  libopencv-core-dev libopencv-imgproc-dev libopencv-imgcodecs-dev
  libpugixml-dev libsimpleini-dev libcli11-dev libhwy-dev
  libv4l-dev linux-libc-dev help2man
  libsoup-3.0-dev libjson-glib-dev libturbojpeg0-dev)
# ...and what the tests, benchmarks, fuzzers and the vivid guest add.
PACKAGES=("${DEMO_PACKAGES[@]}"
  libgtest-dev libgmock-dev libbenchmark-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstrtspserver-1.0-dev
  libgnutls28-dev libcrypt-dev glib-networking openssl apache2-utils ffmpeg
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-base-apps gstreamer1.0-plugins-good
  gstreamer1.0-plugins-ugly libopencv-videoio-dev
  pybind11-dev python3-dev python3-numpy python3-pytest python3-opencv python3-mypy
  man-db groff-base
  clang libclang-rt-dev
  curl chromium chromium-driver python3-selenium python3-yaml prometheus systemd
  qemu-system-x86 busybox-static kmod cpio xz-utils
  build-essential debhelper dh-python dpkg-dev fakeroot lintian debootstrap)
# The tests, benchmarks and Python modules are built unless `demo` turns them
# off; every other command turns them on again, since CMake keeps the last
# choice in build/.
ALL_TARGETS=(-DVESSARO_BUILD_TESTS=ON -DVESSARO_BUILD_BENCHMARKS=ON -DVESSARO_BUILD_PYTHON=ON)

# Debian's kernel for the vivid guest (tests/vivid/README.md): downloaded once,
# unpacked into this folder, never installed.
GUEST_KERNEL_CACHE=build-kernel

# deps [demo]: the packages (only the demo's with `demo`), then the guest's
# kernel (not for the demo).
deps() {
  local missing=() wanted=("${PACKAGES[@]}")
  [[ ${1:-} == demo ]] && wanted=("${DEMO_PACKAGES[@]}")
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "== installing: ${missing[*]}"
    if [[ $(id -u) -ne 0 ]]; then
      echo "Missing packages: ${missing[*]}; run as root or install them first." >&2
      exit 1
    fi
    apt-get update -qq
    # Masked for the install's duration, so that its postinst cannot start it.
    if [[ -d /run/systemd/system ]]; then systemctl mask --runtime --quiet "${SERVICES_KEPT_OFF[@]}"; fi
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
  services_off
  [[ ${1:-} == demo ]] || guest_kernel
}

# The services that packages of the tests bring and would start at install on
# every interface (prometheus on *:9090): the tests run their own servers on
# loopback, so these stay stopped and disabled. `systemctl disable` works
# without a running systemd too (it removes the links), and the package's
# upgrades keep a service so disabled (its postinst enables it only when it
# was enabled); where systemd runs, the runtime mask of the install is lifted
# and a service started before this rule is stopped. Nothing happens without
# root or for a package not installed.
SERVICES_KEPT_OFF=(prometheus.service)
services_off() {
  [[ $(id -u) -eq 0 ]] || return 0
  local unit
  for unit in "${SERVICES_KEPT_OFF[@]}"; do
    dpkg-query -W -f='${Status}' "${unit%.service}" 2>/dev/null | grep -q "install ok installed" ||
      continue
    systemctl disable --quiet "$unit" 2>/dev/null || true
    if [[ -d /run/systemd/system ]]; then
      systemctl unmask --runtime --quiet "$unit" || true
      systemctl stop "$unit" 2>/dev/null || true
    fi
  done
}

# guest_kernel: the versioned package behind linux-image-amd64, fetched with
# apt-get download and unpacked into $GUEST_KERNEL_CACHE/<version>/ with
# modules.dep made by depmod (the package ships none). The version in use is
# written to $GUEST_KERNEL_CACHE/version; a version already there is reused.
guest_kernel() {
  local package version root deb
  package=$(apt-cache depends linux-image-amd64 2>/dev/null |
    sed -n 's/^ *Depends: \(linux-image-[0-9].*-amd64\)$/\1/p' | head -n1)
  if [[ -z $package ]]; then
    echo "Cannot resolve the kernel package behind linux-image-amd64 (apt-cache depends)." >&2
    exit 1
  fi
  version=${package#linux-image-}
  root=$GUEST_KERNEL_CACHE/$version
  if [[ ! -f $root/boot/vmlinuz-$version || ! -f $root/lib/modules/$version/modules.dep ]]; then
    echo "== fetching the guest kernel: $package (about 71 MB, unpacked about 400 MB)"
    rm -rf "$root" "$root.partial" "$GUEST_KERNEL_CACHE/download"
    mkdir -p "$GUEST_KERNEL_CACHE/download"
    # As root, apt's sandbox user could not write into this folder.
    local asRoot=()
    [[ $(id -u) -ne 0 ]] || asRoot=(-o APT::Sandbox::User=root)
    if ! (cd "$GUEST_KERNEL_CACHE/download" && apt-get download -qq "${asRoot[@]}" "$package"); then
      # Stale package lists name a file the mirror no longer has.
      [[ $(id -u) -eq 0 ]] && apt-get update -qq || exit 1
      (cd "$GUEST_KERNEL_CACHE/download" && apt-get download -qq "${asRoot[@]}" "$package")
    fi
    deb=$(ls "$GUEST_KERNEL_CACHE"/download/*.deb)
    dpkg-deb -x "$deb" "$root.partial"
    PATH=$PATH:/usr/sbin:/sbin depmod -b "$root.partial" "$version"
    guest_vmlinux "$root.partial/boot/vmlinuz-$version" "$root.partial/boot/vmlinux-$version"
    mv "$root.partial" "$root"
    rm -rf "$GUEST_KERNEL_CACHE/download"
    # Kernels of earlier Debian updates are no longer used.
    find "$GUEST_KERNEL_CACHE" -mindepth 1 -maxdepth 1 -type d ! -name "$version" -exec rm -rf {} +
  fi
  echo "$version" >"$GUEST_KERNEL_CACHE/version.new"
  mv "$GUEST_KERNEL_CACHE/version.new" "$GUEST_KERNEL_CACHE/version"
}

# guest_vmlinux BZIMAGE VMLINUX: the kernel's ELF image, unpacked from the xz
# stream inside the bzImage. QEMU boots it directly (PVH), which saves the
# guest decompressing itself under TCG: about half the boot's CPU time.
guest_vmlinux() {
  local offset
  for offset in $(LC_ALL=C grep -abo $'\xfd7zXZ' "$1" | cut -d: -f1); do
    tail -c +$((offset + 1)) "$1" | xz -dc 2>/dev/null >"$2" || true
    [[ $(head -c 4 "$2" | od -An -c | tr -d ' ') == 177ELF ]] && return 0
  done
  rm -f "$2"  # the guest boots the bzImage instead
}

# configure_build DIR [cmake options...]
configure_build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

# plain_build: build/ configured as the Debian packages are (dh_auto_configure:
# /usr, the multiarch library folder, Debian's build flags), with the tests,
# benchmarks and Python modules added, then built. `deb` packages this very
# tree, so the packages hold the binaries the tests ran (debian/rules).
plain_build() {
  # CMake takes the flags from the environment only when it makes its cache:
  # a cache made with other flags (or none) is made again.
  local flags
  flags=$(dpkg-buildflags --export=sh)
  if [[ ! -f build/CMakeCache.txt || $(cat build/debian-build-flags 2>/dev/null) != "$flags" ]]; then
    rm -f build/CMakeCache.txt
  fi
  dh_auto_configure --buildsystem=cmake --builddirectory=build -- "${ALL_TARGETS[@]}" \
    -DCMAKE_VERBOSE_MAKEFILE=OFF >/dev/null
  echo "$flags" >build/debian-build-flags
  cmake --build build -j "$JOBS"
}

# deb_packages: the binary packages of build/ into build-deb/, checked by
# lintian (errors and warnings fail; debian/*.lintian-overrides say why the
# few that remain are right).
deb_packages() {
  local file version arch
  rm -rf build-deb
  mkdir -p build-deb
  rm -f debian/files
  VESSARO_BUILT_TREE=build DEB_BUILD_OPTIONS="nocheck ${DEB_BUILD_OPTIONS:-}" \
    dpkg-buildpackage -b -uc -us --no-pre-clean >build-deb/dpkg-buildpackage.log 2>&1 ||
    { tail -n 40 build-deb/dpkg-buildpackage.log; echo "dpkg-buildpackage failed: build-deb/dpkg-buildpackage.log" >&2; exit 1; }
  # dpkg-buildpackage writes beside the source folder: the files it lists in
  # debian/files, and the .changes.
  version=$(dpkg-parsechangelog -S Version)
  arch=$(dpkg-architecture -qDEB_HOST_ARCH)
  while read -r file _; do mv "../$file" build-deb/; done <debian/files
  mv "../vessaro_${version}_${arch}.changes" build-deb/
  debian/rules clean >/dev/null 2>&1 || true
  ls -s --block-size=K build-deb/*.deb
  echo "== lintian"
  lintian --fail-on error,warning --display-info build-deb/*.deb
}

run_tests() {
  local dir=$1; shift
  ctest --test-dir "$dir" --output-on-failure -j "$JOBS" "$@"
}

# fuzz_run SECONDS: the libFuzzer targets, built with clang, AddressSanitizer
# and UBSan in build-fuzz/, each run for SECONDS from the checked-in corpus
# (fuzz/corpus/<target>, only read) and what earlier runs found
# (build-fuzz/corpus/<target>). Allocations above 32 MiB fail instead of
# ending the run, so that large legal picture sizes take the library's
# no-memory paths (fuzz/README.md).
fuzz_run() {
  local seconds=$1 target log passed=0 failed=0
  configure_build build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DVESSARO_BUILD_FUZZERS=ON \
    -DVESSARO_SANITIZE=address -DVESSARO_BUILD_TESTS=OFF -DVESSARO_BUILD_BENCHMARKS=OFF \
    -DVESSARO_BUILD_TOOLS=OFF -DVESSARO_BUILD_GSTREAMER=OFF
  mkdir -p build-fuzz/findings
  for target in card_setting card_config auth_file option_values; do
    mkdir -p "build-fuzz/corpus/$target"
    log="build-fuzz/fuzz_$target.log"
    echo "== fuzz_$target: $seconds s"
    if ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=32:detect_leaks=1 \
      UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "build-fuzz/fuzz/fuzz_$target/fuzz_$target" -max_total_time="$seconds" \
      -malloc_limit_mb=32 -rss_limit_mb=2048 -timeout=30 -print_final_stats=1 \
      -dict="fuzz/$target.dict" -artifact_prefix="build-fuzz/findings/$target-" \
      "build-fuzz/corpus/$target" "fuzz/corpus/$target" >"$log" 2>&1; then
      grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)' "$log"
      passed=$((passed + 1))
    else
      tail -n 60 "$log"
      echo "fuzz_$target found a problem: the input is in build-fuzz/findings/, the log in $log" >&2
      failed=$((failed + 1))
    fi
  done
  echo "fuzz: $passed passed, $failed failed"
  ((failed == 0))
}

case "${1:-}" in
  deps) deps ;;
  build) deps; plain_build ;;
  test)
    deps
    echo "== plain build"
    plain_build
    run_tests build
    echo "== Debian packages of that build"
    deb_packages
    tests/deb/test-packages.sh build-deb
    echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
    configure_build build-asan -DVESSARO_SANITIZE=address -DVESSARO_BUILD_BENCHMARKS=OFF
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_tests build-asan -LE 'install|vivid'
    echo "== ThreadSanitizer"
    configure_build build-tsan -DVESSARO_SANITIZE=thread -DVESSARO_BUILD_BENCHMARKS=OFF
    TSAN_OPTIONS=halt_on_error=1 run_tests build-tsan -LE 'install|vivid'
    echo "== libFuzzer (AddressSanitizer + UBSan)"
    fuzz_run 60
    ;;
  deb)
    deps
    plain_build
    deb_packages
    echo "== the packages are in $(pwd)/build-deb (tests/deb/test-packages.sh build-deb tries them)"
    ;;
  fuzz)
    deps
    fuzz_run "${2:-60}"
    ;;
  vivid)
    deps
    plain_build
    CI=true run_tests build -L vivid
    picture=$(ls build/tests/vivid/out/vessaro1_grab_vivid/*-stitched.png | tail -n1)
    cp "$picture" docs/vivid-four-cameras.png
    echo "== docs/vivid-four-cameras.png: $picture"
    ;;
  demo)
    # Only what the libraries and tools need: no test or benchmark packages,
    # no QEMU, clang or guest kernel, and neither tests nor benchmarks built.
    deps demo
    configure_build build -DVESSARO_BUILD_TESTS=OFF -DVESSARO_BUILD_BENCHMARKS=OFF -DVESSARO_BUILD_PYTHON=OFF
    # The build put CardSetting.ini (four cameras) beside the demo, unless one
    # was there already; the demo prints where it is and what is in force.
    echo "== vessaro1-grab: 3 seconds on four simulated cameras"
    build/tools/grab/vessaro1-grab --cards 4 --seconds 3 --every 25 --out build/demo-pictures
    echo "== the stitched pictures are in $(pwd)/build/demo-pictures"
    ;;
  bench)
    deps
    plain_build
    for b in build/bench/*/vessaro-bench-*; do
      [[ -x $b ]] || continue
      # The vivid benchmark needs the guest's devices; the guest runs it.
      if [[ $b == *-vivid ]]; then
        echo "$(basename "$b"): runs in the vivid guest (tests/vivid/README.md)"
        continue
      fi
      "$b"
    done
    ;;
  *)
    sed -n '3,21p' "$0"
    exit 2
    ;;
esac
