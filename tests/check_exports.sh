#!/bin/sh
# Passes when the library exports exactly one symbol, main.
set -eu
symbols=$(nm -D --defined-only "$1" | awk '{print $3}' | sort | tr '\n' ' ')
echo "exported: $symbols"
[ "$symbols" = "main " ]
