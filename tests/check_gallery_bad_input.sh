#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# check_gallery_bad_input.sh BUILD_DIR NOT_A_PLUGIN
# scripts/gallery.sh on a build that lacks a plug-in, on a plug-in whose
# render fails and without matplotlib: each must stop with exit status 1 and
# exactly one line on stderr naming what is missing, and leave neither a page
# nor its temporary folder behind. NOT_A_PLUGIN is a library without `main`.
set -euo pipefail
build=$(cd "$1" && pwd)
not_a_plugin=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
[ -f "$not_a_plugin" ] || { echo "no library $2" >&2; exit 2; }
source=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
# shellcheck source=refusal.sh
. "$(dirname "$0")/refusal.sh"

# A build folder of links to the real one, with vst/ as given.
fake_build() {  # fake_build NAME: prints its path
  local dir=$work/$1
  mkdir -p "$dir/vst"
  ln -s "$build/maruvane" "$build/maruvane-gallerytool" "$build/plugins.txt" "$dir/"
  for plugin in "$build"/vst/*.so; do ln -s "$plugin" "$dir/vst/"; done
  echo "$dir"
}

# expect CASE WORD ENV... -- ARGS...: runs the gallery; checks status, the
# one line and that WORD is in it, and that the output folder holds nothing.
expect() {
  local name=$1 word=$2 out=$work/out-$1 status=0
  shift 2
  local env=()
  while [ "$1" != -- ]; do env+=("$1"); shift; done
  shift
  env "${env[@]}" "$source/scripts/gallery.sh" --out "$out/gallery" "$@" >"$work/stdout" 2>"$work/stderr" || status=$?
  refusal "$name" "$word" "$status" "$work/stderr" "$out"
}

missing=$(fake_build missing)
rm "$missing/vst/smearfold.so"
expect missing-plugin smearfold.so -- --build "$missing"

broken=$(fake_build broken)
ln -sf "$not_a_plugin" "$broken/vst/bitgrind.so"
expect failing-render "render of bitgrind" -- --build "$broken"

# matplotlib made unimportable by a module of that name that refuses.
mkdir -p "$work/no-matplotlib/matplotlib"
echo 'raise ImportError("hidden for the test")' >"$work/no-matplotlib/matplotlib/__init__.py"
expect missing-matplotlib python3-matplotlib PYTHONPATH="$work/no-matplotlib" -- --build "$build"

[ "$failures" -eq 0 ]
