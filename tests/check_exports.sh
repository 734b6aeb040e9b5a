#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# check_exports.sh LIBRARY [OBJDUMP [SYMBOL]]
# Passes when the library exports exactly one symbol, SYMBOL (main unless
# given; lv2_descriptor for an LV2 binary, clap_entry for a CLAP library):
# for ELF the defined dynamic symbols (nm -D), for a Windows DLL (whatever
# its file name ends in: a CLAP library ends in .clap) the export name table
# that objdump -p prints (OBJDUMP: the target's objdump).
set -eu
lib=$1
objdump=${2:-objdump}
expected=${3:-main}
kind=elf
[ "$(head -c 2 "$lib")" = MZ ] && kind=dll
case "$kind" in
  dll)
    symbols=$("$objdump" -p "$lib" |
      awk '/^\[Ordinal\/Name Pointer\] Table/ {table = 1; next}
           table && /^[[:space:]]*$/ {table = 0}
           table {print $NF}' | sort | tr '\n' ' ')
    ;;
  *)
    symbols=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort | tr '\n' ' ')
    ;;
esac
echo "exported: $symbols"
[ "$symbols" = "$expected " ]
