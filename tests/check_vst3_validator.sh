#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# check_vst3_validator.sh VALIDATOR BUNDLE
# Runs Steinberg's VST 3 validator on one bundle; passes when it reports no
# failed test. Skips (exit 77) where the validator is not present.
set -u
validator=$1
bundle=$2
if [ ! -x "$validator" ]; then
  echo "Steinberg's VST 3 validator is not at $validator: skipped"
  exit 77
fi
output=$("$validator" "$bundle" 2>&1)
status=$?
printf '%s\n' "$output" | grep -Ei 'failed|error' | head -50
printf '%s\n' "$output" | tail -3
[ $status -eq 0 ] || exit 1
printf '%s\n' "$output" | grep -Eq '(^|[^0-9])0 tests failed'
