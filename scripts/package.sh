#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Makes one release archive per target in dist/:
#   release -> maruvane-VERSION-linux-x86_64.tar.gz
#   linux32 -> maruvane-VERSION-linux-i386.tar.gz
#   win32   -> maruvane-VERSION-win32.zip
#   win64   -> maruvane-VERSION-win64.zip
#   arm64   -> maruvane-VERSION-linux-aarch64.tar.gz
# each holding one folder of the same name with the plug-in libraries
# (stripped), the LV2 bundles in lv2/, the CLAP libraries in clap/, the
# VST 3 bundles in vst3/, the user part of README.md, the
# licence (GPL-2.0-or-later, its full text included) and the gallery page
# (gallery/index.html, made from the Linux x86-64 build: every target
# computes the same output); the Windows archives get the texts with Windows
# line ends. The Linux archives also hold the command-line host in tools/,
# laid out as an install prefix: bin/maruvane, its real-time interposer in
# lib/ARCHITECTURE/maruvane/ and its manual page in share/man/man1/.
#
# The Linux targets also get Debian packages (amd64, i386, arm64):
#   maruvane-plugins_VERSION_ARCH.deb  the plug-ins in the folders hosts scan
#                                      (plugin_folders below), the gallery
#                                      in /usr/share/doc/maruvane-plugins/
#   maruvane-tools_VERSION_ARCH.deb    /usr/bin/maruvane, its manual page and
#                                      its interposer
# made with Debian's own tools: dependencies from the binaries
# (dpkg-shlibdeps), the control file from scripts/debian/control
# (dpkg-gencontrol), the copyright and changelog from scripts/debian/.
#
#   scripts/package.sh [--build-root DIR] [--out DIR] [PRESET...]
#                                   (default: build, dist and all five)
#
# Builds only what each preset packages (the `plugins` target, and the
# command-line host where the preset builds it). Everything is made in a
# temporary folder and moved into the output folder only when every target
# is complete: a missing plug-in, bundle or file, or a build that fails,
# stops it with one line on stderr naming what is missing (the build's own
# messages go to stdout), and nothing is written. The archives and packages
# do not depend on when or where they were made: entries are sorted and
# carry a fixed date (the changelog's) and owner.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# The folders hosts scan, each with what goes in it: the install folder
# (CMake cache variable) and where it goes in maruvane-plugins. A new format
# is one line here and its install rule in cmake/MaruvanePlugin.cmake.
plugin_folders=(
  "MARUVANE_INSTALL_VST_DIR usr/lib/vst"
  "MARUVANE_INSTALL_LV2_DIR usr/lib/lv2"
  "MARUVANE_INSTALL_CLAP_DIR usr/lib/clap"
  "MARUVANE_INSTALL_VST3_DIR usr/lib/vst3"
)

build_root=$root/build
out=$root/dist
presets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build-root | --out)
      [ $# -ge 2 ] || { echo "package: $1 needs a folder" >&2; exit 2; }
      mkdir -p "$2"
      if [ "$1" = --out ]; then out=$(cd "$2" && pwd); else build_root=$(cd "$2" && pwd); fi
      shift 2
      ;;
    -*) echo "package: unknown option '$1'" >&2; exit 2 ;;
    *) presets+=("$1"); shift ;;
  esac
