#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# check_spdx.sh [SOURCE_DIR]
# Passes when every tracked source file (C, C++, CMake, linker scripts,
# Python and shell, and any file starting with #!) names the family's
# licence in its first three lines:
#   SPDX-License-Identifier: GPL-2.0-or-later
# Documents and data (README.md, LICENSE, JSON, package lists) are left out.
# Exit status 77 (skipped) outside a git checkout.
set -euo pipefail
source=${1:-$(dirname "$0")/..}
cd "$source"
if ! files=$(git ls-files 2>/dev/null) || [ -z "$files" ]; then
  echo "not a git checkout: nothing to check"
  exit 77
fi

tag='SPDX-License-Identifier: GPL-2.0-or-later'
missing=()
checked=0
while IFS= read -r file; do
  [ -f "$file" ] || continue  # deleted in the working tree
  case "$file" in
    *.c | *.cc | *.cpp | *.h | *.hpp | *.cmake | */CMakeLists.txt | CMakeLists.txt | *.map | *.def | \
    *.py | *.sh) ;;
    # (binary files, such as the fuzz seeds, may hold zero bytes: made visible)
    *) [ "$(head -c 2 "$file" | tr '\0' .)" = '#!' ] || continue ;;
  esac
  checked=$((checked + 1))
  head -n 3 "$file" | grep -qF "$tag" || missing+=("$file")
done <<<"$files"

if [ ${#missing[@]} -gt 0 ]; then
  echo "no '$tag' in the first three lines of:"
  printf '  %s\n' "${missing[@]}"
  exit 1
fi
echo "$checked source files, each with '$tag'"
