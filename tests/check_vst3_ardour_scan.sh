#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# check_vst3_ardour_scan.sh BUNDLE
# Ardour's VST 3 scanner (Debian's ardour package) loads the bundle as Ardour
# does when it looks for plug-ins: passes when it ends without error. The
# scanner writes its cache under a temporary HOME, never the user's. Skips
# (exit 77) where Ardour is not installed.
set -u
bundle=$1
scanner=
for candidate in /usr/lib/ardour*/ardour*-vst3-scan /usr/lib/ardour*/ardour*-vst3-scanner \
  /usr/lib/*/ardour*/ardour*-vst3-scan /usr/lib/*/ardour*/ardour*-vst3-scanner; do
  [ -x "$candidate" ] && scanner=$candidate && break
done
if [ -z "$scanner" ]; then
  echo "Ardour's VST 3 scanner is not installed (Debian package ardour): skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Ardour's own libraries sit beside the scanner, outside the linker's path.
output=$(HOME=$work XDG_CACHE_HOME=$work/.cache XDG_CONFIG_HOME=$work/.config \
  LD_LIBRARY_PATH=$(dirname "$scanner") timeout 60 "$scanner" -f "$bundle" 2>&1)
status=$?
printf '%s\n' "$output"
[ $status -eq 0 ] && ! printf '%s\n' "$output" | grep -qi 'error'
