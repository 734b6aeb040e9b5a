#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# check_no_fma.sh LIBRARY OBJDUMP
# Passes when the library's code holds no fused multiply-add instruction
# (aarch64: fmadd, fmsub, fnmadd, fnmsub, fmla, fmls; x86: the vfmadd family).
# A fused operation rounds once where the source rounds twice, so one such
# instruction, from a compiler contracting a product and a sum, makes that
# target's output differ from the others'. OBJDUMP: the target's objdump.
set -eu
found=$("$2" -d --no-show-raw-insn "$1" |
  grep -E '^[[:space:]]*[0-9a-f]+:[[:space:]]+(f(n)?m(add|sub)|fml[as]|vf(n)?m(add|sub)[a-z0-9]*)[[:space:]]' || true)
if [ -n "$found" ]; then
  echo "fused multiply-add instructions in $1:"
  echo "$found" | head -n 20
  exit 1
fi
echo "no fused multiply-add instructions in $1"
