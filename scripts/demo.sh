#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the plug-ins for this machine, renders the gallery's test signal
# through every program and a few characteristic settings of every plug-in
# into the folder given (default: demo-output), and builds the gallery page
# with a playground of every effect (the web preset's WebAssembly modules).
#
#   scripts/demo.sh [FOLDER]
#
# Installs only what that needs (scripts/install.sh --demo): on a machine
# that has those packages it needs neither root nor a network. Builds the
# `demo` preset (build/demo: plug-ins and command-line host, no tests) and
# the `web-demo` preset's modules (build/web-demo; its first build also compiles
# Emscripten's system libraries and FFTW, some minutes once).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-demo-output}
scripts/install.sh --demo
cmake --preset demo >/dev/null
cmake --build --preset demo -j "$(nproc)"
cmake --preset web-demo >/dev/null
cmake --build --preset web-demo -j "$(nproc)"
scripts/gallery.sh --build build/demo --demo "$out" --web build/web-demo
echo
echo "The rendered files are in $(cd "$out" && pwd)/"
echo "Open the gallery in a browser: $PWD/build/gallery/index.html"
