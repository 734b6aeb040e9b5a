#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# check_lv2_bundle.sh BUNDLE
# Passes when the bundle's Turtle files hold no error and no warning for
# lv2_validate (lv2-dev) and for sord_validate (sordi) given every LV2
# vocabulary installed on this machine, and the manifest names a binary
# that is there.
set -eu
bundle=$1
status=0
for ttl in manifest.ttl presets.ttl; do
  [ -f "$bundle/$ttl" ] || { echo "missing: $bundle/$ttl"; status=1; }
done

check() {
  out=$("$@" 2>&1) || { echo "$out"; echo "failed: $1"; status=1; return; }
  echo "$out" | grep -v '^Skipping file' || true
  if echo "$out" | grep -Eqi '^(error|warning)'; then echo "complaints from $1"; status=1; fi
}
check lv2_validate "$bundle"/*.ttl
check sord_validate $(find /usr/lib/lv2 -name '*.ttl' | LC_ALL=C sort) "$bundle"/*.ttl

binary=$(sed -n 's/.*lv2:binary <\([^>]*\)>.*/\1/p' "$bundle/manifest.ttl")
[ -n "$binary" ] && [ -f "$bundle/$binary" ] || { echo "the manifest's binary '$binary' is not in $bundle"; status=1; }
exit $status
