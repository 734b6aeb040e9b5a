#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# check_exports.sh LIBRARY [OBJDUMP [SYMBOL...]]
# Passes when the library exports exactly the symbols SYMBOL..., given in
# sorted order (main unless given; lv2_descriptor for an LV2 binary,
# clap_entry for a CLAP library, the factory and module entries for a VST 3
# module): for ELF the defined dynamic symbols (nm -D), for a Windows DLL
# (whatever its file name ends in: a CLAP library ends in .clap, a VST 3
# module in .vst3) the export name table that objdump -p prints (OBJDUMP:
# the target's objdump).
set -eu
lib=$1
objdump=${2:-objdump}
shift $(( $# < 2 ? $# : 2 ))
expected=${*:-main}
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
