#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Runs test programs in a QEMU guest that boots Debian's kernel with the vivid
# driver loaded as four capture cards, and fails when any of them fails.
#
#   run-guest.sh [options] [GTEST_PROGRAM...]
#
#   --manifest FILE      the programs to run, one per line (see below); the
#                        build writes one: <build>/tests/vivid/guest-manifest.txt
#   --kernel-cache DIR   where ./build.sh deps unpacked the kernel package
#                        (default: $VESSARO_GUEST_KERNEL_CACHE, else build-kernel/
#                        in the repository)
#   --work DIR           scratch folder: guest tree, initramfs, disk (removed
#                        on success) and log (default: a fresh temporary folder)
#   --out DIR            where the files the guest wrote into /out end up
#                        (default: WORK/out)
#   --timeout SECONDS    kill the guest after this long (default 600)
#   --program-timeout SECONDS
#                        kill a program in the guest after this long (default 300)
#   --memory MB          guest memory (default 1024 when OpenCV's imgcodecs is
#                        in the guest, which pulls in GDAL, else 512)
#
# Each GTEST_PROGRAM on the command line is run as a gtest program. A manifest
# line is six tab-separated fields and the rest, "-" for an empty field:
#
#   KIND  NAME  PROGRAM  FILES  LIBRARIES  ENVIRONMENT  ARGS
#
# KIND is gtest or command; NAME names the run (and its output folder);
# PROGRAM is the program's absolute path; FILES are space-separated files put
# beside it; LIBRARIES are space-separated shared libraries it loads with
# dlopen, which ldd cannot see (packed at their path, with their libraries,
# and on the guest's library path); ENVIRONMENT is space-separated VAR=value;
# ARGS are words of the guest's shell, where $OUT is the run's output folder
# /out/NAME.
#
# In the guest, each program runs in its folder (at its host path, holding the
# program and its FILES only), as root, with OUT=/out/NAME. gtest programs also
# write their XML report there. Everything under /out comes back through a
# virtio disk into --out.
#
# Exit status: 0 when every program passed; 1 on any failure, a missing
# totals line or a timeout (the guest's log is printed); 77 when QEMU, busybox,
# kmod, cpio or the kernel are missing outside CI (CI=true makes that a failure).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)

manifest=""
kernelCache=${VESSARO_GUEST_KERNEL_CACHE:-$repo/build-kernel}
work=""
out=""
timeoutSeconds=600
programTimeout=300
memory=""
programs=()

usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; }

while (($#)); do
  case $1 in
    --manifest) manifest=$2; shift 2 ;;
    --kernel-cache) kernelCache=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --timeout) timeoutSeconds=$2; shift 2 ;;
    --program-timeout) programTimeout=$2; shift 2 ;;
    --memory) memory=$2; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    -*) echo "run-guest.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    *) programs+=("$1"); shift ;;
  esac
done

# --- the tooling ------------------------------------------------------------

# missing WHAT: outside CI a machine without the tooling skips; in CI the run
# must happen, so there it fails.
missing() {
  if [[ ${CI:-} == true ]]; then
    echo "run-guest.sh: $1 is missing (CI=true, so this fails); run ./build.sh deps" >&2
    exit 1
  fi
  echo "run-guest.sh: skipped, $1 is missing; ./build.sh deps installs it"
  exit 77
}

PATH=$PATH:/usr/sbin:/sbin
command -v qemu-system-x86_64 >/dev/null || missing "qemu-system-x86_64 (package qemu-system-x86)"
command -v cpio >/dev/null || missing "cpio"
command -v modprobe >/dev/null || missing "modprobe (package kmod)"
busybox=""
for candidate in /bin/busybox /usr/bin/busybox; do
  if [[ -x $candidate ]] && ! ldd "$candidate" >/dev/null 2>&1; then busybox=$candidate; break; fi
done
[[ -n $busybox ]] || missing "a static busybox (package busybox-static)"
[[ -f $kernelCache/version ]] || missing "the guest kernel in $kernelCache"
kernelVersion=$(<"$kernelCache/version")
kernelRoot=$kernelCache/$kernelVersion
# The ELF image build.sh unpacked boots in half the time of the bzImage,
# which would decompress itself under TCG.
kernelImage=$kernelRoot/boot/vmlinux-$kernelVersion
[[ -f $kernelImage ]] || kernelImage=$kernelRoot/boot/vmlinuz-$kernelVersion
[[ -f $kernelImage && -f $kernelRoot/lib/modules/$kernelVersion/modules.dep ]] ||
  missing "the guest kernel $kernelVersion in $kernelCache"

