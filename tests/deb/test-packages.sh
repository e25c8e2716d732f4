#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# The Debian packages of ./build.sh deb, installed into a clean Debian root
# where none of the build dependencies are (debootstrap --variant=minbase,
# entered with chroot), as a user installs them:
#   1. apt-get install ./*.deb pulls in only runtime packages (and
#      libvessaro-dev's own dependencies), no -dev package of the build;
#   2. the demos capture 10 frames each from /usr/bin on the simulated cards,
#      with the settings the package keeps in /etc/vessaro;
#   3. the README's host builds with pkg-config, a CMake host with
#      find_package(Vessaro), each against the installed packages, and runs;
#   4. gst-inspect-1.0 finds vessaro2src; gst-launch-1.0 and python3 capture
#      with the settings in /etc/vessaro without being told, as root and as a
#      user of their own, and create no file beside themselves;
#   5. apt-get purge leaves no file of the packages behind.
#
#   tests/deb/test-packages.sh DEB_DIR
#
# Needs root (debootstrap, chroot, mounts). The untouched root and apt's
# downloads are kept between runs in $VESSARO_DEB_TEST_CACHE
# (/var/cache/vessaro-deb-test): the first run makes the root (a few
# minutes), later runs copy it.
set -euo pipefail
cd "$(dirname "$0")/../.."
debDir=$(realpath "$1")
cache=${VESSARO_DEB_TEST_CACHE:-/var/cache/vessaro-deb-test}
root=$debDir/root

if [[ $(id -u) -ne 0 ]]; then
  echo "test-packages: needs root (debootstrap, chroot and mounts); run ./build.sh test as root" >&2
  exit 1
fi
for tool in debootstrap chroot; do
  command -v "$tool" >/dev/null || { echo "test-packages: $tool is missing (./build.sh deps)" >&2; exit 1; }
