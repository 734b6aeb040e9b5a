#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Makes one release archive per target in dist/:
#   release -> maruvane-VERSION-linux-x86_64.tar.gz
#   linux32 -> maruvane-VERSION-linux-i386.tar.gz
#   win32   -> maruvane-VERSION-win32.zip
#   win64   -> maruvane-VERSION-win64.zip
#   arm64   -> maruvane-VERSION-linux-aarch64.tar.gz
# each holding one folder of the same name with the plug-in libraries
# (stripped), the LV2 bundles in lv2/, the user part of README.md, the
# licence (GPL-2.0-or-later, its full text included) and the gallery page
# (gallery/index.html, made from the Linux x86-64 build: every target
# computes the same output); the Windows archives get the texts with Windows
# line ends.
#
#   scripts/package.sh [PRESET...]    (default: all five)
#
# Builds only the plug-ins of each preset (the `plugins` target). The
# archives do not depend on when or where they were made: entries are
# sorted and carry a fixed date and owner.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=(release linux32 win32 win64 arm64)

version=$(sed -n 's/^project(maruvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "package: no version in CMakeLists.txt" >&2; exit 1; }

# The gallery comes from the release build, whatever the targets.
scripts/install.sh --for release "${presets[@]}"
mkdir -p dist
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The user part of the README: between its two markers, markers left out;
# its figures are in the archive's gallery folder.
sed -n '/^<!-- user part/,/^<!-- end of the user part/p' README.md | sed '1d;$d' |
  sed 's|build/gallery/|gallery/|g' >"$work/README"
[ -s "$work/README" ] || { echo "package: README.md has no user part" >&2; exit 1; }

# The gallery, made again when the release plug-ins are newer than it.
gallery=build/gallery/index.html
cmake --preset release >/dev/null
cmake --build --preset release --target plugins maruvane maruvane-gallerytool -j "$(nproc)"
if [ ! -e "$gallery" ] || [ -n "$(find build/release/vst build/release/maruvane -newer "$gallery" -print -quit)" ]; then
  scripts/gallery.sh
fi

for preset in "${presets[@]}"; do
  case "$preset" in
    release) name=linux-x86_64 ;;
    linux32) name=linux-i386 ;;
    arm64) name=linux-aarch64 ;;
    win32 | win64) name=$preset ;;
    *) echo "package: unknown target $preset" >&2; exit 1 ;;
  esac
  echo "== $preset =="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target plugins -j "$(nproc)"
  # The plug-ins the build says it makes; each must be there.
  mapfile -t plugins <"build/$preset/plugins.txt"
  expected=${#plugins[@]}

  base=maruvane-$version-$name
  stage=$work/$preset
  rm -rf "$stage"
  cmake --install "build/$preset" --component plugins --strip --prefix "$stage/prefix" >/dev/null
  mkdir -p "$stage/$base"
  vstdir=$(sed -n 's/^MARUVANE_INSTALL_VST_DIR:[A-Z]*=//p' "build/$preset/CMakeCache.txt")
  lv2dir=$(sed -n 's/^MARUVANE_INSTALL_LV2_DIR:[A-Z]*=//p' "build/$preset/CMakeCache.txt")
  mv "$stage/prefix/$vstdir"/* "$stage/$base/"
  mkdir "$stage/$base/lv2"
  mv "$stage/prefix/$lv2dir"/* "$stage/$base/lv2/"
  for name in "${plugins[@]}"; do
    if [ ! -f "$stage/$base/$name.so" ] && [ ! -f "$stage/$base/$name.dll" ]; then
      echo "package: $preset: the plug-in $name is missing" >&2
      exit 1
    fi
    if [ ! -d "$stage/$base/lv2/$name.lv2" ]; then
      echo "package: $preset: the LV2 bundle $name.lv2 is missing" >&2
      exit 1
    fi
  done
  count=$(find "$stage/$base" -maxdepth 1 -type f | wc -l)
  if [ "$count" -ne "$expected" ]; then
    echo "package: $preset built $count plug-ins, the build lists $expected" >&2
    exit 1
  fi
  # Every bundle: its manifest, its plug-in's Turtle file, the presets and
  # the binary.
  bundles=0
  for bundle in "$stage/$base/lv2"/*.lv2; do
    name=$(basename "$bundle" .lv2)
    for file in manifest.ttl "$name.ttl" presets.ttl; do
      [ -f "$bundle/$file" ] || { echo "package: $preset: $name.lv2 has no $file" >&2; exit 1; }
    done
    if [ "$(find "$bundle" -type f | wc -l)" -ne 4 ] ||
       { [ ! -f "$bundle/$name.so" ] && [ ! -f "$bundle/$name.dll" ]; }; then
      echo "package: $preset: $name.lv2 does not hold exactly its three Turtle files and its binary" >&2
      exit 1
    fi
    bundles=$((bundles + 1))
  done
  if [ "$bundles" -ne "$expected" ]; then
    echo "package: $preset built $bundles LV2 bundles, the build lists $expected plug-ins" >&2
    exit 1
  fi

  case "$preset" in
    win32 | win64)
      sed 's/$/\r/' "$work/README" >"$stage/$base/README.txt"
      sed 's/$/\r/' LICENSE >"$stage/$base/LICENSE.txt"
      cp -r build/gallery "$stage/$base/gallery"
      archive=$root/dist/$base.zip
      rm -f "$archive"
      find "$stage/$base" -exec touch -h -d @946684800 {} +
      (cd "$stage" && find "$base" | LC_ALL=C sort | zip -q -X -D "$archive" -@)
      ;;
    *)
      cp "$work/README" "$stage/$base/README.md"
      cp LICENSE "$stage/$base/LICENSE"
      cp -r build/gallery "$stage/$base/gallery"
      archive=$root/dist/$base.tar.gz
      tar -C "$stage" --sort=name --mtime=@946684800 --owner=0 --group=0 --numeric-owner \
        -cf - "$base" | gzip -n >"$archive"
      ;;
  esac
  echo "$archive"
  case "$archive" in
    *.zip) unzip -l "$archive" | sed -n '4,$p' | sed '$d' | sed '$d' ;;
    *) tar -tvzf "$archive" ;;
  esac
done
