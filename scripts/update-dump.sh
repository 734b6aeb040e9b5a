#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Writes tests/dump/expected/NAME.txt anew for every plug-in from the release
# build (Linux x86-64), after a change that is meant to alter what a VST 2
# host sees. Builds the plug-ins and vst2dump first. Review `git diff
# tests/dump/expected` before committing: every line that changed is
# something a host can now read differently.
#
#   scripts/update-dump.sh [NAME...]    (default: every plug-in)
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset release >/dev/null
cmake --build --preset release -j2 --target vst2dump >/dev/null

plugins=("$@")
if [ ${#plugins[@]} -eq 0 ]; then
  plugins=()
  for file in tests/dump/expected/*.txt; do plugins+=("$(basename "$file" .txt)"); done
fi
for plugin in "${plugins[@]}"; do
  library=build/release/vst/$plugin.so
  [ -f "$library" ] || { echo "update-dump: no plug-in '$plugin' in build/release/vst" >&2; exit 1; }
  expected=tests/dump/expected/$plugin.txt
  build/release/tests/dump/vst2dump "$library" >"$expected.new"
  mv "$expected.new" "$expected"
  echo "update-dump: $expected"
done
