#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Lays out every tracked C and C++ source file (.c, .cpp, .h) with
# clang-format 14 and the tree's .clang-format.
#
#   scripts/format.sh            rewrites the files in place
#   scripts/format.sh --check    changes nothing; fails, listing the files
#                                whose layout differs, when any does
#                                (exit status 77, skipped, outside a git
#                                checkout)
#
# Runs in the checkout the script belongs to (needs git). clang-format-14 is
# used when present, otherwise clang-format if it is version 14: another
# version lays some constructs out differently, so a file formatted by it
# would not pass the check.
set -euo pipefail
cd "$(dirname "$0")/.."

check=false
case "${1:-}" in
  "") ;;
  --check) check=true ;;
  *) echo "format: unknown option '$1' (--check or nothing)" >&2; exit 2 ;;
esac
[ $# -le 1 ] || { echo "format: one option at most (--check or nothing)" >&2; exit 2; }

formatter=
for candidate in clang-format-14 clang-format; do
  command -v "$candidate" >/dev/null || continue
  version=$("$candidate" --version)
  if [[ $version == *"clang-format version 14."* ]]; then
    formatter=$candidate
    break
  fi
done
if [ -z "$formatter" ]; then
  echo "format: clang-format 14 not found (scripts/install.sh installs it)" >&2
  exit 2
fi

# Outside a git checkout (an unpacked source archive) there is no list of
# tracked files: the check is skipped (77, ctest's skip), rewriting fails.
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  if $check; then
    echo "format: not a git checkout: nothing to check"
    exit 77
  fi
  echo "format: not a git checkout: the files to format are the tracked ones" >&2
  exit 2
fi

# Tracked C and C++ files that exist in the working tree. Nothing in the
# tree is vendored (GoogleTest comes from the system), so none is left out.
files=()
while IFS= read -r -d '' file; do
  [ -f "$file" ] && files+=("$file")
done < <(git ls-files -z -- '*.c' '*.cpp' '*.h')

if ! $check; then
  [ ${#files[@]} -eq 0 ] || "$formatter" -i --style=file -- "${files[@]}"
  echo "format: ${#files[@]} files laid out"
  exit 0
fi

laid_out=$(mktemp)
trap 'rm -f "$laid_out"' EXIT
unformatted=()
for file in "${files[@]}"; do
  if ! "$formatter" --style=file -- "$file" >"$laid_out"; then
    echo "format: clang-format failed on $file" >&2
    exit 2
  fi
  cmp -s "$laid_out" "$file" || unformatted+=("$file")
done
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "format: ${#unformatted[@]} of ${#files[@]} files differ from their layout" \
    "(scripts/format.sh rewrites them):"
  printf '  %s\n' "${unformatted[@]}"
  exit 1
fi
echo "format: ${#files[@]} files, each laid out"