done
shopt -s nullglob
debs=("$debDir"/*.deb)
((${#debs[@]})) || { echo "test-packages: no packages in $debDir (./build.sh deb)" >&2; exit 1; }

step() { echo "== packages: $*"; }
inRoot() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
  LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive bash -euo pipefail -c "$1"; }

# --- the clean root, made once ------------------------------------------------
if [[ ! -f $cache/root/.complete ]]; then
  step "making the clean root in $cache/root (once)"
  rm -rf "$cache/root"
  mkdir -p "$cache"
  mirror=$(awk '/^URIs:/{print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  debootstrap --variant=minbase bookworm "$cache/root" "${mirror:-http://deb.debian.org/debian}" >"$cache/debootstrap.log" 2>&1 ||
    { tail -n 20 "$cache/debootstrap.log"; echo "test-packages: debootstrap failed" >&2; exit 1; }
  if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    cp /etc/apt/sources.list.d/debian.sources "$cache/root/etc/apt/sources.list.d/"
    rm -f "$cache/root/etc/apt/sources.list"
  fi
  rm -rf "$cache/root/var/cache/apt/archives"/*.deb
  touch "$cache/root/.complete"
fi

cleanup() {
  for mount in var/cache/apt/archives dev proc; do
    if mountpoint -q "$root/$mount"; then umount "$root/$mount" || umount -l "$root/$mount"; fi
  done
  # The root holds the machine's /dev and apt's kept downloads while mounted:
  # never delete through a mount that is still there.
  if grep -q " $root/" /proc/self/mounts; then
    echo "test-packages: still mounted under $root; left it in place" >&2
    return 1
  fi
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT
cleanup
step "copying the clean root"
cp -a "$cache/root" "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
mkdir -p "$cache/archives/partial" "$root/work/debs"
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount --bind "$cache/archives" "$root/var/cache/apt/archives"
cp "${debs[@]}" "$root/work/debs/"

# --- 1. install ----------------------------------------------------------------
step "apt-get install ./*.deb"
# What the tests themselves use: a compiler and CMake for the hosts,
# gst-inspect-1.0, and curl for vessaro-serve.
inRoot 'apt-get update -qq && apt-get install -y -qq --no-install-recommends \
  ./work/debs/*.deb g++ make cmake pkg-config gstreamer1.0-tools curl >/work/install.log 2>&1 ||
  { tail -n 30 /work/install.log; exit 1; }'
# None of the build's own -dev packages came with them.
inRoot 'for p in libopencv-imgproc-dev libopencv-imgcodecs-dev libpugixml-dev libsimpleini-dev \
    libcli11-dev libhwy-dev libv4l-dev libgstreamer1.0-dev pybind11-dev python3-dev debhelper; do
  if dpkg-query -W -f="\${Status}" "$p" 2>/dev/null | grep -q "ok installed"; then
    echo "the packages pulled in the build dependency $p" >&2; exit 1
  fi
done'

# --- 2. the demos ----------------------------------------------------------------
step "vessaro1-grab and vessaro2-grab from /usr/bin"
inRoot 'cd /tmp && for tool in vessaro1-grab vessaro2-grab; do
  out=$(command -v $tool)
  [[ $out == /usr/bin/$tool ]] || { echo "$tool is $out"; exit 1; }
  $tool --frames 10 --out /tmp/pictures-$tool >/tmp/$tool.log 2>&1 || { cat /tmp/$tool.log; exit 1; }
  grep -q "/etc/vessaro/" /tmp/$tool.log || { cat /tmp/$tool.log; echo "$tool did not read /etc/vessaro"; exit 1; }
  ls /tmp/pictures-$tool/*.png >/dev/null
done
vessaro-settings show /etc/vessaro >/dev/null'

step "vessaro-serve from /usr/bin: /etc/vessaro, loopback, a snapshot"
inRoot 'cd /tmp
: >/tmp/serve.log
vessaro-serve --http-port 0 --rtsp-port 0 >/tmp/serve.log 2>&1 &
pid=$!
trap "kill $pid 2>/dev/null || true" EXIT
fail() { cat /tmp/serve.log; exit 1; }
url=
for _ in $(seq 100); do
  url=$(sed -n "s/^Serving \(http:[^ ]*\).*/\1/p" /tmp/serve.log)
  [[ -n $url ]] && break
  sleep 0.1
done
[[ $url == http://127.0.0.1:* ]] || fail
grep -q "^Settings: /etc/vessaro/CardConfig.xml" /tmp/serve.log || fail
curl -sf --max-time 10 -o /tmp/snapshot.jpg "${url}channel/1/snapshot.jpg" || fail
curl -sf --max-time 10 "${url}healthz" >/dev/null || fail
kill $pid
wait $pid'

step "vessaro-serve.service: installed with its options, not enabled"
inRoot 'grep -q "^ExecStart=/usr/bin/vessaro-serve " /lib/systemd/system/vessaro-serve.service
grep -q "^VESSARO_SERVE_OPTIONS=" /etc/default/vessaro-serve
if grep -q "^VESSARO_SERVE_OPTIONS=.*--address" /etc/default/vessaro-serve; then
  echo "the installed options leave loopback"; exit 1
fi
if ls /etc/systemd/system/*.wants/vessaro-serve.service 2>/dev/null; then
  echo "installing enabled the service"; exit 1
fi'

# --- 3. hosts --------------------------------------------------------------------
step "the README host (pkg-config) and a CMake host (find_package)"
mkdir -p "$root/work/readme-host" "$root/work/cmake-host"
# The README's host, exactly as the README shows it.
awk '/<!-- example: readme-host\/myhost.cpp/{found=1; next}
     found && /^```cpp/{inBlock=1; next} inBlock && /^```/{exit} inBlock{print}' README.md \
  >"$root/work/readme-host/myhost.cpp"
[[ -s $root/work/readme-host/myhost.cpp ]] || { echo "test-packages: no host in README.md" >&2; exit 1; }
cp -r tests/install/host2 "$root/work/cmake-host/"
cp tests/install/HostSupport.h "$root/work/cmake-host/"
inRoot 'cd /work/readme-host && c++ myhost.cpp -o myhost $(pkg-config --cflags --libs vessaro1) && ./myhost
cmake -S /work/cmake-host/host2 -B /work/cmake-host/build >/dev/null
cmake --build /work/cmake-host/build >/dev/null && /work/cmake-host/build/host2'

# --- 4. GStreamer and Python -------------------------------------------------------
step "gst-inspect-1.0 vessaro2src; gst-launch-1.0 and python3 find /etc/vessaro, as root and as a user"
inRoot 'gst-inspect-1.0 vessaro2src | grep -qi vessaro && gst-inspect-1.0 vessaro1src >/dev/null
gst-launch-1.0 -q vessaro2src channel=0 settings-dir=/etc/vessaro num-buffers=5 ! fakesink'
# The settings rule without options: no settings of the user, none beside
# gst-launch-1.0 or python3, so /etc/vessaro; the same for a user who is not
# root (whose ~/.config/vessaro does not exist either).
cat >"$root/work/captures.sh" <<'SCRIPT'
set -euo pipefail
cd /tmp
gst-launch-1.0 -q vessaro2src num-buffers=5 ! fakesink
gst-launch-1.0 -q vessaro1src num-buffers=5 ! fakesink
python3 -c '
import vessaro2
with vessaro2.CVessaro() as cap:
    cap.init_card()
    cap.capture()
    assert cap.wait_frame(0, timeout=10) is not None, "no frame"
    assert len(cap.get_capture_image()) == 2
'
python3 -c '
import vessaro1
with vessaro1.Vessaro() as cap:
    cap.init_card()
    cap.capture()
    assert cap.wait_frame(0, timeout=10) is not None, "no frame"
    assert cap.merge_image() is not None
'
for made in /usr/bin/CardSetting.ini /usr/bin/CardConfig.xml; do
  [[ ! -e $made ]] || { echo "$made was created" >&2; exit 1; }
done
SCRIPT
chmod 755 "$root/work/captures.sh"
inRoot 'bash /work/captures.sh'
inRoot 'useradd --create-home camera && runuser -u camera -- env HOME=/home/camera bash /work/captures.sh'

# --- 5. purge ------------------------------------------------------------------------
step "apt-get purge"
names=()
for deb in "${debs[@]}"; do names+=("$(dpkg-deb -f "$deb" Package)"); done
inRoot "apt-get purge -y -qq ${names[*]} >/work/purge.log 2>&1 || { cat /work/purge.log; exit 1; }"
left=()
for deb in "${debs[@]}"; do
  while read -r path; do
    path=${path#.}
    [[ -z $path || -d $root$path ]] && continue
    [[ -e $root$path || -L $root$path ]] && left+=("$path")
  done < <(dpkg-deb --fsys-tarfile "$deb" | tar -t)
done
[[ -e $root/etc/vessaro ]] && left+=(/etc/vessaro)
[[ -e $root/usr/libexec/vessaro ]] && left+=(/usr/libexec/vessaro)
if ((${#left[@]})); then
  echo "test-packages: left after purge: ${left[*]}" >&2
  exit 1
fi
inRoot "! dpkg -l ${names[*]} 2>/dev/null | grep -E '^(ii|rc)'" ||
  { echo "test-packages: dpkg still lists some of the packages" >&2; exit 1; }
step "all passed"
