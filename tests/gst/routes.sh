#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# The routes of docs/gstreamer.md through gst-launch-1.0, each on simulated
# cards with a settings folder of its own:
#   routes.sh ROUTE WORKDIR [PROGRAM]
# ROUTE: inspect, preview, record, four, refusals, devices, opencv (PROGRAM:
# the VideoCapture host), rtsp-jpeg or rtsp-h264 (PROGRAM: vessaro-rtsp). GST_PLUGIN_PATH names the
# plugins of the build (CTest sets it). Exits 0 when the route works, 77 when
# an element it needs is not installed.
set -euo pipefail
route=$1 work=$2 program=${3:-}
rm -rf "$work" && mkdir -p "$work"
export CGSIM_FPS=50

# The settings as docs/gstreamer.md makes them, with the settings tool
# (VESSARO_SETTINGS_TOOL; CTest sets it): the sample with four channels, then
# each one 160 x 120, neither turned nor cropped. Grey is enough for every
# route, and small pictures keep the encoders quick.
tool=${VESSARO_SETTINGS_TOOL:?VESSARO_SETTINGS_TOOL names vessaro-settings}
"$tool" init --channels 4 "$work" >/dev/null
words=()
for channel in 1 2 3 4; do
  words+=(channel "$channel" width=160 height=120 rotate=3 crop.left=0 crop.right=0 crop.top=0 crop.bottom=0)
done
"$tool" set "$work" "${words[@]}" >/dev/null
source="vessaro2src settings-dir=$work"

need() {
  for element in "$@"; do
    gst-inspect-1.0 "$element" >/dev/null 2>&1 || { echo "SKIP: $element is not installed"; exit 77; }
  done
}

# count_buffers PIPELINE...: the buffers that reach the fakesink named count.
count_buffers() {
  timeout 60 gst-launch-1.0 -v "$@" 2>&1 | grep -c 'count:sink) (' || true
}

launch() { timeout 60 gst-launch-1.0 -q "$@"; }

# clean LOG: gst-launch-1.0's output (without -q) has no warning. A display
# sink synchronises to the clock, which makes GStreamer check the elements'
# latency answers: "Pipeline construction is invalid, please add queues"
# came on every run of the page's previews while the element answered its
# latency too tight. `fakesink sync=true` stands for the window here.
clean() {
  if grep -q '^WARNING' <<<"$1"; then
    echo "gst-launch-1.0 printed a warning:" >&2
    grep -A3 '^WARNING' <<<"$1" >&2
    exit 1
  fi
}

# says LOG TEXT...: each TEXT is in LOG.
says() {
  local log=$1
  shift
  for text in "$@"; do
    grep -qF -- "$text" <<<"$log" || { echo "expected \"$text\" in:" >&2; echo "$log" >&2; exit 1; }
  done
}

