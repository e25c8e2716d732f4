#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# The service of vessaro-serve as systemd reads it: the unit verifies, its
# sandbox rates "OK" or better (exposure at most 4.0), and the options it is
# installed with listen on this machine only.
#   check-unit.sh UNIT DEFAULTS PROGRAM
set -euo pipefail
unit=$1 defaults=$2 program=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The unit names the installed program; here it is the build's.
sed "s|^ExecStart=[^ ]*|ExecStart=$program|" "$unit" >"$work/vessaro-serve.service"
# Documentation= names the man page, which is not installed here.
systemd-analyze verify --man=no "$work/vessaro-serve.service"

report=$(systemd-analyze security --offline=true --threshold=40 --no-pager \
  "$work/vessaro-serve.service" 2>&1) || {
  echo "$report" >&2
  echo "the service's exposure is above 4.0" >&2
  exit 1
}
grep 'Overall exposure level' <<<"$report"

# Installing the package must not expose the cameras: no other address than
# the default (127.0.0.1), no password file needed.
options=$(sed -n 's/^VESSARO_SERVE_OPTIONS=//p' "$defaults")
if [[ $options == *--address* ]]; then
  echo "the installed options choose an address ($options): the default must stay loopback" >&2
  exit 1
fi
echo "installed options: $options"
