#!/usr/bin/env bash
# Builds the plug-ins and renders a generated test signal through each of
# them (every program), into the folder given (default: demo-output).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-demo-output}
scripts/install.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
build/release/maruvane demo "$out"
