#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# check_clap_host.sh HOST PLUGIN.clap FOLDER [RUNNER...]
# Runs the independent headless CLAP host HOST (built beside the project from
# the standard's own headers, see ../shared/tools/clap-host) on a built CLAP
# library: it lists the parameters with their texts, renders a signal with
# parameter changes at frames inside blocks, saves and reloads the state.
# Passes when it does all of that without an error and writes a float WAV
# file of the signal's length; skipped (77) with a message when HOST is not
# there. RUNNER (qemu, or run-wine.sh with its arguments) runs HOST for
# the other targets; a Windows host is given Windows paths (Z:).
set -uo pipefail
host=$1
plugin=$2
folder=$3
shift 3
if [ ! -f "$host" ]; then
  echo "skipped: the independent CLAP host $host is not on this machine"
  exit 77
fi
mkdir -p "$folder"
name=$(basename "$plugin" .clap)
in=$folder/$name-in.wav
out=$folder/$name-out.wav
rm -f "$out"

# A mono float WAV file of 4096 frames at 44100 Hz: eight exact values over
# and over.
frames=4096
le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))\\x$(printf %02x $((($1 >> 16) & 255)))\\x$(printf %02x $((($1 >> 24) & 255)))"; }
{
  printf 'RIFF'; le32 $((36 + 4 * frames)); printf 'WAVEfmt '; le32 16
  printf '\x03\x00\x01\x00'; le32 44100; le32 176400; printf '\x04\x00\x20\x00'
  printf 'data'; le32 $((4 * frames))
  pattern='\x00\x00\x00\x00\x00\x00\x80\x3e\x00\x00\x00\x3f\x00\x00\x40\x3f'
  pattern=$pattern'\x00\x00\x80\xbe\x00\x00\x00\xbf\x00\x00\x40\xbf\x00\x00\x00\x3e'
  for _ in $(seq $((frames / 8))); do printf "$pattern"; done
} >"$in"

path() {
  case "$host" in
    *.exe) printf 'Z:%s' "$(realpath "$1" | tr / '\\')" ;;
    *) realpath "$1" ;;
  esac
}
# Parameter changes at frames inside the 256-frame blocks.
"$@" "$host" "$(path "$plugin")" "$(path "$in")" "$(path "$out")" --block 256 \
  0=0.25@300 1=0.75@777 0=0.5@2049 1=0.1@4000 || { echo "the CLAP host failed on $plugin"; exit 1; }
[ -s "$out" ] || { echo "the CLAP host wrote no output for $plugin"; exit 1; }
size=$(stat -c %s "$out")
[ "$size" -ge $((4 * frames)) ] || { echo "output of $size bytes is shorter than the signal"; exit 1; }
echo "the independent CLAP host ran $plugin"
