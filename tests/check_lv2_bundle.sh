#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# check_lv2_bundle.sh BUNDLE
# Passes when the bundle's Turtle files hold no error and no warning for
# lv2_validate (lv2-dev) and for sord_validate (sordi) given the LV2
# vocabularies lv2-dev installs and the bundle's own files, and the manifest
# names a binary that is there. Other makers' bundles in /usr/lib/lv2 are
# not read: their mistakes are not ours to report.
set -eu
bundle=$1
status=0
for ttl in manifest.ttl presets.ttl; do
  [ -f "$bundle/$ttl" ] || { echo "missing: $bundle/$ttl"; status=1; }
done

# The Turtle files of every installed instance of lv2-dev (one per
# architecture; their vocabularies are the same files).
packages=$(dpkg-query -W -f '${db:Status-Status} ${binary:Package}\n' lv2-dev 2>/dev/null |
  sed -n 's/^installed //p')
[ -n "$packages" ] || { echo "lv2-dev is not installed: the LV2 vocabularies to check against are missing"; exit 1; }
# shellcheck disable=SC2086  # one argument per package
vocabularies=$(dpkg-query -L $packages | grep '^/.*\.ttl$' | LC_ALL=C sort -u |
  while IFS= read -r file; do [ -f "$file" ] && echo "$file"; done)
[ -n "$vocabularies" ] || { echo "lv2-dev ($packages) lists no Turtle file"; exit 1; }

check() {
  out=$("$@" 2>&1) || { echo "$out"; echo "failed: $1"; status=1; return; }
  echo "$out" | grep -v '^Skipping file' || true
  if echo "$out" | grep -Eqi '^(error|warning)'; then echo "complaints from $1"; status=1; fi
}
check lv2_validate "$bundle"/*.ttl
# shellcheck disable=SC2086  # the files' paths hold no blank
check sord_validate $vocabularies "$bundle"/*.ttl

binary=$(sed -n 's/.*lv2:binary <\([^>]*\)>.*/\1/p' "$bundle/manifest.ttl")
[ -n "$binary" ] && [ -f "$bundle/$binary" ] || { echo "the manifest's binary '$binary' is not in $bundle"; status=1; }
exit $status