done
[ ${#presets[@]} -eq 0 ] && presets=(release linux32 win32 win64 arm64)

fail() { echo "package: $*" >&2; exit 1; }

version=$(sed -n 's/^project(maruvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no version in CMakeLists.txt"
debian_version=$(dpkg-parsechangelog -l scripts/debian/changelog -S Version 2>/dev/null || true)
[ "$debian_version" = "$version" ] ||
  fail "scripts/debian/changelog is at version '$debian_version', CMakeLists.txt at $version"
grep -q "^\.TH MARUVANE 1 .* \"Maruvane $version\"" cli/maruvane.1 ||
  fail "cli/maruvane.1 does not name version $version in its .TH line"
# Every date inside the archives and packages: the changelog's.
epoch=$(dpkg-parsechangelog -l scripts/debian/changelog -S Timestamp)
export SOURCE_DATE_EPOCH=$epoch

# The gallery comes from the release build, whatever the targets.
scripts/install.sh --for release "${presets[@]}" package
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/out"

# The user part of the README: between its two markers, markers left out;
# its figures are in the archive's gallery folder.
sed -n '/^<!-- user part/,/^<!-- end of the user part/p' README.md | sed '1d;$d' |
  sed 's|build/gallery/|gallery/|g' >"$work/README"
[ -s "$work/README" ] || fail "README.md has no user part"

cache_value() {  # cache_value BUILD_DIR NAME
  sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"
}

# configure PRESET: configures the preset's build folder with the preset's
# settings, unless it holds a build of another source folder (the stand-in
# builds of tests/check_package_bad_input.sh).
configure() {
  local dir=$build_root/$1
  if [ -f "$dir/CMakeCache.txt" ] && [ "$(cache_value "$dir" CMAKE_HOME_DIRECTORY)" != "$root" ]; then
    return 0
  fi
  cmake --preset "$1" -B "$dir" >/dev/null 2>&1 ||
    fail "$1: the build folder cannot be configured (cmake --preset $1)"
}

# build PRESET TARGET...: builds the targets; the build's messages go to
# stdout.
build() {
  local preset=$1
  shift
  configure "$preset"
  cmake --build "$build_root/$preset" --target "$@" -j "$(nproc)" 2>&1 ||
    fail "$preset: the build failed (targets: $*; its messages are above)"
}

# ---- build and check every target ------------------------------------------------

has_cli() { [ "$(cache_value "$build_root/$1" MARUVANE_CLI)" = ON ]; }

for preset in "${presets[@]}"; do
  case "$preset" in
    release | linux32 | win32 | win64 | arm64) ;;
    *) fail "unknown target $preset" ;;
  esac
  echo "== $preset =="
  dir=$build_root/$preset
  configure "$preset"
  targets=(plugins)
  has_cli "$preset" && targets+=(maruvane maruvane_rtcheck)
  [ "$preset" = release ] && targets+=(maruvane-gallerytool)
  build "$preset" "${targets[@]}"
  [ -f "$dir/plugins.txt" ] || fail "$preset: the build wrote no plugins.txt"
  # The plug-ins the build says it makes; each must be there.
  mapfile -t plugins <"$dir/plugins.txt"
  [ ${#plugins[@]} -gt 0 ] || fail "$preset: plugins.txt lists no plug-in"
  expected=${#plugins[@]}

  stage=$work/$preset
  mkdir -p "$stage/root/usr"
  cmake --install "$dir" --component plugins --strip --prefix "$stage/root/usr" >/dev/null 2>&1 ||
    fail "$preset: the plug-ins cannot be installed from $dir (a plug-in is missing)"
  vstdir=$stage/root/usr/$(cache_value "$dir" MARUVANE_INSTALL_VST_DIR)
  lv2dir=$stage/root/usr/$(cache_value "$dir" MARUVANE_INSTALL_LV2_DIR)
  clapdir=$stage/root/usr/$(cache_value "$dir" MARUVANE_INSTALL_CLAP_DIR)
  for name in "${plugins[@]}"; do
    [ -f "$vstdir/$name.so" ] || [ -f "$vstdir/$name.dll" ] || fail "$preset: the plug-in $name is missing"
    [ -d "$lv2dir/$name.lv2" ] || fail "$preset: the LV2 bundle $name.lv2 is missing"
    [ -f "$clapdir/$name.clap" ] || fail "$preset: the CLAP library $name.clap is missing"
  done
  count=$(find "$clapdir" -maxdepth 1 -type f | wc -l)
  [ "$count" -eq "$expected" ] || fail "$preset built $count CLAP libraries, the build lists $expected"
  count=$(find "$vstdir" -maxdepth 1 -type f | wc -l)
  [ "$count" -eq "$expected" ] || fail "$preset built $count plug-ins, the build lists $expected"
  # Every bundle: its manifest, its plug-in's Turtle file, the presets and
  # the binary.
  bundles=0
  for bundle in "$lv2dir"/*.lv2; do
    [ -d "$bundle" ] || continue
    name=$(basename "$bundle" .lv2)
    for file in manifest.ttl "$name.ttl" presets.ttl; do
      [ -f "$bundle/$file" ] || fail "$preset: $name.lv2 has no $file"
    done
    if [ "$(find "$bundle" -type f | wc -l)" -ne 4 ] ||
       { [ ! -f "$bundle/$name.so" ] && [ ! -f "$bundle/$name.dll" ]; }; then
      fail "$preset: $name.lv2 does not hold exactly its three Turtle files and its binary"
    fi
    bundles=$((bundles + 1))
  done
  [ "$bundles" -eq "$expected" ] || fail "$preset built $bundles LV2 bundles, the build lists $expected plug-ins"
  # Every VST 3 bundle: its one module, in this target's folder.
  vst3dir=$stage/root/usr/$(cache_value "$dir" MARUVANE_INSTALL_VST3_DIR)
  for name in "${plugins[@]}"; do
    [ -d "$vst3dir/$name.vst3/Contents" ] || fail "$preset: the VST 3 bundle $name.vst3 is missing"
    modules=$(find "$vst3dir/$name.vst3/Contents" -mindepth 2 -maxdepth 2 -type f \
                \( -name "$name.so" -o -name "$name.vst3" \) | wc -l)
    [ "$modules" -eq 1 ] || fail "$preset: the VST 3 bundle $name.vst3 has no module"
  done
  count=$(find "$vst3dir" -type f | wc -l)
  [ "$count" -eq "$expected" ] || fail "$preset built $count VST 3 modules, the build lists $expected plug-ins"

  if has_cli "$preset"; then
    mkdir -p "$stage/tools/usr"
    cmake --install "$dir" --component cli --strip --prefix "$stage/tools/usr" >/dev/null 2>&1 ||
      fail "$preset: the command-line host cannot be installed from $dir (maruvane is missing)"
    private=$(cache_value "$dir" MARUVANE_INSTALL_PRIVATE_DIR)
    for file in bin/maruvane share/man/man1/maruvane.1 "$private/maruvane-rtcheck.so" "$private/plugins.txt"; do
      [ -f "$stage/tools/usr/$file" ] || fail "$preset: the command-line host's $file is missing"
    done
  fi
done

# The gallery, made again when the release plug-ins are newer than it.
gallery=$build_root/gallery
if [[ " ${presets[*]} " != *" release "* ]]; then
  build release plugins maruvane maruvane-gallerytool
fi
if [ ! -e "$gallery/index.html" ] ||
   [ -n "$(find "$build_root/release/vst" "$build_root/release/maruvane" -newer "$gallery/index.html" -print -quit)" ]; then
  # With the playground when the web preset is built.
  web=()
  [ -f "$build_root/web/web/maruvane-web.js" ] && web=(--web "$build_root/web")
  scripts/gallery.sh --build "$build_root/release" --out "$gallery" "${web[@]}"
fi
[ -f "$gallery/index.html" ] || fail "the gallery ($gallery/index.html) is missing"

# ---- Debian packages ---------------------------------------------------------------

# Debian's tools read debian/control and debian/changelog from where they run.
mkdir -p "$work/source/debian"
cp scripts/debian/control scripts/debian/changelog "$work/source/debian/"

# make_deb PACKAGE ARCH TREE [LIBRARY_DIR]: the package of TREE (its usr/),
# with the documents every package carries; LIBRARY_DIR is where the
# target's run-time libraries are when they are not the build machine's.
make_deb() {
  local package=$1 arch=$2 tree=$3 libdir=${4:-} doc
  doc=$tree/usr/share/doc/$package
  mkdir -p "$doc" "$tree/DEBIAN"
  cp scripts/debian/copyright "$doc/copyright"
  gzip -9n <scripts/debian/changelog >"$doc/changelog.gz"
  if [ -f "scripts/debian/$package.lintian-overrides" ]; then
    mkdir -p "$tree/usr/share/lintian/overrides"
    cp "scripts/debian/$package.lintian-overrides" "$tree/usr/share/lintian/overrides/$package"
  fi
  find "$tree" -type d -exec chmod 755 {} +
  find "$tree" -type f -exec chmod 644 {} +
  if [ -d "$tree/usr/bin" ]; then chmod 755 "$tree"/usr/bin/*; fi

  # Dependencies from the ELF files' needs.
  local elves=() substvars=$work/source/debian/$package.substvars
  mapfile -t elves < <(find "$tree/usr" -type f -exec sh -c \
    'head -c 4 "$1" | grep -q "^.ELF" && echo "$1"' sh {} \; | LC_ALL=C sort)
  rm -f "$substvars"
  (cd "$work/source" &&
    DEB_HOST_ARCH=$arch dpkg-shlibdeps -T"debian/$package.substvars" ${libdir:+-l"$libdir"} \
      "${elves[@]}" 2>"$work/shlibdeps.log") ||
    fail "$package ($arch): dpkg-shlibdeps failed: $(grep -m1 error "$work/shlibdeps.log")"
  # Debian's cross run-time names its libraries' packages with their
  # architecture (libc6:arm64, libgcc-s1-arm64-cross); inside a package of
  # that architecture the package itself is meant: libc6, libgcc-s1.
  sed -i -e "s/:$arch\b//g" -e "s/-$arch-cross\b//g" "$substvars"
  local built_using=()
  [ -n "${fftw_version:-}" ] && built_using=(-V"maruvane:Built-Using=fftw3 (= $fftw_version)")
  (cd "$work/source" &&
    DEB_HOST_ARCH=$arch dpkg-gencontrol -p"$package" -T"debian/$package.substvars" \
      -P"$tree" -DArchitecture="$arch" "${built_using[@]}" 2>"$work/gencontrol.log") ||
    fail "$package ($arch): dpkg-gencontrol failed: $(head -n 1 "$work/gencontrol.log")"
  (cd "$tree" && find usr -type f | LC_ALL=C sort | xargs md5sum) >"$tree/DEBIAN/md5sums"
  chmod 644 "$tree/DEBIAN/control" "$tree/DEBIAN/md5sums"
  find "$tree" -exec touch -h -d @"$epoch" {} +
  dpkg-deb --root-owner-group -Zxz --build "$tree" \
    "$work/out/${package}_${version}_$arch.deb" >/dev/null
}

for preset in "${presets[@]}"; do
  case "$preset" in
    release) arch=amd64 libdir= ;;
    linux32) arch=i386 libdir= ;;
    arm64) arch=arm64 libdir=/usr/aarch64-linux-gnu/lib ;;
    *) continue ;;
  esac
  dir=$build_root/$preset
  stage=$work/$preset
  # The FFTW inside Smearfold: Debian's, or built from Debian's source for
  # a cross target (scripts/build-fftw.sh keeps its version).
  if [ "$preset" = release ]; then
    fftw_version=$(dpkg-query -W -f='${source:Version}' libfftw3-dev)
  else
    fftw_version=$(sed -n '1s/^fftw3 (\(.*\))$/\1/p' "$(scripts/build-fftw.sh "$preset")/build-key")
  fi
  [ -n "$fftw_version" ] || fail "$preset: the version of FFTW inside Smearfold is unknown"

  tree=$stage/deb-plugins
  mkdir -p "$tree"
  for entry in "${plugin_folders[@]}"; do
    read -r variable destination <<<"$entry"
    mkdir -p "$tree/$(dirname "$destination")"
    cp -a "$stage/root/usr/$(cache_value "$dir" "$variable")" "$tree/$destination"
  done
  mkdir -p "$tree/usr/share/doc/maruvane-plugins"
  cp -r "$gallery" "$tree/usr/share/doc/maruvane-plugins/gallery"
  gzip -9n <"$work/README" >"$tree/usr/share/doc/maruvane-plugins/README.md.gz"
  make_deb maruvane-plugins "$arch" "$tree" "$libdir"

  if [ -d "$stage/tools" ]; then
    fftw_version=
    tree=$stage/deb-tools
    mkdir -p "$tree"
    cp -a "$stage/tools/usr" "$tree/usr"
    gzip -9n "$tree/usr/share/man/man1/maruvane.1"
    make_deb maruvane-tools "$arch" "$tree" "$libdir"
  fi
done

# ---- archives ----------------------------------------------------------------------

for preset in "${presets[@]}"; do
  case "$preset" in
    release) name=linux-x86_64 ;;
    linux32) name=linux-i386 ;;
    arm64) name=linux-aarch64 ;;
    win32 | win64) name=$preset ;;
  esac
  dir=$build_root/$preset
  stage=$work/$preset
  base=maruvane-$version-$name
  mkdir -p "$stage/$base/lv2" "$stage/$base/clap"
  mv "$stage/root/usr/$(cache_value "$dir" MARUVANE_INSTALL_VST_DIR)"/* "$stage/$base/"
  mv "$stage/root/usr/$(cache_value "$dir" MARUVANE_INSTALL_LV2_DIR)"/* "$stage/$base/lv2/"
  mv "$stage/root/usr/$(cache_value "$dir" MARUVANE_INSTALL_CLAP_DIR)"/* "$stage/$base/clap/"
  mkdir -p "$stage/$base/vst3"
  mv "$stage/root/usr/$(cache_value "$dir" MARUVANE_INSTALL_VST3_DIR)"/* "$stage/$base/vst3/"
  case "$preset" in
    win32 | win64)
      sed 's/$/\r/' "$work/README" >"$stage/$base/README.txt"
      sed 's/$/\r/' LICENSE >"$stage/$base/LICENSE.txt"
      cp -r "$gallery" "$stage/$base/gallery"
      archive=$base.zip
      find "$stage/$base" -exec touch -h -d @"$epoch" {} +
      (cd "$stage" && find "$base" | LC_ALL=C sort | zip -q -X -D "$work/out/$archive" -@)
      ;;
    *)
      cp "$work/README" "$stage/$base/README.md"
      cp LICENSE "$stage/$base/LICENSE"
      cp -r "$gallery" "$stage/$base/gallery"
      [ -d "$stage/tools" ] && cp -a "$stage/tools/usr" "$stage/$base/tools"
      archive=$base.tar.gz
      tar -C "$stage" --sort=name --mtime=@"$epoch" --owner=0 --group=0 --numeric-owner \
        -cf - "$base" | gzip -n >"$work/out/$archive"
      ;;
  esac
done

# Every target is complete: only now does anything reach the output folder.
mkdir -p "$out"
for file in "$work/out"/*; do
  mv -f "$file" "$out/"
  echo "$out/$(basename "$file")"
  case "$file" in
    *.zip) unzip -l "$out/$(basename "$file")" | sed -n '4,$p' | sed '$d' | sed '$d' ;;
    *.deb) dpkg-deb --info "$out/$(basename "$file")" | sed -n '/Package:/,$p'
           dpkg-deb --contents "$out/$(basename "$file")" ;;
    *) tar -tvzf "$out/$(basename "$file")" ;;
  esac
done
