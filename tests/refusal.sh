# SPDX-License-Identifier: GPL-2.0-or-later
# Sourced by the bad-input checks of the scripts (check_*_bad_input.sh).
#
# refusal CASE WORD STATUS STDERR FOLDER...: judges one refused run. It must
# have ended with status 1 and exactly one line on stderr (the file STDERR)
# naming WORD, and left nothing in the FOLDERs. Prints "ok" or "FAIL" with
# the reason and counts failures in the caller's `failures`.
refusal() {
  local name=$1 word=$2 status=$3 stderr=$4
  shift 4
  local lines left
  lines=$(wc -l <"$stderr")
  left=$(find "$@" -mindepth 1 -print 2>/dev/null || true)
  if [ "$status" -ne 1 ] || [ "$lines" -ne 1 ] || ! grep -q -- "$word" "$stderr"; then
    echo "FAIL $name: status $status, $lines lines on stderr, expected one naming '$word':"
    cat "$stderr"
    failures=$((failures + 1))
  elif [ -n "$left" ]; then
    echo "FAIL $name: left behind: $left"
    failures=$((failures + 1))
  else
    echo "ok $name: $(cat "$stderr")"
  fi
}
