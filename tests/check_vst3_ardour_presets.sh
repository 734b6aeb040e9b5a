#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# check_vst3_ardour_presets.sh BUNDLE MARUVANE
# Ardour (Debian's ardour package), headless: a throw-away session on the
# None (Dummy) audio backend chooses every program of the VST 3 bundle from
# Ardour's preset list while the engine runs, then all of them again in a row
# and a user preset (vst3/ardour_presets.lua), and checks that every choice
# returns, the track plays, and Ardour reads the preset's parameter values
# where it reads them, as the project's own host (MARUVANE, on the effect's
# VST 2 build) lists them. A step that does
# not return within STEP seconds (15), or a run longer than TOTAL seconds
# (60), fails: the whole process group is killed, after a backtrace of
# Ardour's main thread where gdb is present.
# Everything Ardour writes (configuration, plug-in cache, session, preset)
# stays in a temporary folder: HOME and the XDG folders point there, and the
# bundle is found through VST3_PATH. Skips (exit 77) where Ardour is not
# installed.
set -u
bundle=$1
maruvane=$2
step=${STEP:-15}
total=${TOTAL:-60}

lua=
for candidate in /usr/bin/ardour*-lua; do
  [ -x "$candidate" ] && lua=$candidate
done
libdir=
for candidate in /usr/lib/ardour[0-9]*; do
  [ -d "$candidate" ] && libdir=$candidate
done
scanner=$libdir/ardour-vst3-scanner
if [ -z "$lua" ] || [ -z "$libdir" ] || [ ! -x "$scanner" ]; then
  echo "Ardour's Lua session tool is not installed (Debian package ardour): skipped"
  exit 77
fi
here=$(cd "$(dirname "$0")" && pwd)
name=$(basename "$bundle" .vst3)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache \
  XDG_DATA_HOME=$work/home/.local/share VST3_PATH=$work/vst3
# Other plug-ins installed on the machine stay out of the session: Ardour
# would otherwise read every LV2 bundle there as it starts.
export LV2_PATH=$work/none LXVST_PATH=$work/none LADSPA_PATH=$work/none
config=$XDG_CONFIG_HOME/$(basename "$libdir")
mkdir -p "$config" "$VST3_PATH" "$work/none"
ln -s "$(cd "$bundle" && pwd)" "$VST3_PATH/$name.vst3"
# Ardour hides its Dummy backend unless told otherwise.
cat >"$config/config" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
</Ardour>
EOF

# Ardour's session tool takes plug-ins from its cache, which its scanner fills.
if ! LD_LIBRARY_PATH=$libdir timeout 30 "$scanner" -q -f "$VST3_PATH/$name.vst3"; then
  echo "Ardour's VST 3 scanner failed on $bundle"
  exit 1
fi

# The programs and their values, from the project's own host. The VST 3
# edition has a program list only where there is more than one program.
expected=$work/expected.txt
programs=$("$maruvane" info "$name" | sed -n 's/^programs (\([0-9]*\))$/\1/p')
if [ -z "$programs" ]; then
  echo "maruvane info $name lists no programs"
  exit 1
fi
: >"$expected"
p=0
while [ "$p" -lt "$programs" ]; do
  "$maruvane" render "$name" --list --program "$p" >"$work/list.txt" || exit 1
  if [ "$programs" -gt 1 ]; then
    sed -n '1s/^program [0-9]* "\(.*\)"$/\1/p' "$work/list.txt" |
      sed 's/^ *//; s/ *$//' | awk -v p="$p" '{ printf "program\t%d\t%s\n", p, $0 }' >>"$expected"
  fi
  # index, "name", "label", value, "display"
  awk -F'"' -v p="$p" 'NR > 2 && NF >= 7 {
      name = $2; sub(/^ +/, "", name); sub(/ +$/, "", name)
      value = $5; gsub(/ /, "", value)
      number = $1; gsub(/ /, "", number)
      printf "param\t%d\t%d\t%s\t%s\n", p, number, name, value }' "$work/list.txt" >>"$expected"
  p=$((p + 1))
done

# The session in the background, under timeout: its own process group, which
# is killed whole.
log=$work/ardour.log
timeout -k 5 "$total" "$lua" "$here/vst3/ardour_presets.lua" "$work/session" "$name" "$expected" \
  >"$log" 2>&1 &
group=$!
idle=0
size=0
hung=
while kill -0 "$group" 2>/dev/null; do
  sleep 1
  now=$(wc -c <"$log")
  if [ "$now" -ne "$size" ]; then
    size=$now
    idle=0
  else
    idle=$((idle + 1))
  fi
  if [ "$idle" -ge "$step" ]; then
    hung=yes
    break
  fi
done
if [ -n "$hung" ]; then
  grep '^ardour-presets:' "$log"
  last=$(grep '^ardour-presets:' "$log" | tail -1)
  echo "Ardour hangs: no progress for $step seconds after \"$last\""
  ardour=$(pgrep -P "$group" | head -1)
  if [ -n "$ardour" ] && command -v gdb >/dev/null 2>&1; then
    echo "Ardour's main thread:"
    timeout 30 gdb -q -batch -p "$ardour" -ex 'bt 12' 2>/dev/null | grep '^#'
  fi
  env kill -s KILL -- "-$group" 2>/dev/null
  wait "$group" 2>/dev/null
  exit 1
fi
wait "$group"
status=$?
grep '^ardour-presets:' "$log"
if [ $status -eq 124 ] || [ $status -eq 137 ]; then
  echo "Ardour did not finish within $total seconds"
  exit 1
fi
if [ $status -ne 0 ] || ! grep -q '^ardour-presets: done' "$log"; then
  echo "Ardour's session tool ended with status $status:"
  grep -v '^ardour-presets:' "$log" | grep -v 'midnam\|parser error\|^ *^\|Document is empty\|^$' | tail -20
  exit 1
fi
