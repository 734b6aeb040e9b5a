#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# check_packages.sh DIST_DIR PLUGINS_TXT
# The Debian packages scripts/package.sh made, checked as a user gets them:
#  - lintian reports no error and no warning on any of them;
#  - every ELF file of a package is of the package's architecture;
#  - the two packages of each architecture install into a throw-away root
#    with this machine's package set (its dpkg status, file lists and
#    architectures, so dependencies are checked for real), the installed
#    maruvane shows a plug-in by path and by name and finds its real-time
#    interposer (the i386 and arm64 ones under qemu, through binfmt_misc),
#    lv2ls lists exactly the plug-ins of PLUGINS_TXT as urn:maruvane:NAME,
#    /usr/lib/clap holds exactly their NAME.clap libraries, /usr/lib/vst3
#    exactly their VST 3 bundles (NAME.vst3/Contents/ARCH-linux/NAME.so),
#    and purging both packages leaves nothing of them behind;
#  - on amd64 also: the manual page reads, and the demo renders our
#    plug-ins and not the others in the same folder.
set -euo pipefail
dist=$(cd "$1" && pwd)
mapfile -t plugins <"$2"
version=$(sed -n 's/^project(maruvane VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../CMakeLists.txt")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
# same_listing OK FAILED LISTED EXPECTED: "ok OK: " and the listing when the
# two sorted listings are equal, otherwise the failure FAILED and both.
same_listing() {
  if [ "$3" = "$4" ]; then
    echo "ok $1: $(tr '\n' ' ' <<<"$3")"
  else
    fail "$2"
    echo "$3"
    echo "expected:"
    echo "$4"
  fi
}

# The packages there must be: both for every architecture.
archs=(amd64 i386 arm64)
debs=()
for arch in "${archs[@]}"; do
  for package in maruvane-plugins maruvane-tools; do
    deb=$dist/${package}_${version}_$arch.deb
    if [ -f "$deb" ]; then debs+=("$deb"); else fail "no package $(basename "$deb")"; fi
  done
done
[ ${#debs[@]} -gt 0 ] || exit 1

# lintian: errors and warnings fail (overrides, each with its reason, are in
# scripts/debian/PACKAGE.lintian-overrides).
if lintian --allow-root --fail-on error,warning "${debs[@]}" >"$work/lintian" 2>&1; then
  echo "ok lintian: $(grep -c '^[EW]:' "$work/lintian" || true) errors or warnings"
else
  fail "lintian:"
  cat "$work/lintian"
fi

# The ELF files of each package: all of its architecture.
for deb in "${debs[@]}"; do
  arch=$(dpkg-deb -f "$deb" Architecture)
  case "$arch" in
    amd64) want='ELF 64-bit LSB .*x86-64' ;;
    i386) want='ELF 32-bit LSB .*Intel 80386' ;;
    arm64) want='ELF 64-bit LSB .*ARM aarch64' ;;
    *) fail "$(basename "$deb"): unexpected architecture $arch"; continue ;;
  esac
  tree=$work/tree-$(basename "$deb" .deb)
  dpkg-deb -x "$deb" "$tree"
  elves=0 wrong=0
  while IFS= read -r -d '' file; do
    type=$(file -b "$file")
    [[ "$type" == ELF* ]] || continue
    elves=$((elves + 1))
    if ! [[ "$type" =~ $want ]]; then
      fail "$(basename "$deb"): ${file#"$tree"} is $type"
      wrong=$((wrong + 1))
    fi
  done < <(find "$tree" -type f -print0)
  if [ "$elves" -eq 0 ]; then
    fail "$(basename "$deb"): no binaries"
  elif [ "$wrong" -eq 0 ]; then
    echo "ok $(basename "$deb"): $elves binaries, all $arch"
  fi
done

# ---- installed into a throw-away root -----------------------------------------------

expect() {  # expect CASE PATTERN COMMAND...: COMMAND succeeds, its output matches PATTERN
  local name=$1 pattern=$2 output status=0
  shift 2
  output=$("$@" 2>&1) || status=$?
  if [ "$status" -ne 0 ]; then
    fail "$name: exit status $status:"
    echo "$output"
  elif ! grep -q -- "$pattern" <<<"$output"; then
    fail "$name: no '$pattern' in:"
    echo "$output"
  else
    echo "ok $name"
  fi
}

