#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the plug-ins for this machine, renders the gallery's test signal
# through every program and a few characteristic settings of every plug-in
# into the folder given (default: demo-output), and builds the gallery page;
# then adds to that page a playground of every effect (the web preset's
# WebAssembly modules).
#
#   scripts/demo.sh [FOLDER]
#
# The page and the files come first, in a minute or two on a fresh machine:
# only the native packages are installed for them (scripts/install.sh --for
# demo), the part of the `demo` preset they need is built (build/demo: the
# VST 2 libraries, the command-line host and the gallery's tool) and the
# page is written saying where each playground will be. Then the rest of
# the preset is built (the other formats; no tests), Emscripten is installed
# (scripts/install.sh --for web-demo), the `web-demo` preset's modules are
# built (build/web-demo; its first build also compiles FFTW for WebAssembly,
# some minutes once) and the playgrounds are added to the page. On a machine
# that has those packages it needs neither root nor a network.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-demo-output}
scripts/install.sh --for demo
cmake --preset demo >/dev/null
# What the page needs first (the VST 2 libraries, the command-line host and
# the gallery's tool), the other formats after it.
mapfile -t plugins <build/demo/plugins.txt
cmake --build --preset demo -j "$(nproc)" --target "${plugins[@]}" maruvane maruvane-gallerytool
scripts/gallery.sh --build build/demo --demo "$out" --playground-later
echo
echo "The rendered files are in $(cd "$out" && pwd)/"
echo "The gallery is ready; open it in a browser: $PWD/build/gallery/index.html"
echo "The plug-ins' other formats and the gallery's playgrounds come next (WebAssembly: some"
echo "minutes on a first run)."
echo
cmake --build --preset demo -j "$(nproc)"
scripts/install.sh --for web-demo
cmake --preset web-demo >/dev/null
cmake --build --preset web-demo -j "$(nproc)"
scripts/gallery.sh --add-playground build/web-demo
echo
echo "The gallery's playgrounds are ready: reload $PWD/build/gallery/index.html"
