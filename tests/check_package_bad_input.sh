#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# check_package_bad_input.sh BUILD_DIR
# scripts/package.sh on builds that cannot make a complete package: one that
# lacks a plug-in, one whose bundle lacks a file, one that lacks a CLAP
# library, one that lacks a VST 3 bundle, one that lacks the command-line
# host's manual page and one whose build fails. Each must stop with exit
# status 1 and exactly one line on stderr naming what is missing, and leave
# nothing in the output folder nor any temporary folder. Each build is a
# small CMake project in a folder of its own that installs the files of the
# real build BUILD_DIR (the release one), some left out, under the same
# install rules.
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
# shellcheck source=refusal.sh
. "$(dirname "$0")/refusal.sh"
mapfile -t plugins <"$build/plugins.txt"

# fake_build CASE PLUGINS_COMMAND [SKIP...]: a build root with one configured
# release build whose `plugins` target runs PLUGINS_COMMAND and which
# installs every file of BUILD_DIR's plug-ins and command-line host but
# those whose path (under BUILD_DIR) is one of SKIP.
fake_build() {
  local name=$1 command=$2 project=$work/$1/project
  shift 2
  mkdir -p "$project"
  {
    echo 'cmake_minimum_required(VERSION 3.25)'
    echo 'project(maruvane_fake NONE)'
    echo 'set(MARUVANE_INSTALL_VST_DIR lib/vst CACHE STRING "")'
    echo 'set(MARUVANE_INSTALL_LV2_DIR lib/lv2 CACHE STRING "")'
    echo 'set(MARUVANE_INSTALL_CLAP_DIR lib/clap CACHE STRING "")'
    echo 'set(MARUVANE_INSTALL_VST3_DIR lib/vst3 CACHE STRING "")'
    echo 'set(MARUVANE_INSTALL_PRIVATE_DIR lib/maruvane CACHE STRING "")'
    echo 'set(MARUVANE_CLI ON CACHE BOOL "")'
    echo "add_custom_target(plugins COMMAND $command)"
    echo 'add_custom_target(maruvane)'
    echo 'add_custom_target(maruvane_rtcheck)'
    echo 'add_custom_target(maruvane-gallerytool)'
    # shellcheck disable=SC2016  # ${CMAKE_BINARY_DIR} is CMake's, not the shell's
    printf 'file(WRITE ${CMAKE_BINARY_DIR}/plugins.txt "%s\\n")\n' "$(printf '%s\n' "${plugins[@]}")"
    local file dest component
    while IFS= read -r file; do
      [[ " $* " == *" $file "* ]] && continue
      case "$file" in
        vst/*) dest=lib/vst component=plugins ;;
        lv2/*) dest=lib/$(dirname "$file") component=plugins ;;
        clap/*) dest=lib/clap component=plugins ;;
        vst3/*) dest=lib/$(dirname "$file") component=plugins ;;
        maruvane) dest=bin component=cli ;;
        maruvane-rtcheck.so) dest=lib/maruvane component=cli ;;
      esac
      echo "install(FILES $build/$file DESTINATION $dest COMPONENT $component)"
    done < <(cd "$build" && { find vst lv2 clap vst3 -type f; echo maruvane; echo maruvane-rtcheck.so; } | LC_ALL=C sort)
    [[ " $* " == *" maruvane.1 "* ]] ||
      echo "install(FILES $source/cli/maruvane.1 DESTINATION share/man/man1 COMPONENT cli)"
    echo "install(FILES $build/plugins.txt DESTINATION lib/maruvane COMPONENT cli)"
  } >"$project/CMakeLists.txt"
  cmake -S "$project" -B "$work/$name/build/release" >/dev/null
  echo "$work/$name/build"
}

# expect CASE WORD BUILD_ROOT: package.sh refuses it with one line naming WORD.
expect() {
  local name=$1 word=$2 out=$work/$1/dist status=0
  mkdir -p "$out" "$work/$name/tmp"
  TMPDIR=$work/$name/tmp "$source/scripts/package.sh" --build-root "$3" --out "$out" release \
    >"$work/stdout" 2>"$work/stderr" || status=$?
  refusal "$name" "$word" "$status" "$work/stderr" "$out" "$work/$name/tmp"
}

expect missing-plugin "plug-in smearfold is missing" "$(fake_build missing-plugin true vst/smearfold.so)"
expect missing-bundle-file "bitgrind.lv2 has no presets.ttl" \
  "$(fake_build missing-bundle-file true lv2/bitgrind.lv2/presets.ttl)"
expect missing-clap "CLAP library orbitone.clap is missing" \
  "$(fake_build missing-clap true clap/orbitone.clap)"
expect missing-vst3 "VST 3 bundle sievenest.vst3 is missing" \
  "$(fake_build missing-vst3 true vst3/sievenest.vst3/Contents/x86_64-linux/sievenest.so)"
expect missing-manual-page "maruvane.1 is missing" "$(fake_build missing-manual-page true maruvane.1)"
expect failed-build "the build failed" "$(fake_build failed-build false)"

[ "$failures" -eq 0 ]
