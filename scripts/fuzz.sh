#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the libFuzzer harnesses (tests/fuzz) and runs each for a bounded
# time; the test command runs it after the sanitize preset's tests (part
# "fuzz"). The harnesses and everything they drive (the plug-ins, their LV2
# binaries, the loader, cli/settings.cpp) are compiled by clang with
# AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer's coverage, in
# build/fuzz (configured here; the rest of the project stays with g++):
#   fuzz_vst_NAME   plug-in NAME's library through main and the AEffect record
#   fuzz_lv2_NAME   plug-in NAME's LV2 bundle through its descriptor
#   fuzz_settings   the command line's settings, on every plug-in
#
#   scripts/fuzz.sh [--seconds S] [--jobs N] [HARNESS...]
#
# HARNESS is a name as above, with or without "fuzz_" (default: all); S the
# fuzzing time of each (default 20), N how many run at once (default: the
# number of processors). For each harness, in this order:
#  1. every file in tests/fuzz/regressions/HARNESS/ is replayed: inputs that
#     once found a fault, which must not find one again;
#  2. it fuzzes for S seconds from the seeds in tests/fuzz/corpus/FAMILY/
#     (vst, lv2 or settings) and the regression files, copied into a
#     temporary corpus under build/fuzz/run/: nothing is written into the
#     tree. A finding's input is saved under build/fuzz/findings/HARNESS/
#     (crash-..., timeout-..., leak-...) and its report shown with that path.
# Then each family's harness runs against the broken fixture (broken_range,
# tests/fixtures/broken_plugin.cpp with MARUVANE_BROKEN_RANGE: a parameter at
# the top of its range reads past a table) and must report that fault, so a
# harness that cannot fail fails this script. The exit status is non-zero when
# a harness found something or missed the fixture's fault.
#
# A finding becomes a regression case: fix the fault, copy the input the
# report names into tests/fuzz/regressions/HARNESS/ under a name that says
# what it found (e.g. sievenest-nan-cutoff), check that
# `build/fuzz/fuzzers/fuzz_HARNESS FILE` passes, and commit it: every run
# replays it. To run one harness longer, by hand:
#   scripts/fuzz.sh --seconds 600 vst_sievenest
# or, after a build, libFuzzer itself (a writable corpus folder first):
#   build/fuzz/fuzzers/fuzz_vst_sievenest -max_total_time=600 -timeout=30 \
#     -max_len=4096 -artifact_prefix=/tmp/ /tmp/corpus tests/fuzz/corpus/vst
# and to repeat one input: build/fuzz/fuzzers/fuzz_HARNESS FILE.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD

seconds=20
jobs=$(nproc)
wanted=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=${2:?--seconds needs a number}; shift 2 ;;
    --jobs) jobs=${2:?--jobs needs a number}; shift 2 ;;
    -*) echo "fuzz: unknown option '$1'" >&2; exit 2 ;;
    *) wanted+=("${1#fuzz_}"); shift ;;
  esac
done

build=$root/build/fuzz
# Per input: a slow one is a finding too (hangs), but Smearfold's instances
# are slow to build under the sanitizers.
timeout=30
options=(-timeout=$timeout -max_len=4096 -rss_limit_mb=4096 -print_final_stats=0)
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# --- build ----------------------------------------------------------------------

for tool in clang clang++; do
  command -v $tool >/dev/null || { echo "fuzz: $tool not found (scripts/install.sh installs it)" >&2; exit 1; }
done
echo "fuzz: building the harnesses in build/fuzz"
cmake -S . -B "$build" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DMARUVANE_SANITIZE=address,undefined -DMARUVANE_FUZZ=ON \
  -DMARUVANE_TESTS=OFF -DMARUVANE_CLI=OFF -DMARUVANE_BENCH=OFF >/dev/null || exit 1
cmake --build "$build" --target fuzzers -j "$(nproc)" >"$build/fuzzers-build.log" 2>&1 || {
  tail -n 40 "$build/fuzzers-build.log"
  echo "fuzz: the build failed (all of it in $build/fuzzers-build.log)" >&2
  exit 1
}

harnesses=()
if [ ${#wanted[@]} -eq 0 ]; then
  for binary in "$build"/fuzzers/fuzz_*; do harnesses+=("$(basename "$binary" | sed 's/^fuzz_//')"); done
else
  for name in "${wanted[@]}"; do
    [ -x "$build/fuzzers/fuzz_$name" ] || { echo "fuzz: no harness fuzz_$name" >&2; exit 2; }
    harnesses+=("$name")
  done
fi

family() { case "$1" in vst_*) echo vst ;; lv2_*) echo lv2 ;; *) echo "$1" ;; esac; }

