#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# run-wine.sh WINE PREFIX PROGRAM [ARGS...]
# Runs a Windows program under wine (WINE: the wine or wine64 loader) the way
# the tests need it: headless, with wine's own messages off, in the prefix
# PREFIX, which is made on first use. Line ends are given back as plain
# newlines, so ctest and test discovery read the output as they do on Linux.
# The exit status is the program's.
set -uo pipefail
wine=$1
prefix=$2
shift 2

export WINEPREFIX=$prefix
export WINEDEBUG=-all
# No .NET or HTML engine installer prompts, no desktop menu entries.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

wineserver=$(dirname "$wine")/wineserver
# The prefix is complete once its registry is on disk, which the server
# writes when it ends: it is made and its server ended before any test uses
# it, and a marker says so (a registry file alone would not: a server kept
# alive by other tests keeps the registry in memory, and every test started
# meanwhile would make the prefix again).
made=$prefix/.made-for-tests
if [ ! -f "$made" ]; then
  # Several tests may start at once: one makes the prefix, the others wait.
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$made" ]; then
      "$wine" wineboot --init >/dev/null 2>&1
      timeout 120 "$wineserver" -w 2>/dev/null || "$wineserver" -k 2>/dev/null
      [ -f "$prefix/system.reg" ] && touch "$made"
    fi
  ) 9>"$prefix.lock"
fi

# Starting wine's server and services costs seconds (more for wine32 under
# qemu); a server that outlives each program by half a minute lets the
# tests that follow each other start in a fraction of that. It ends by
# itself. Exit status 2: one is already running.
"$wineserver" -p30 2>/dev/null || true

# The program's output goes to files, given back when it ends: the wine
# services a program starts outlive it and keep what it was given open, so
# a pipe would not end until every other test's wine had ended too.
output=$(mktemp)
errors=$(mktemp)
trap 'rm -f "$output" "$errors"' EXIT
"$wine" "$@" >"$output" 2>"$errors" </dev/null
status=$?
tr -d '\r' <"$errors" >&2
tr -d '\r' <"$output"
exit "$status"
