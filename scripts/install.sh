#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Prepares a Debian 12 machine for building and testing the presets asked
# for, and only as far as they need:
#  - the Debian packages of the lists they need (scripts/packages-NEED.txt),
# and for the other targets (linux32, win32, win64, arm64) also
#  - the bookworm-backports suite (a current qemu-user) and deb-src entries
#    (FFTW's source package for the Windows builds),
#  - the i386 architecture (wine32 and the i386 run-time) and the arm64 one
#    (libraries the aarch64 command-line host links),
#  - qemu-i386 registered with binfmt_misc, so 32-bit x86 programs (the
#    linux32 tests and wine32) run on a 64-bit-only kernel, and qemu-aarch64
#    likewise, with the aarch64 run-time of Debian's cross packages, for the
#    arm64 tests.
# Each step is checked before it is done: on a prepared machine the script
# changes nothing, prints nothing and takes well under a second. Runs as
# root, or through sudo otherwise (only when something is missing).
#
#   scripts/install.sh                 everything, for every preset
#   scripts/install.sh --for PRESET... what those presets' builds and tests
#                                      need (scripts/test.sh PRESET...);
#                                      "package" stands for what making and
#                                      checking the Debian packages needs
#   scripts/install.sh --demo          only what the native build and the
#                                      demo need (packages-demo.txt, and
#                                      packages-web.txt for the playground,
#                                      with the deb-src entry for FFTW's
#                                      source): no backports, no foreign
#                                      architecture, no emulator
#
# The lists each preset needs are in needs_of below; adding a package for a
# preset is a line in one of its lists. Everything is every list.
#
# A list: one package per line; "#" starts a comment. NAME:ARCH names a
# foreign-architecture package, NAME/SUITE one that must come from SUITE
# (from a backports suite: a version marked "~bpo").
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# needs_of PRESET: the lists it needs (packages-NEED.txt), or "all" for
# every list and the system steps of the other targets.
needs_of() {
  case "$1" in
    demo) echo demo ;;
    release | tsan) echo demo test ;;
    sanitize) echo demo test sanitize ;;
    linux32 | win32 | win64 | arm64) echo all ;;
    package) echo demo package ;;
    web) echo demo test web ;;
    web-demo) echo demo web ;;
    *) return 1 ;;
  esac
}
known_presets="release, sanitize, tsan, linux32, win32, win64, arm64, web, web-demo, demo, package"

mode=full  # full: every list and the system steps; native: the lists in needs
needs=()
case "${1:-}" in
  "") ;;
  --demo)
    [ $# -eq 1 ] || { echo "install: --demo takes nothing more (got '$2')" >&2; exit 2; }
    mode=native
    needs=(demo web)
    ;;
  --for)
    shift
    [ $# -gt 0 ] || { echo "install: --for needs one or more presets ($known_presets)" >&2; exit 2; }
    mode=native
    for preset in "$@"; do
      if ! preset_needs=$(needs_of "$preset"); then
        echo "install: no preset '$preset' (the presets: $known_presets)" >&2
        exit 2
      fi
      for need in $preset_needs; do
        if [ "$need" = all ]; then mode=full; continue; fi
        [[ " ${needs[*]} " == *" $need "* ]] || needs+=("$need")
      done
    done
    ;;
  *) echo "install: unknown option '$1' (--for PRESET..., --demo or nothing)" >&2; exit 2 ;;
esac
lists=()
if [ "$mode" = full ]; then
  lists=("$here"/packages-*.txt)
else
  for need in "${needs[@]}"; do lists+=("$here/packages-$need.txt"); done
fi

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

say() { echo "install: $*"; }

codename=bookworm
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
apt_changed=0

# --- apt sources --------------------------------------------------------------
# apt rebuilds its whole cache on every call on machines that keep none, a
# few seconds each, so the warm path asks apt nothing: an index file in
# /var/lib/apt/lists shows that a suite is configured and has been read.

native=$(dpkg --print-architecture)
has_index() {  # has_index SUITE (binary-$native_Packages | source_Sources)
  compgen -G "/var/lib/apt/lists/*_dists_$1_main_$2*" >/dev/null
}

