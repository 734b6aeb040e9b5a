#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Writes the vst2_dump tests' expected files anew, after a change that is
# meant to alter what a VST 2 host sees. Builds the plug-ins and vst2dump of
# the preset first. Review `git diff tests/dump/expected` before committing:
# every line that changed is something a host can now read differently.
#
#   scripts/update-dump.sh [NAME...]
#       tests/dump/expected/NAME.txt from the release build (Linux x86-64),
#       which every target compares with; default: every plug-in
#   scripts/update-dump.sh --preset PRESET NAME...
#       tests/dump/expected/PRESET/NAME.txt, a target's own file for a
#       plug-in whose dump differs there (Linux presets only: their
#       programs run through binfmt_misc); default: the files there now
set -euo pipefail
cd "$(dirname "$0")/.."

preset=release
folder=tests/dump/expected
if [ "${1:-}" = --preset ]; then
  [ $# -ge 2 ] || { echo "update-dump: --preset needs a preset" >&2; exit 2; }
  preset=$2
  folder=tests/dump/expected/$preset
  shift 2
fi

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j2 --target vst2dump >/dev/null

plugins=("$@")
if [ ${#plugins[@]} -eq 0 ]; then
  for file in "$folder"/*.txt; do
    [ -f "$file" ] && plugins+=("$(basename "$file" .txt)")
  done
fi
[ ${#plugins[@]} -gt 0 ] || { echo "update-dump: no plug-in named and none in $folder" >&2; exit 2; }
mkdir -p "$folder"
for plugin in "${plugins[@]}"; do
  library=build/$preset/vst/$plugin.so
  [ -f "$library" ] || { echo "update-dump: no plug-in '$plugin' in build/$preset/vst" >&2; exit 1; }
  expected=$folder/$plugin.txt
  "build/$preset/tests/dump/vst2dump" "$library" >"$expected.new"
  mv "$expected.new" "$expected"
  echo "update-dump: $expected"
done