case $route in
  inspect)
    # Every plugin in one process, as the plugin scanner loads them: both
    # generations load side by side, and neither is blacklisted.
    all=$(timeout 60 gst-inspect-1.0)
    for generation in 1 2; do
      grep -q "^vessaro$generation: *vessaro${generation}src:" <<<"$all" ||
        { echo "gst-inspect-1.0 does not list vessaro${generation}src" >&2; exit 1; }
    done
    blacklisted=$(timeout 60 gst-inspect-1.0 -b)
    if grep -i vessaro <<<"$blacklisted"; then
      echo "a Vessaro plugin is blacklisted" >&2
      exit 1
    fi
    # Read whole: grep -q would end the pipe early, which pipefail counts.
    element=$(timeout 60 gst-inspect-1.0 vessaro2src)
    grep -q 'Channel to capture' <<<"$element" ||
      { echo "gst-inspect-1.0 vessaro2src shows no blurb for channel" >&2; exit 1; }
    ;;
  preview)
    output=$(timeout 60 gst-launch-1.0 $source channel=0 num-buffers=10 ! videoconvert ! \
      fakesink sync=true 2>&1)
    echo "$output"
    clean "$output"
    # Which channel of which settings: the element says so at start.
    says "$output" "vessaro2src0 serves channel 1 (channel=0) of $work/CardConfig.xml: 160 x 120 BGR"
    ;;
  record)
    need jpegenc avimux avidemux jpegdec
    launch -e $source channel=1 num-buffers=20 ! videoconvert ! jpegenc ! avimux ! \
      filesink location="$work/channel2.avi"
    frames=$(count_buffers filesrc location="$work/channel2.avi" ! avidemux ! jpegdec ! \
      fakesink name=count silent=false)
    echo "played back $frames frames"
    [[ $frames -eq 20 ]]
    ;;
  four)
    need compositor
    output=$(timeout 60 gst-launch-1.0 -v compositor name=mix sink_1::xpos=160 sink_2::ypos=120 \
      sink_3::xpos=160 sink_3::ypos=120 ! videoconvert ! fakesink sync=true \
      $source channel=0 num-buffers=10 ! mix.sink_0 \
      $source channel=1 num-buffers=10 ! mix.sink_1 \
      $source channel=2 num-buffers=10 ! mix.sink_2 \
      $source channel=3 num-buffers=10 ! mix.sink_3 2>&1)
    clean "$output"
    caps=$(grep 'fakesink0.GstPad:sink: caps' <<<"$output")
    echo "$caps"
    [[ $caps == *"width=(int)320"* && $caps == *"height=(int)240"* ]]
    ;;
  refusals)
    # What a user meets with a pipeline the element cannot serve: one error,
    # printed by gst-launch-1.0 (which prints no warning before a pipeline
    # that fails to start), that says why in its own text.
    refused() {
      local output
      output=$(timeout 60 gst-launch-1.0 "$@" num-buffers=3 ! fakesink 2>&1) &&
        { echo "started: $*" >&2; exit 1; }
      echo "$output"
      [[ $(grep -c '^ERROR: from element' <<<"$output") -eq 1 ]] ||
        { echo "not one error: $*" >&2; exit 1; }
      refusal=$output
    }
    mkdir -p "$work/malformed" "$work/none"
    sed '0,/<Capture>/s//<Capture/' "$work/CardConfig.xml" >"$work/malformed/CardConfig.xml"
    refused vessaro2src settings-dir="$work/malformed"
    says "$refusal" "channel 1 (channel=0) gives no picture" "The library said:" "is not well-formed XML (line"
    refused vessaro2src settings-dir="$work/none"
    says "$refusal" "The library said:" "$work/none/CardConfig.xml: No such file or directory" \
      "vessaro-settings init $work/none"
    refused $source channel=7
    says "$refusal" "channel=7 does not exist: $work/CardConfig.xml gives channel=0 to 3"
    refused $source sdk=foo
    says "$refusal" 'sdk="foo" names no card SDK: use sdk=sim'
    # Frames on request only: the pipeline runs, waits, and says why.
    output=$(CGSIM_FPS=0 timeout -s INT 3 gst-launch-1.0 $source ! fakesink 2>&1 || true)
    echo "$output"
    says "$output" "the simulated cards make no frames by themselves" "CGSIM_FPS"
    ;;
  devices)
    # The cards as GStreamer applications find them, and the launch line
    # gst-device-monitor-1.0 prints for each, run as printed (its "..." a
    # sink), without the environment that found the settings: the line
    # names them itself.
    command -v gst-device-monitor-1.0 >/dev/null ||
      { echo "SKIP: gst-device-monitor-1.0 is not installed"; exit 77; }
    listing=$(VESSARO_SETTINGS_DIR=$work timeout 60 gst-device-monitor-1.0 Video/Source 2>&1)
    echo "$listing"
    says "$listing" "name  : Vessaro channel 4 (channel=3) on simulated card 4" \
      "caps  : video/x-raw, format=BGR, framerate=50/1, pixel-aspect-ratio=1/1, width=160, height=120"
    lines=$(grep -E '^\s*gst-launch-1.0 vessaro[12]src ' <<<"$listing" | sed -E 's/^\s+//')
    [[ $(grep -c ' vessaro2src ' <<<"$lines") -eq 4 && $(grep -c ' vessaro1src ' <<<"$lines") -eq 1 ]] ||
      { echo "not one device per channel and one stitched picture" >&2; exit 1; }
    while read -r line; do
      [[ $line == *' ! ...' ]] || { echo "no launch line: $line" >&2; exit 1; }
      read -ra words <<<"${line% ! ...}"
      echo "${words[*]} num-buffers=3 ! fakesink"
      env -u VESSARO_SETTINGS_DIR -u VESSARO_CARD_SDK timeout 60 "${words[@]:0:1}" -q \
        "${words[@]:1}" num-buffers=3 ! fakesink
    done <<<"$lines"
    ;;
  opencv)
    need appsink
    VESSARO_SETTINGS_DIR=$work timeout 60 "$program" 10
    # OpenCV prints the element's error, and no warning: the error says why.
    mkdir -p "$work/malformed"
    sed '0,/<Capture>/s//<Capture/' "$work/CardConfig.xml" >"$work/malformed/CardConfig.xml"
    output=$(VESSARO_SETTINGS_DIR=$work/malformed timeout 60 "$program" 1 2>&1) &&
      { echo "opened a pipeline on malformed settings" >&2; exit 1; }
    echo "$output"
    says "$output" "module vessaro2src0 reported: channel 1 (channel=0) gives no picture" \
      "is not well-formed XML (line"
    ;;
  rtsp-jpeg | rtsp-h264)
    need rtspsrc
    encoder=${route#rtsp-}
    if [[ $encoder == h264 ]]; then
      need x264enc rtph264depay
      depay="rtph264depay"
    else
      need jpegenc rtpjpegdepay jpegdec
      depay="rtpjpegdepay ! jpegdec"
    fi
    "$program" --address 127.0.0.1 --port 0 --encoder "$encoder" --settings-dir "$work" \
      >"$work/server.txt" 2>&1 &
    server=$!
    trap 'kill $server 2>/dev/null; wait $server 2>/dev/null || true' EXIT
    for _ in $(seq 100); do
      grep -q '^rtsp://' "$work/server.txt" && break
      sleep 0.1
    done
    url=$(grep -m1 '^rtsp://.*/channel1$' "$work/server.txt")
    url=${url%/channel1}
    echo "server at $url"
    # Two channels at once; identity eos-after=10 lets nine frames through on
    # each and then ends it, and the pipeline ends (EOS) only when both have.
    # The EOS is what counts: while the client tears itself down afterwards,
    # rtspsrc may still send a PAUSE on a connection the server has closed
    # after the TEARDOWN, and report that as an error.
    output=$(timeout 60 gst-launch-1.0 \
      rtspsrc location="$url/channel1" latency=0 ! $depay ! identity eos-after=10 ! fakesink \
      rtspsrc location="$url/channel2" latency=0 ! $depay ! identity eos-after=10 ! fakesink \
      2>&1 || true)
    grep -q 'Got EOS from element "pipeline0"' <<<"$output" || { tail -n 20 <<<"$output"; exit 1; }
    ;;
  *)
    echo "unknown route $route" >&2
    exit 2
    ;;
esac
echo "$route: passed"