# --- what runs --------------------------------------------------------------

kinds=() names=() paths=() fileLists=() libraryLists=() environments=() argLists=()

addEntry() {  # KIND NAME PROGRAM FILES LIBRARIES ENVIRONMENT ARGS
  local name=$2
  if [[ ! $name =~ ^[A-Za-z0-9_.+-]+$ ]]; then
    echo "run-guest.sh: the name \"$name\" may only hold letters, digits and _.+-" >&2; exit 2
  fi
  if [[ $1 != gtest && $1 != command ]]; then
    echo "run-guest.sh: $name: the kind must be gtest or command, not \"$1\"" >&2; exit 2
  fi
  if [[ $3 != /* || ! -x $3 ]]; then
    echo "run-guest.sh: $name: $3 is not an executable given by its absolute path" >&2; exit 2
  fi
  local other
  for other in "${names[@]}"; do
    [[ $other != "$name" ]] || { echo "run-guest.sh: $name is given twice" >&2; exit 2; }
  done
  kinds+=("$1") names+=("$2") paths+=("$3") fileLists+=("$4") libraryLists+=("$5")
  environments+=("$6") argLists+=("$7")
}

if [[ -n $manifest ]]; then
  while IFS=$'\t' read -r kind name program files libraries environment args; do
    [[ -z $kind || $kind == \#* ]] && continue
    [[ $files == - ]] && files=""
    [[ $libraries == - ]] && libraries=""
    [[ $environment == - ]] && environment=""
    [[ $args == - ]] && args=""
    addEntry "$kind" "$name" "$program" "$files" "$libraries" "$environment" "$args"
  done <"$manifest"
fi
for program in "${programs[@]}"; do
  program=$(realpath "$program")
  addEntry gtest "$(basename "$program")" "$program" "" "" "" ""
done
if ((${#names[@]} == 0)); then
  echo "run-guest.sh: no program to run" >&2; exit 2
fi

# --- the guest's tree -------------------------------------------------------

if [[ -z $work ]]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/vessaro-guest.XXXXXX")
else
  mkdir -p "$work"
fi
work=$(cd "$work" && pwd)
[[ -n $out ]] || out=$work/out
root=$work/root
rm -rf "$root" "$work/initramfs.cpio" "$work/disk.img" "$work/guest.log"
# The host's merged /usr layout, so that every library sits at the path ldd
# names and the run-time paths of the build's programs still hold.
mkdir -p "$root"/usr/{bin,sbin,lib,lib64} "$root"/{dev,proc,sys,tmp,out,etc}
for dir in bin sbin lib lib64; do ln -s "usr/$dir" "$root/$dir"; done

# Every host file the guest gets at the same path, in one copy at the end:
# a copy per file costs more than the copying itself on a busy machine.
declare -A wanted=()
copied=()
want() {
  [[ -n ${wanted[$1]:-} ]] && return
  wanted[$1]=1
  copied+=("$1")
}

wantWithLibraries() {  # PROGRAM: it and every shared library ldd names for it
  local line library
  want "$1"
  ldd "$1" >/dev/null 2>&1 || return 0  # static
  while read -r line; do
    case $line in
      *"=> not found"*) echo "run-guest.sh: $1 needs ${line%% *}, which is not found" >&2; exit 1 ;;
      *"=> /"*) library=${line#*=> }; want "${library%% (*}" ;;
      /*) want "${line%% (*}" ;;
    esac
  done < <(ldd "$1")
}

cp "$busybox" "$root/bin/busybox"

# vivid, and virtio's PCI transport and block driver for the output disk, each
# with the modules it needs, in load order; built-in ones are skipped.
modules=()
for module in virtio_pci virtio_blk vivid; do
  while read -r verb path _; do
    [[ $verb == insmod ]] || continue
    path=$(realpath "$path")
    name=$(basename "$path")
    [[ " ${modules[*]} " == *" $name "* ]] && continue
    mkdir -p "$root/lib/modules"
    cp "$path" "$root/lib/modules/$name"
    modules+=("$name")
  done < <(modprobe -d "$kernelRoot" -S "$kernelVersion" --show-depends "$module")
done
if [[ " ${modules[*]} " != *" vivid.ko "* || " ${modules[*]} " != *" virtio_blk.ko "* ]]; then
  echo "run-guest.sh: kernel $kernelVersion in $kernelCache has no vivid or virtio_blk module" >&2
  exit 1
fi

for i in "${!names[@]}"; do
  wantWithLibraries "${paths[$i]}"
  for library in ${libraryLists[$i]}; do
    [[ -f $library ]] || { echo "run-guest.sh: ${names[$i]}: $library is missing" >&2; exit 1; }
    wantWithLibraries "$library"
  done
done
# Links resolved; the guest's lib -> usr/lib keeps both spellings of a path.
cp -L --parents "${copied[@]}" "$root/"
for i in "${!names[@]}"; do
  for file in ${fileLists[$i]}; do
    [[ -f $file ]] || { echo "run-guest.sh: ${names[$i]}: $file is missing" >&2; exit 1; }
    cp -L "$file" "$root${paths[$i]%/*}/"
  done
done

declare -A libraryDirs=()
libraryPath=""
for file in "${copied[@]}"; do
  case $file in *.so|*.so.*) ;; *) continue ;; esac
  [[ -n ${libraryDirs[${file%/*}]:-} ]] && continue
  libraryDirs[${file%/*}]=1
  libraryPath+=${libraryPath:+:}${file%/*}
done
withImgcodecs=0
[[ " ${copied[*]} " == *libopencv_imgcodecs.so* ]] && withImgcodecs=1
if [[ -z $memory ]]; then
  # imgcodecs brings GDAL and some 130 libraries: unpacking that initramfs
  # needs more than 512 MB.
  memory=$((withImgcodecs ? 1024 : 512))
fi

# --- the guest's init ---------------------------------------------------------

quote() { printf "'%s'" "${1//\'/\'\\\'\'}"; }

{
  cat <<'EOF'
#!/bin/busybox sh
# Made by run-guest.sh for one run: load vivid, run the programs, hand /out
# back on /dev/vda, power off.
/bin/busybox --install -s /bin
export PATH=/bin:/sbin HOME=/tmp TMPDIR=/tmp GTEST_COLOR=no
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
echo "vivid-guest: booted in $(cut -d' ' -f1 /proc/uptime) s"

passed=0
failed=0
fail() { echo "vivid-guest: FAILED $*"; failed=$((failed + 1)); }
load() {
  module=$1; shift
  insmod /lib/modules/$module "$@" || fail "insmod $module $*"
}
# waitFor PATH: device nodes appear shortly after their driver loads.
waitFor() {
  n=0
  while [ ! -e "$1" ] && [ $n -lt 100 ]; do sleep 0.1; n=$((n + 1)); done
  [ -e "$1" ] || fail "no $1"
}
# run NAME FOLDER SECONDS COMMAND...: one program, in its own folder, with
# OUT (set before, so that the command's words can name it) its output folder;
# a program killed by the timeout counts as failed.
run() {
  name=$1; folder=$2; seconds=$3; shift 3
  mkdir -p "$OUT"
  echo "vivid-guest: == $name"
  start=$(cut -d' ' -f1 /proc/uptime)
  (cd "$folder" && export OUT && exec timeout -s KILL "$seconds" "$@") </dev/null
  status=$?
  took=$(awk -v a="$start" -v b="$(cut -d' ' -f1 /proc/uptime)" 'BEGIN { printf "%.1f", b - a }')
  if [ $status -eq 0 ]; then
    passed=$((passed + 1))
    echo "vivid-guest: passed $name ($took s)"
  else
    fail "$name (exit status $status, $took s)"
  fi
}

EOF
  for module in "${modules[@]}"; do
    if [[ $module == vivid.ko ]]; then
      # Four card-like devices, /dev/video0 to 3, each with a TV input and two
      # S-Video inputs and a scaler that takes any size from 48x32 to 2000x2000.
      # The options are per device: one value each.
      echo "load vivid.ko n_devs=4 node_types=0x1,0x1,0x1,0x1 vid_cap_nr=0,1,2,3" \
        "num_inputs=3,3,3,3 input_types=0x29,0x29,0x29,0x29 ccs_cap_mode=4,4,4,4"
    else
      echo "load $module"
    fi
  done
  echo "for node in /dev/vda /dev/video0 /dev/video1 /dev/video2 /dev/video3; do waitFor \$node; done"
  echo "export LD_LIBRARY_PATH=$(quote "$libraryPath")"
  echo "echo \"vivid-guest: vivid loaded at \$(cut -d' ' -f1 /proc/uptime) s\""
  for i in "${!names[@]}"; do
    command=""
    for assignment in ${environments[$i]}; do command+="$assignment "; done
    # The environment goes through env, after timeout, so that it reaches
    # the program whatever the shell does with assignments before a function.
    echo "OUT=/out/${names[$i]}"
    line="run ${names[$i]} $(quote "$(dirname "${paths[$i]}")") $programTimeout env ${command}$(quote "${paths[$i]}")"
    if [[ ${kinds[$i]} == gtest ]]; then
      line+=" --gtest_brief=1 --gtest_output=xml:/out/${names[$i]}/"
    fi
    [[ -z ${argLists[$i]} ]] || line+=" ${argLists[$i]}"
    echo "$line"
  done
  cat <<'EOF'

echo "vivid-guest: $passed passed, $failed failed"
# The output disk: a tar of /out, read back by the host.
cd /out && tar -cf /dev/vda . || echo "vivid-guest: the output did not fit on its disk"
sync
poweroff -f
EOF
} >"$root/init"
chmod +x "$root/init"

# An uncompressed archive: packing and unpacking ~180 MB with gzip under TCG
# costs more than reading it.
(cd "$root" && find . -print0 | cpio --null -o -H newc --quiet) >"$work/initramfs.cpio"
truncate -s 512M "$work/disk.img"

# --- the boot ---------------------------------------------------------------

echo "run-guest.sh: ${#names[@]} program(s), kernel $kernelVersion," \
  "initramfs $(($(stat -c %s "$work/initramfs.cpio") / 1048576)) MB packed in $SECONDS s," \
  "${memory} MB memory"
started=$SECONDS
status=0
: >"$work/guest.log"  # there even when QEMU cannot start
# The HPET as clock: the TSC's rate, measured at boot, comes out wrong when the
# host is busy, and the guest's clock then ran half again as fast as the host's.
timeout -k 5 "$timeoutSeconds" qemu-system-x86_64 \
  -machine accel=tcg -smp 1 -m "$memory" \
  -nodefaults -nographic -monitor none -serial "file:$work/guest.log" -no-reboot \
  -kernel "$kernelImage" -initrd "$work/initramfs.cpio" \
  -append "console=ttyS0 panic=-1 quiet loglevel=4 edd=off clocksource=hpet" \
  -drive "file=$work/disk.img,format=raw,if=virtio" </dev/null || status=$?
took=$((SECONDS - started))

result=""
if ((status == 124 || status == 137)); then
  result="the guest did not finish within $timeoutSeconds s"
elif ((status != 0)); then
  result="QEMU ended with exit status $status"
fi
totals=$(grep -aE '^vivid-guest: [0-9]+ passed, [0-9]+ failed' "$work/guest.log" | tail -n1 || true)
if [[ -z $result ]]; then
  if [[ -z $totals ]]; then
    result="the guest printed no totals line"
  else
    read -r passed failed < <(sed -E 's/^vivid-guest: ([0-9]+) passed, ([0-9]+) failed.*/\1 \2/' <<<"$totals")
    if ((failed > 0)); then
      result="$failed failed in the guest"
    elif ((passed != ${#names[@]})); then
      result="$passed of ${#names[@]} programs passed"
    fi
  fi
fi

rm -rf "$out"
mkdir -p "$out"
if ! tar -xf "$work/disk.img" -C "$out" 2>/dev/null; then
  [[ -n $result ]] || result="the guest's output disk holds no readable tar"
fi

if [[ -n $result ]]; then
  echo "---- guest log ($work/guest.log) ----"
  tr -d '\r' <"$work/guest.log"
  echo "---- end of the guest log ----"
  echo "run-guest.sh: FAILED: $result (${took} s); the guest's files are in $out" >&2
  exit 1
fi
tr -d '\r' <"$work/guest.log" | grep -a '^vivid-guest: \(passed\|booted\|vivid loaded\)' || true
echo "run-guest.sh: ${totals#vivid-guest: } in ${took} s; the guest's files are in $out"
# The guest itself (some 200 MB) is kept only for a look after a failure.
rm -rf "$work/root" "$work/initramfs.cpio" "$work/disk.img"
exit 0