# Inputs in a folder, leaving out hidden files (.gitkeep).
inputs() { [ -d "$1" ] && find "$1" -maxdepth 1 -type f ! -name '.*' | sort; }

run=$build/run
rm -rf "$run"
mkdir -p "$run/logs" "$run/status"

# --- one harness ----------------------------------------------------------------

# fuzz_one NAME: replays its regressions, fuzzes; writes status/NAME.
fuzz_one() {
  local name=$1 binary=$build/fuzzers/fuzz_$1 log=$run/logs/$1.log
  local corpus=$run/corpus/$1 findings=$build/findings/$1/
  local regressions=$root/tests/fuzz/regressions/$1 seeds=$root/tests/fuzz/corpus/$(family "$1")
  mkdir -p "$corpus" "$findings"
  local files=()
  mapfile -t files < <(inputs "$regressions")
  if [ ${#files[@]} -gt 0 ] &&
     ! "$binary" "${options[@]}" -artifact_prefix="$findings" "${files[@]}" >"$log" 2>&1; then
    echo "regression" >"$run/status/$name"
    return
  fi
  { inputs "$seeds"; printf '%s\n' "${files[@]}"; } | grep . | xargs -r cp -t "$corpus"
  if "$binary" "${options[@]}" -max_total_time="$seconds" -artifact_prefix="$findings" \
       "$corpus" >"$log" 2>&1; then
    echo "ok" >"$run/status/$name"
  else
    echo "finding" >"$run/status/$name"
  fi
}

echo "fuzz: ${#harnesses[@]} harnesses, $seconds s each, $jobs at a time"
running=0
for name in "${harnesses[@]}"; do
  fuzz_one "$name" &
  running=$((running + 1))
  if [ $running -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

failed=0
for name in "${harnesses[@]}"; do
  log=$run/logs/$name.log
  status=$(cat "$run/status/$name" 2>/dev/null || echo "no status")
  stats=$(grep -E '^Done [0-9]+ runs' "$log" | tail -n 1)
  coverage=$(grep -oE 'cov: [0-9]+' "$log" | tail -n 1)
  case "$status" in
    ok) printf 'fuzz_%-16s %s, %s, nothing found\n' "$name" "${stats#Done }" "$coverage" ;;
    *)
      failed=1
      echo
      if [ "$status" = regression ]; then
        echo "fuzz_$name: A REGRESSION INPUT FINDS A FAULT AGAIN; its report (all of it in $log):"
      else
        echo "fuzz_$name: FOUND A FAULT; its report (all of it in $log):"
      fi
      # From the first line of the report to the sanitizer's shadow map.
      awk '/ERROR: |==fuzz==|runtime error|deadly signal|libFuzzer: /{on = 1}
           /^Shadow bytes around/{exit}
           on && n++ < 60' "$log"
      input=$(sed -nE 's/.*Test unit written to (.*)$/\1/p' "$log" | tail -n 1)
      if [ -n "$input" ]; then
        echo "fuzz_$name: the input is $input"
        echo "  repeat it:  $build/fuzzers/fuzz_$name $input"
        echo "  once fixed, keep it: cp $input tests/fuzz/regressions/$name/NAME-OF-THE-FAULT"
      fi
      echo
      ;;
  esac
done

# --- the broken fixture ---------------------------------------------------------

# Each family's first harness against broken_range, from its own seeds: it
# must stop with the AddressSanitizer report of the table read.
fixtures=$build/tests/fuzz/fixtures
declare -A broken_target=(
  [vst]=$fixtures/broken_range.so
  [lv2]=$fixtures/broken_range.lv2
  [settings]=$fixtures/broken_range.so
)
declare -A checked=()
for name in "${harnesses[@]}"; do
  fam=$(family "$name")
  [ -n "${checked[$fam]:-}" ] && continue
  checked[$fam]=1
  corpus=$run/broken/$fam
  mkdir -p "$corpus"
  inputs "$root/tests/fuzz/corpus/$fam" | xargs -r cp -t "$corpus"
  log=$run/logs/broken-$fam.log
  MARUVANE_FUZZ_TARGET=${broken_target[$fam]} "$build/fuzzers/fuzz_$name" "${options[@]}" \
    -max_total_time=20 -artifact_prefix="$run/broken/" "$corpus" >"$log" 2>&1
  status=$?
  if [ $status -ne 0 ] && grep -q 'AddressSanitizer: heap-buffer-overflow' "$log" &&
     grep -q 'BrokenEffect::setParameter' "$log"; then
    printf 'fuzz_%-16s finds the broken fixture'"'"'s fault\n' "$name"
  else
    failed=1
    echo "fuzz_$name: MISSED the fault of the broken fixture (${broken_target[$fam]}); its log: $log"
    tail -n 20 "$log"
  fi
done

exit $failed