# check_installed ARCH: both packages of ARCH installed into a root of their
# own (the plug-in packages of two architectures share their paths), used,
# and purged.
check_installed() {
  local arch=$1 root=$work/root-$1
  local admin=$root/var/lib/dpkg
  local pair=("$dist/maruvane-plugins_${version}_$arch.deb" "$dist/maruvane-tools_${version}_$arch.deb")
  [ -f "${pair[0]}" ] && [ -f "${pair[1]}" ] || return 0  # reported above
  mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
  cp /var/lib/dpkg/status /var/lib/dpkg/arch "$admin/"
  cp /var/lib/dpkg/info/*.list "$admin/info/"
  : >"$admin/available"
  if ! dpkg --root="$root" --log=/dev/null --install "${pair[@]}" >"$work/dpkg" 2>&1; then
    fail "$arch: dpkg --install:"
    cat "$work/dpkg"
    return 0
  fi
  echo "ok $arch installed: $(dpkg --root="$root" -l 'maruvane-*' | awk '/^ii/ {printf "%s ", $2}')"

  # The i386 and arm64 programs start through binfmt_misc, under qemu (the
  # aarch64 one with the C and C++ libraries of Debian's cross run-time,
  # which match the loader qemu finds there, as in the arm64 build's tests).
  local maruvane=(env) vst=$root/usr/lib/vst
  [ "$arch" = arm64 ] && maruvane+=(LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib)
  maruvane+=("$root/usr/bin/maruvane")
  expect "$arch info by path" "unique ID" "${maruvane[@]}" info "$vst/kneecrush.so"
  expect "$arch info by name" "plug-in       $vst/kneecrush.so" "${maruvane[@]}" info kneecrush
  expect "$arch interposer found" "counted by the preloaded maruvane-rtcheck.so" \
    "${maruvane[@]}" validate kneecrush --step realtime --strictness 1

  if [ "$arch" = amd64 ]; then
    expect "manual page" "maruvane validate PLUGIN" man -l "$root/usr/share/man/man1/maruvane.1.gz"
    # The system folder holds other makers' plug-ins too (one of Debian's
    # beside ours, where dpf-plugins-vst is installed, and a file that is no
    # plug-in): demo renders ours and only ours.
    local foreign=/usr/lib/vst/MVerb-vst.so file name ours
    if [ -f "$foreign" ]; then
      cp "$foreign" "$vst/"
    else
      echo "skipped: no $foreign (Debian package dpf-plugins-vst) beside ours for the demo"
    fi
    echo "not a plug-in" >"$vst/broken.so"
    expect "demo renders ours only" "done: ${#plugins[@]} plug-ins" "${maruvane[@]}" demo "$work/demo"
    for file in "$work/demo"/*; do
      file=$(basename "$file")
      [ "$file" = input.wav ] && continue
      ours=0
      for name in "${plugins[@]}"; do [[ "$file" == "$name"-* ]] && ours=1; done
      [ "$ours" -eq 1 ] || fail "demo rendered a plug-in not ours: $file"
    done
    rm -f "$vst/$(basename "$foreign")" "$vst/broken.so"
  fi

  local expected listed left
  expected=$(printf 'urn:maruvane:%s\n' "${plugins[@]}" | LC_ALL=C sort)
  listed=$(LV2_PATH=$root/usr/lib/lv2 lv2ls 2>&1 | LC_ALL=C sort)
  same_listing "$arch lv2ls" "$arch lv2ls listed:" "$listed" "$expected"

  expected=$(printf '%s.clap\n' "${plugins[@]}" | LC_ALL=C sort)
  listed=$(cd "$root/usr/lib/clap" 2>/dev/null && find . -type f -printf '%P\n' | LC_ALL=C sort)
  same_listing "$arch /usr/lib/clap" "$arch /usr/lib/clap holds:" "$listed" "$expected"

  local contents=x86_64-linux name
  [ "$arch" = i386 ] && contents=i386-linux
  [ "$arch" = arm64 ] && contents=aarch64-linux
  expected=$(for name in "${plugins[@]}"; do echo "$name.vst3/Contents/$contents/$name.so"; done |
    LC_ALL=C sort)
  listed=$(cd "$root/usr/lib/vst3" 2>/dev/null && find . -type f -printf '%P\n' | LC_ALL=C sort)
  same_listing "$arch vst3 bundles" "$arch /usr/lib/vst3 holds:" "$listed" "$expected"
  # The exports, read with this machine's nm (x86-64 binaries only).
  if [ "$arch" = amd64 ]; then
    for name in "${plugins[@]}"; do
      "$(dirname "$0")/check_exports.sh" "$root/usr/lib/vst3/$name.vst3/Contents/$contents/$name.so" \
        objdump GetPluginFactory ModuleEntry ModuleExit >/dev/null ||
        fail "$name.vst3 does not export exactly the VST 3 entries"
    done
  fi

  # Purged, nothing of them is left: no file, and no folder but the empty
  # ones other packages of this machine own too.
  if ! dpkg --root="$root" --log=/dev/null --purge maruvane-plugins maruvane-tools >"$work/dpkg" 2>&1; then
    fail "$arch: dpkg --purge:"
    cat "$work/dpkg"
  fi
  left=$(cd "$root" && find . -path ./var/lib/dpkg -prune -o \( ! -type d -o -name '*maruvane*' -o -name '*.lv2' -o -name '*.vst3' \) -print)
  if [ -n "$left" ]; then
    fail "$arch: left behind after purging:"
    echo "$left"
  else
    echo "ok $arch purged: nothing left"
  fi
}

for arch in "${archs[@]}"; do
  check_installed "$arch"
done

[ "$failures" -eq 0 ]