add_source() {  # add_source FILE TYPES SUITE
  # New entries use the mirror this machine already uses for the main suite.
  # ($(REPO_URI) is apt's own field, not the shell's.)
  local mirror
  # shellcheck disable=SC2016
  mirror=$(apt-get indextargets --no-release-info --format '$(REPO_URI)' \
             'Identifier: Packages' "Release: $codename" 2>/dev/null | head -n 1)
  if [ -z "$mirror" ]; then
    echo "install: no apt source for Debian $codename is configured" >&2
    exit 1
  fi
  say "adding apt source $1 ($2 $3)"
  printf 'Types: %s\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: %s\n' \
    "$2" "$mirror" "$3" "$keyring" | as_root tee "/etc/apt/sources.list.d/$1" >/dev/null
  apt_changed=1
}

configured() {  # configured TYPE SUITE: some apt source file has such an entry
  # (--no-release-info: from the source files alone, read or not)
  # shellcheck disable=SC2016
  [ -n "$(apt-get indextargets --no-release-info --format '$(IDENTIFIER)' \
            "Identifier: $1" "Release: $2" 2>/dev/null)" ]
}

if [ "$mode" = full ]; then
if ! has_index "$codename-backports" "binary-${native}_Packages" ||
   ! has_index "$codename-backports" source_Sources; then
  # Lists missing: either not configured or not read yet.
  types=
  configured Packages "$codename-backports" || types="deb"
  configured Sources "$codename-backports" || types="$types deb-src"
  if [ -n "$types" ]; then
    add_source maruvane-backports.sources "${types# }" "$codename-backports"
  else
    apt_changed=1
  fi
fi
fi  # full
# FFTW's source package, which scripts/build-fftw.sh builds for the other
# targets and for WebAssembly (the web list's presets and the demo).
if [ "$mode" = full ] || [[ " ${needs[*]} " == *" web "* ]]; then
if ! has_index "$codename" source_Sources; then
  if ! configured Sources "$codename"; then
    add_source maruvane-deb-src.sources deb-src "$codename"
  else
    apt_changed=1
  fi
fi
fi  # deb-src
if [ "$mode" = full ]; then

# --- architectures ------------------------------------------------------------

for arch in i386 arm64; do
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    say "adding the $arch architecture"
    as_root dpkg --add-architecture "$arch"
    apt_changed=1
  fi
done
fi  # full

# --- packages -----------------------------------------------------------------

updated=0
apt_update() {
  if [ "$updated" -eq 0 ]; then
    as_root apt-get update -qq
    updated=1
  fi
}
[ "$apt_changed" -eq 1 ] && apt_update

# The entries of the lists, each once, in their order.
read_packages() {
  sed -e 's/#.*//' -e 's/[[:space:]]//g' "${lists[@]}" | awk 'NF && !seen[$0]++'
}
mapfile -t entries < <(read_packages)

# Installed versions of every listed package, from one dpkg query (each
# query reads the whole status file). Keys: NAME for native and
# architecture-independent packages, NAME:ARCH for foreign ones.
declare -A installed=()
while IFS='|' read -r name arch status version; do
  [[ "$status" == *"ok installed" ]] || continue
  if [ "$arch" = "$native" ] || [ "$arch" = all ]; then
    installed[$name]=$version
  else
    installed[$name:$arch]=$version
  fi
done < <(dpkg-query -W -f='${Package}|${Architecture}|${Status}|${Version}\n' \
           "${entries[@]%%/*}" 2>/dev/null || true)

satisfied() {  # satisfied ENTRY
  local name=${1%%/*} suite='' have
  [ "$name" != "$1" ] && suite=${1#*/}
  have=${installed[$name]:-}
  [ -n "$have" ] || return 1
  # Debian marks every backports build with "~bpo" in its version.
  case "$suite" in
    *-backports) [[ "$have" == *~bpo* ]] ;;
    *) return 0 ;;
  esac
}

missing=()
for entry in "${entries[@]}"; do
  satisfied "$entry" || missing+=("$entry")
