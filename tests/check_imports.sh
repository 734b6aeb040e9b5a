#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# check_imports.sh DLL OBJDUMP
# Passes when the Windows DLL imports from system DLLs only (the C run-time
# and the kernel), so it loads on a machine with nothing else installed.
set -eu
dlls=$("$2" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
echo "imports:" $dlls
status=0
for dll in $dlls; do
  case "$dll" in
    kernel32.dll | msvcrt.dll) ;;
    *) echo "not a system DLL: $dll"; status=1 ;;
  esac
done
[ -n "$dlls" ] && exit $status
