#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# vessaro-rtsp against clients nobody here wrote (gst-launch-1.0's rtspsrc,
# ffmpeg, OpenSSL for the certificates, htpasswd for the passwords), on
# simulated cards, on loopback, each server on a free port:
#   rtsp.sh CASE WORKDIR PROGRAM
# CASE: channels, access, tls, limit, hostile or odd-sizes. GST_PLUGIN_PATH
# names the plugins of the build (CTest sets it). Exits 0 when the case
# holds, 77 when a client it needs is not installed.
set -euo pipefail
case_name=$1 work=$2 program=$3
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work" && mkdir -p "$work"
export CGSIM_FPS=25

need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
  done
}
need_elements() {
  for element in "$@"; do
    gst-inspect-1.0 "$element" >/dev/null 2>&1 || { echo "SKIP: $element is not installed"; exit 77; }
  done
}
fail() { echo "FAILED: $*" >&2; exit 1; }

# settings FOLDER CAPTURE...: a CardConfig.xml with one <Capture> per
# argument, each "WIDTHxHEIGHT ROTATE FORMAT" (format 1 is colour, 6 grey).
settings() {
  local folder=$1 captures="" size rotate format; shift
  mkdir -p "$folder"
  for capture in "$@"; do
    read -r size rotate format <<<"$capture"
    captures+="<Capture><ImageSize width=\"${size%x*}\" height=\"${size#*x}\"/><ImageParam brightness=\"128\" contrast=\"128\" hue=\"128\" saturation=\"128\"/><Crop left=\"0\" right=\"0\" top=\"0\" bottom=\"0\"/><Rotate>$rotate</Rotate></Capture>"
  done
  cat >"$folder/CardConfig.xml" <<XML
<?xml version="1.0"?>
<Config><CardParam><CardType>qp</CardType><VideoFormat>${format:-1}</VideoFormat><VideoSource>0</VideoSource><SourceIndex>1</SourceIndex></CardParam>$captures</Config>
XML
}

