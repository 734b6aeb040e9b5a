#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# check_vst3_ardour_scan.sh BUNDLE
# Ardour's VST 3 scanner (Debian's ardour package) loads the bundle as Ardour
# does when it looks for plug-ins: passes when it ends without error. Skips
# (exit 77) where Ardour is not installed.
set -u
bundle=$1
scanner=
for candidate in /usr/lib/ardour*/ardour*-vst3-scan /usr/lib/*/ardour*/ardour*-vst3-scan; do
  [ -x "$candidate" ] && scanner=$candidate && break
done
if [ -z "$scanner" ]; then
  echo "Ardour's VST 3 scanner is not installed (Debian package ardour): skipped"
  exit 77
fi
output=$("$scanner" -f "$bundle" 2>&1)
status=$?
printf '%s\n' "$output"
[ $status -eq 0 ] && ! printf '%s\n' "$output" | grep -qi 'error'
