#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the gallery page, build/gallery/index.html: figures and before/after
# clips of every plug-in, all rendered by the built plug-ins themselves
# through `maruvane render`, captioned with the texts the plug-ins display.
# Needs a built release preset (the plug-ins, maruvane and
# maruvane-gallerytool) and Debian's python3-numpy and python3-matplotlib.
#
#   scripts/gallery.sh [--build DIR] [--out DIR] [--demo DIR] [--verbose]
#                      [--web DIR | --playground-later]
#   scripts/gallery.sh [--out DIR] --add-playground WEB
#
# --build   the build folder whose plug-ins are shown (default build/release)
# --out     where the page goes (default build/gallery); it is written beside
#           it and renamed at the end, so a failure leaves the old page
# --demo    also writes every program and every clip's settings as 32-bit
#           float WAV files into DIR
# --web     the web build folder (build/web): the page gets the playground of
#           every effect it made
# --playground-later
#           the page is made without the playground and says where each
#           comes; --add-playground WEB then adds the playground of the web
#           build folder WEB to that page (at --out) and makes nothing else
#           (scripts/demo.sh: the page first, the playground minutes later)
set -euo pipefail
cd "$(dirname "$0")/.."

# Debian's interpreter, which the python3-* packages serve.
python=${MARUVANE_PYTHON:-/usr/bin/python3}
if [ ! -x "$python" ]; then
  echo "gallery: $python is missing (Debian package python3)" >&2
  exit 1
fi
for module in numpy matplotlib; do
  if ! "$python" -c "import $module" 2>/dev/null; then
    echo "gallery: the Python module $module is missing (Debian package python3-$module)" >&2
    exit 1
  fi
done
exec "$python" scripts/gallery/gallery.py "$@"