# start NAME ARGS...: runs the server, waits for it to serve (or end), and
# sets url (rtsp://host:port, or rtsps://) and pid. Its output is in
# $work/NAME.out and $work/NAME.err.
servers=()
stop_all() { for p in "${servers[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done; }
trap stop_all EXIT
start() {
  local name=$1; shift
  "$program" --port 0 "$@" >"$work/$name.out" 2>"$work/$name.err" &
  pid=$!
  servers+=("$pid")
  for _ in $(seq 150); do
    grep -q '^serving with' "$work/$name.out" && break
    kill -0 "$pid" 2>/dev/null || { cat "$work/$name.out" "$work/$name.err"; fail "$name ended at start"; }
    sleep 0.1
  done
  grep -q '^serving with' "$work/$name.out" || fail "$name does not serve after 15 s"
  url=$(grep -m1 -E '^rtsps?://.*/channel1$' "$work/$name.out")
  url=${url%/channel1}
}
stop() { kill "$pid"; wait "$pid" 2>/dev/null || true; }

# refused NAME EXPECTED ARGS...: the server must exit with an error at start
# whose text holds EXPECTED.
refused() {
  local name=$1 expected=$2 status=0; shift 2
  timeout 30 "$program" --port 0 "$@" >"$work/$name.out" 2>"$work/$name.err" || status=$?
  ((status != 0)) || fail "$name: the server started"
  grep -qF -- "$expected" "$work/$name.err" || { cat "$work/$name.err"; fail "$name: no \"$expected\""; }
  echo "$name: refused with: $(head -c 300 "$work/$name.err")"
}

# rtspsrc_frames URL [PROPERTIES...]: ends (EOS) after 5 frames, or says why not.
rtspsrc_frames() {
  local location=$1; shift
  timeout 30 gst-launch-1.0 rtspsrc location="$location" latency=0 "$@" ! rtpjpegdepay ! \
    jpegdec ! identity eos-after=6 ! fakesink 2>&1 || true
}
# ffmpeg_frames URL: decodes 5 frames; prints ffmpeg's log.
ffmpeg_frames() {
  timeout 30 ffmpeg -nostdin -loglevel info -rtsp_transport tcp -i "$1" -frames:v 5 -f null - 2>&1 || true
}
# ffmpeg_until TEXT URL WHY: runs ffmpeg_frames until its log holds TEXT (50
# tries, 0.2 s apart), else fails with WHY.
ffmpeg_until() {
  local out
  for _ in $(seq 50); do
    out=$(ffmpeg_frames "$2")
    grep -q "$1" <<<"$out" && return 0
    sleep 0.2
  done
  tail -n 5 <<<"$out"
  fail "$3"
}

case $case_name in
  channels)
    # Missing, malformed and two-channel settings: the file in force is
    # named, the library's reason shown, only channels with pictures served.
    mkdir -p "$work/none"
    refused missing "cannot read $work/none/CardConfig.xml" --settings "$work/none"
    grep -q "^Settings: $work/none/CardConfig.xml" "$work/missing.out" || fail "no Settings line"
    grep -q "no channel gives pictures" "$work/missing.err" || fail "no closing reason"
    grep -q '^rtsp://' "$work/missing.out" && fail "URLs printed for nothing"
    mkdir -p "$work/bad" && printf '<Config><CardParam>\n<oops' >"$work/bad/CardConfig.xml"
    refused malformed "not well-formed XML (line 2" --settings "$work/bad"
    settings "$work/two" "160x120 0" "120x160 1"
    start two --settings-dir "$work/two" --encoder jpeg  # the old spelling stays
    grep -q "^Settings: $work/two/CardConfig.xml" "$work/two.out" || fail "no Settings line"
    [[ $(grep -c '^rtsp://' "$work/two.out") -eq 2 ]] || { cat "$work/two.out"; fail "not two URLs"; }
    grep -q "^$url/channel2$" "$work/two.out" || fail "no /channel2"
    grep -q "/channel3 is not served" "$work/two.err" || fail "/channel3 not explained"
    [[ $url == rtsp://127.0.0.1:* ]] || fail "not on loopback by default: $url"
    grep -q ": warning:" "$work/two.err" && fail "a warning on loopback"
    stop
    start every --settings "$work/two" --encoder jpeg --address 0.0.0.0
    grep -q "every network interface without a password.*htpasswd -c -B" "$work/every.err" ||
      { cat "$work/every.err"; fail "no warning beyond loopback"; }
    stop
    ;;
  access)
    need htpasswd ffmpeg
    need_elements rtspsrc rtpjpegdepay jpegdec
    settings "$work/cards" "160x120 0"
    htpasswd -c -b -B "$work/users" alice 'open sesame' 2>/dev/null
    chmod 600 "$work/users"
    start auth --settings "$work/cards" --encoder jpeg --auth-file "$work/users"
    host=${url#rtsp://}
    # No password, a wrong one, the right one; rtspsrc, then ffmpeg.
    out=$(rtspsrc_frames "$url/channel1")
    grep -q "Unauthorized" <<<"$out" || { tail -n 5 <<<"$out"; fail "rtspsrc without a password was not refused"; }
    out=$(rtspsrc_frames "$url/channel1" user-id=alice user-pw=wrong-secret)
    grep -q "Unauthorized" <<<"$out" || { tail -n 5 <<<"$out"; fail "rtspsrc with a wrong password was not refused"; }
    out=$(rtspsrc_frames "$url/channel1" user-id=alice user-pw='open sesame')
    grep -q 'Got EOS from element "pipeline0"' <<<"$out" || { tail -n 5 <<<"$out"; fail "rtspsrc with the password got no frames"; }
    out=$(ffmpeg_frames "rtsp://$host/channel1")
    grep -q "401 Unauthorized" <<<"$out" || { tail -n 5 <<<"$out"; fail "ffmpeg without a password was not refused"; }
    out=$(ffmpeg_frames "rtsp://alice:wrong-secret@$host/channel1")
    grep -q "401 Unauthorized" <<<"$out" || { tail -n 5 <<<"$out"; fail "ffmpeg with a wrong password was not refused"; }
    out=$(ffmpeg_frames "rtsp://alice:open%20sesame@$host/channel1")
    grep -q "frame=    5" <<<"$out" || { tail -n 5 <<<"$out"; fail "ffmpeg with the password got no frames"; }
    # The failures are logged with the user, never the password.
    grep -q 'RTSP login failed from 127.0.0.1 for user "alice"' "$work/auth.err" || { cat "$work/auth.err"; fail "no log of the failed login"; }
    grep -q "wrong-secret" "$work/auth.err" && fail "the log holds a password"
    grep -q "open sesame" "$work/auth.err" && fail "the log holds a password"
    stop
    # Files the server must not take.
    printf 'alice:$2y$05$dcXUgRHq1MO3nHxgVUjCVebKYlbXwwy/gcAgEsMadLVe.M54nLPl2\nbob\n' >"$work/bad-users"
    chmod 600 "$work/bad-users"
    refused bad-line "$work/bad-users line 2: has no ':'" --settings "$work/cards" --auth-file "$work/bad-users"
    cp "$work/users" "$work/shared-users" && chmod 666 "$work/shared-users"
    refused writable "may be changed by other users (mode 0666)" --settings "$work/cards" --auth-file "$work/shared-users"
    refused no-file "make it with: htpasswd -c -B" --settings "$work/cards" --auth-file "$work/nobody"
    ;;
  tls)
    need openssl htpasswd
    need_elements rtspsrc rtpjpegdepay jpegdec
    settings "$work/cards" "160x120 0"
    htpasswd -c -b -B "$work/users" alice 'open sesame' 2>/dev/null
    chmod 600 "$work/users"
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost \
      -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
    openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$work/other-key.pem" 2>/dev/null
    chmod 600 "$work/key.pem" "$work/other-key.pem"
    start tls --settings "$work/cards" --encoder jpeg --auth-file "$work/users" \
      --tls-cert "$work/cert.pem" --tls-key "$work/key.pem" --address 0.0.0.0
    [[ $url == rtsps://* ]] || fail "no rtsps:// URL: $url"
    grep -q ": warning:" "$work/tls.err" && { cat "$work/tls.err"; fail "a warning with passwords and TLS"; }
    # The certificate is self-signed: the client is told to take it.
    secure="rtsps://127.0.0.1:${url##*:}"
    out=$(rtspsrc_frames "$secure/channel1" user-id=alice user-pw='open sesame' tls-validation-flags=0)
    grep -q 'Got EOS from element "pipeline0"' <<<"$out" || { tail -n 8 <<<"$out"; fail "rtspsrc over TLS got no frames"; }
    out=$(rtspsrc_frames "$secure/channel1" user-id=alice user-pw=wrong tls-validation-flags=0)
    grep -q "Unauthorized" <<<"$out" || { tail -n 5 <<<"$out"; fail "a wrong password over TLS was not refused"; }
    # Plain RTSP on the TLS port gets nothing.
    out=$(rtspsrc_frames "rtsp://127.0.0.1:${url##*:}/channel1" user-id=alice user-pw='open sesame')
    grep -q 'Got EOS from element "pipeline0"' <<<"$out" && fail "plain RTSP was served on the TLS port"
    stop
    refused mismatch "does not belong to the key" --settings "$work/cards" \
      --tls-cert "$work/cert.pem" --tls-key "$work/other-key.pem"
    refused half "give --tls-cert and --tls-key together" --settings "$work/cards" --tls-cert "$work/cert.pem"
    # A key this user cannot read (root reads everything: the server then
    # runs as nobody).
    chmod 000 "$work/key.pem"
    if [[ $(id -u) -eq 0 ]]; then
      chmod 755 "$work" && chmod 644 "$work/cert.pem" && chmod -R a+rX "$work/cards"
      as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
    else
      as_nobody=()
    fi
    status=0
    "${as_nobody[@]}" "$program" --port 0 --settings "$work/cards" --tls-cert "$work/cert.pem" \
      --tls-key "$work/key.pem" >"$work/unreadable.out" 2>"$work/unreadable.err" || status=$?
    ((status != 0)) || fail "the server started with a key it cannot read"
    grep -q "cannot read the key $work/key.pem: Permission denied" "$work/unreadable.err" ||
      { cat "$work/unreadable.err"; fail "no plain error for an unreadable key"; }
    ;;
  limit)
    # One place: a stream holds it, the next client is answered 503, and the
    # place comes back when the stream's client leaves.
    need ffmpeg
    need_elements rtspsrc rtpjpegdepay jpegdec
    settings "$work/cards" "160x120 0"
    start limit --settings "$work/cards" --encoder jpeg --max-clients 1
    timeout 60 gst-launch-1.0 -q rtspsrc location="$url/channel1" latency=0 ! rtpjpegdepay ! \
      fakesink >/dev/null 2>&1 &
    holder=$!
    ffmpeg_until "503 Service Unavailable" "$url/channel1" "the client past the limit was not answered 503"
    grep -q "answered 503 Service Unavailable: 1 clients are served already" "$work/limit.err" || fail "no log of the refusal"
    kill "$holder"; wait "$holder" 2>/dev/null || true
    ffmpeg_until "frame=    5" "$url/channel1" "the place did not come back"
    ;;
  hostile)
    settings "$work/cards" "160x120 0"
    # A viewer watches throughout, as in a real installation; every hostile
    # client is followed by a new client's DESCRIBE, answered within 1 s.
    need_elements rtspsrc rtpjpegdepay jpegdec
    start hostile --settings "$work/cards" --encoder jpeg
    host=${url#rtsp://}
    timeout 400 gst-launch-1.0 rtspsrc location="$url/channel1" latency=0 ! rtpjpegdepay ! \
      jpegdec ! fakesink >"$work/viewer.txt" 2>&1 &
    viewer=$!
    /usr/bin/python3 "$here/hostile_clients.py" "${host%:*}" "${host#*:}" /channel1 "$pid"
    kill -0 "$pid" || fail "the server is gone"
    kill -0 "$viewer" || { cat "$work/viewer.txt"; fail "the viewer was dropped"; }
    kill "$viewer"; wait "$viewer" 2>/dev/null || true
    ;;
  odd-sizes)
    # The sample's turned 768 x 576 channel (556 x 748 after its crop) and a
    # grey 157 x 99, as JPEG (whole 8 x 8 blocks) and as H.264 (even sizes),
    # each decoded by ffmpeg, and the JPEG streams by rtspsrc too; colours
    # and levels as the element's.
    need ffmpeg
    need_elements rtspsrc rtpjpegdepay jpegdec pngenc
    mkdir -p "$work/cards"
    cp "$here/../../gen2/CardConfig.sample.xml" "$work/cards/CardConfig.xml"
    settings "$work/grey" "157x99 0 6"
    # folder, channel, encoder, whether the picture grows
    runs=("cards 2 jpeg yes" "grey 1 jpeg yes")
    gst-inspect-1.0 x264enc >/dev/null 2>&1 && runs+=("grey 1 h264 yes" "cards 2 h264 no")
    for run in "${runs[@]}"; do
      read -r folder channel encoder grows <<<"$run"
      name=$folder-$encoder
      start "$name" --settings "$work/$folder" --encoder "$encoder" --channels "$channel"
      if [[ $grows == yes ]]; then
        grep -q "goes out as" "$work/$name.out" || fail "no word of the grown size"
      else
        grep -q "goes out as" "$work/$name.out" && fail "a whole size said to grow"
      fi
      timeout 30 ffmpeg -nostdin -loglevel error -rtsp_transport tcp -i "$url/channel$channel" \
        -frames:v 3 -update 1 -y "$work/$name-ffmpeg.png"
      clients=(ffmpeg)
      if [[ $encoder == jpeg ]]; then
        timeout 30 gst-launch-1.0 -q rtspsrc location="$url/channel$channel" latency=0 ! \
          rtpjpegdepay ! jpegdec ! videoconvert ! video/x-raw,format=RGB ! \
          pngenc snapshot=true ! filesink location="$work/$name-rtspsrc.png" || true
        clients+=(rtspsrc)
      fi
      stop
      timeout 30 gst-launch-1.0 -q vessaro2src settings-dir="$work/$folder" channel=$((channel - 1)) \
        num-buffers=1 ! videoconvert ! video/x-raw,format=RGB ! pngenc ! \
        filesink location="$work/$name-element.png"
      for client in "${clients[@]}"; do
        echo "== $folder, $encoder, $client"
        /usr/bin/python3 "$here/compare_pictures.py" "$work/$name-element.png" "$work/$name-$client.png" \
          "$([[ $encoder == jpeg ]] && echo 8 || echo 2)"
      done
    done
    ;;
  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
echo "$case_name: passed"