done

if [ ${#missing[@]} -gt 0 ]; then
  apt_update
  say "installing ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  # What apt-get could not satisfy it has already reported; a NAME/SUITE
  # entry may still have come from another suite, so check those.
  for entry in "${missing[@]}"; do
    [ "${entry%%/*}" = "$entry" ] && continue
    version=$(dpkg-query -W -f='${Version}' "${entry%%/*}")
    if [[ "$entry" == *-backports && "$version" != *~bpo* ]]; then
      echo "install: $entry: installed $version, not the backports version" >&2
      exit 1
    fi
  done
fi

[ "$mode" = full ] || exit 0

# --- qemu-i386 and qemu-aarch64 through binfmt_misc ----------------------------

binfmt=/proc/sys/fs/binfmt_misc
qemu_major=$(qemu-i386 --version | sed -n 's/^qemu-i386 version \([0-9]*\).*/\1/p')
if [ "${qemu_major:-0}" -lt 8 ]; then
  echo "install: qemu-i386 ${qemu_major:-?} is too old (wine32 needs 8 or later)" >&2
  exit 1
fi

if [ ! -e "$binfmt/register" ]; then
  say "mounting binfmt_misc"
  as_root mount -t binfmt_misc binfmt_misc "$binfmt"
fi

# register_qemu NAME: registers qemu's own entry NAME (qemu-i386,
# qemu-aarch64) as qemu-user ships it.
# The registration opens its interpreter once (flag F): a registration made
# before qemu-user was upgraded still runs the old binary, so it is renewed
# whenever the binary on disk was installed after the registration was made
# (dpkg keeps the packaged modification time, so the change time tells).
register_qemu() {
  local name=$1 conf=/usr/share/qemu/binfmt.d/$1.conf interpreter register=0
  interpreter=$(awk -F: '{print $7}' "$conf")
  if [ ! -e "$binfmt/$name" ]; then
    register=1
  elif ! grep -qx enabled "$binfmt/$name" ||
       ! grep -qx "interpreter $interpreter" "$binfmt/$name" ||
       [ "$(stat -L -c %Z "$interpreter")" -gt "$(stat -c %Y "$binfmt/$name")" ]; then
    say "renewing the $name binfmt_misc registration"
    as_root sh -c "echo -1 > $binfmt/$name"
    register=1
  fi
  if [ "$register" -eq 1 ]; then
    say "registering $name with binfmt_misc"
    as_root sh -c "cat $conf > $binfmt/register"
  fi
}
register_qemu qemu-i386
register_qemu qemu-aarch64

# A 32-bit program must now start; wine's i386 loader is one.
if ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
  echo "install: 32-bit x86 programs still do not run (binfmt_misc registration failed?)" >&2
  exit 1
fi

# aarch64 programs need their run-time (loader, libc, libstdc++): Debian's
# cross packages keep it in /usr/aarch64-linux-gnu, and qemu-aarch64 looks
# for it in /usr/gnemul/qemu-aarch64 unless told otherwise (-L or
# QEMU_LD_PREFIX), which a program started through binfmt_misc is not.
aarch64_root=/usr/aarch64-linux-gnu
aarch64_link=/usr/gnemul/qemu-aarch64
if [ "$(readlink "$aarch64_link" 2>/dev/null)" != "$aarch64_root" ]; then
  if [ -e "$aarch64_link" ] && [ ! -L "$aarch64_link" ]; then
    echo "install: $aarch64_link exists and is not a link to $aarch64_root" >&2
    exit 1
  fi
  say "linking $aarch64_link to $aarch64_root"
  as_root mkdir -p "$(dirname "$aarch64_link")"
  as_root ln -sfn "$aarch64_root" "$aarch64_link"
fi
# An aarch64 program must now start, finding its loader through that link:
# the C library of the cross run-time is one (it prints its version).
if ! "$aarch64_root/lib/libc.so.6" >/dev/null 2>&1; then
  echo "install: aarch64 programs still do not run (binfmt_misc registration or $aarch64_link?)" >&2
  exit 1
fi
