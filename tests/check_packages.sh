#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# check_packages.sh DIST_DIR PLUGINS_TXT
# The Debian packages scripts/package.sh made, checked as a user gets them:
#  - lintian reports no error and no warning on any of them;
#  - every ELF file of a package is of the package's architecture;
#  - the amd64 packages install into a throw-away root with this machine's
#    package set (its dpkg status and file lists, so dependencies are
#    checked for real), the installed maruvane shows a plug-in by path and
#    by name, finds its real-time interposer, and its demo renders our
#    plug-ins and not the others in the same folder, lv2ls lists exactly the
#    plug-ins of PLUGINS_TXT as urn:maruvane:NAME, /usr/lib/clap holds
#    exactly their NAME.clap libraries, /usr/lib/vst3 holds exactly their
#    VST 3 bundles (NAME.vst3/Contents/x86_64-linux/NAME.so, exporting the
#    VST 3 entries), and purging both
#    packages leaves nothing of them behind.
set -euo pipefail
dist=$(cd "$1" && pwd)
mapfile -t plugins <"$2"
version=$(sed -n 's/^project(maruvane VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../CMakeLists.txt")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# The packages there must be, by architecture; the tools are built for the
# build machine's architecture only.
debs=()
for package in maruvane-plugins_amd64 maruvane-plugins_i386 maruvane-plugins_arm64 maruvane-tools_amd64; do
  deb=$dist/${package%_*}_${version}_${package#*_}.deb
  if [ -f "$deb" ]; then debs+=("$deb"); else fail "no package $(basename "$deb")"; fi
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
root=$work/root
admin=$root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
cp /var/lib/dpkg/status "$admin/status"
cp /var/lib/dpkg/info/*.list "$admin/info/"
: >"$admin/available"
amd64=("$dist/maruvane-plugins_${version}_amd64.deb" "$dist/maruvane-tools_${version}_amd64.deb")
if ! dpkg --root="$root" --log=/dev/null --install "${amd64[@]}" >"$work/dpkg" 2>&1; then
  fail "dpkg --install:"
  cat "$work/dpkg"
  exit 1
fi
echo "ok installed: $(dpkg --root="$root" -l 'maruvane-*' | awk '/^ii/ {printf "%s ", $2}')"

maruvane=$root/usr/bin/maruvane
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
expect "info by path" "unique ID" "$maruvane" info "$root/usr/lib/vst/kneecrush.so"
expect "info by name" "plug-in       $root/usr/lib/vst/kneecrush.so" "$maruvane" info kneecrush
expect "interposer found" "counted by the preloaded maruvane-rtcheck.so" \
  "$maruvane" validate kneecrush --step realtime --strictness 1
expect "manual page" "maruvane validate PLUGIN" man -l "$root/usr/share/man/man1/maruvane.1.gz"
# The system folder holds other makers' plug-ins too (one of Debian's beside
# ours, and a file that is no plug-in): demo renders ours and only ours.
foreign=/usr/lib/vst/MVerb-vst.so
cp "$foreign" "$root/usr/lib/vst/"
echo "not a plug-in" >"$root/usr/lib/vst/broken.so"
expect "demo renders ours only" "done: ${#plugins[@]} plug-ins" "$maruvane" demo "$work/demo"
for file in "$work/demo"/*; do
  file=$(basename "$file")
  [ "$file" = input.wav ] && continue
  ours=0
  for name in "${plugins[@]}"; do [[ "$file" == "$name"-* ]] && ours=1; done
  [ "$ours" -eq 1 ] || fail "demo rendered a plug-in not ours: $file"
done
rm "$root/usr/lib/vst/$(basename "$foreign")" "$root/usr/lib/vst/broken.so"

expected=$(printf 'urn:maruvane:%s\n' "${plugins[@]}" | LC_ALL=C sort)
listed=$(LV2_PATH=$root/usr/lib/lv2 lv2ls 2>&1 | LC_ALL=C sort)
if [ "$listed" = "$expected" ]; then
  echo "ok lv2ls: $(tr '\n' ' ' <<<"$listed")"
else
  fail "lv2ls listed:"
  echo "$listed"
  echo "expected:"
  echo "$expected"
fi

expected=$(printf '%s.clap\n' "${plugins[@]}" | LC_ALL=C sort)
listed=$(cd "$root/usr/lib/clap" 2>/dev/null && find . -type f -printf '%P\n' | LC_ALL=C sort)
if [ "$listed" = "$expected" ]; then
  echo "ok /usr/lib/clap: $(tr '\n' ' ' <<<"$listed")"
else
  fail "/usr/lib/clap holds:"
  echo "$listed"
  echo "expected:"
  echo "$expected"
fi
expected=$(for name in "${plugins[@]}"; do echo "./$name.vst3/Contents/x86_64-linux/$name.so"; done |
  LC_ALL=C sort)
listed=$(cd "$root/usr/lib/vst3" && find . -type f | LC_ALL=C sort)
if [ "$listed" = "$expected" ]; then
  echo "ok vst3 bundles: $(tr '\n' ' ' <<<"$listed")"
else
  fail "/usr/lib/vst3 holds:"
  echo "$listed"
fi
for name in "${plugins[@]}"; do
  "$(dirname "$0")/check_exports.sh" "$root/usr/lib/vst3/$name.vst3/Contents/x86_64-linux/$name.so" \
    objdump GetPluginFactory ModuleEntry ModuleExit >/dev/null ||
    fail "$name.vst3 does not export exactly the VST 3 entries"
done

# Purged, nothing of them is left: no file, and no folder but the empty
# ones other packages of this machine own too.
if ! dpkg --root="$root" --log=/dev/null --purge maruvane-plugins maruvane-tools >"$work/dpkg" 2>&1; then
  fail "dpkg --purge:"
  cat "$work/dpkg"
fi
left=$(cd "$root" && find . -path ./var/lib/dpkg -prune -o \( ! -type d -o -name '*maruvane*' -o -name '*.lv2' -o -name '*.vst3' \) -print)
if [ -n "$left" ]; then
  fail "left behind after purging:"
  echo "$left"
else
  echo "ok purged: nothing left"
fi

[ "$failures" -eq 0 ]
