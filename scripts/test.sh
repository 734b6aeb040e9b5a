#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds and runs every test suite on every target:
#   release   Linux x86-64; also writes the reference renders the other
#             targets compare their output bits with
#   linux32   Linux i386, tests under qemu-i386
#   win32     Windows 32-bit (mingw-w64), tests under wine
#   win64     Windows 64-bit (mingw-w64), tests under wine64
#   arm64     Linux aarch64, tests under qemu-aarch64
#   web       WebAssembly (Emscripten) for the gallery's playground, tests
#             under node
#   sanitize  AddressSanitizer with UndefinedBehaviorSanitizer
#   tsan      ThreadSanitizer
# When all five targets are among them, the release archives and Debian
# packages are made last (scripts/package.sh) and the packages checked
# (tests/check_packages.sh, tests/check_package_bad_input.sh).
# After the release tests, the gallery page is built (scripts/gallery.sh) and
# checked in headless Chromium (scripts/gallery/browser_test.py); when web is
# among the presets, after its tests instead, with the playground (its renders
# compared with the release build's plug-ins); after the
# sanitize tests, the fuzz harnesses are built with clang and each runs for a
# bounded time (scripts/fuzz.sh, part "fuzz"). First installs what the
# presets asked for need (scripts/install.sh --for).
# Every part runs even when an earlier one failed; the exit status is
# non-zero when any failed. The time of each part is printed at the end, as
# wall-clock seconds and as the processor seconds its programs used (on a
# machine shared with other work the second tells more), and then the total
# projected for a fresh machine: the parts that caches served (packages
# already installed, FFTW from its cache, builds mostly from ccache) count
# with their cost when cold, from FFTW's own record of its build or from
# scripts/fresh-times.txt (measured on a fresh two-core machine).
#
#   scripts/test.sh [PRESET...]    (default: all of the above, in that order)
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=(release web linux32 win32 win64 arm64 sanitize tsan)
# The preset after whose tests the gallery is built and checked, and its options.
gallery_after=release web_build=
if [[ " ${presets[*]} " == *" web "* ]]; then
  gallery_after=web web_build=build/web
fi
# The page as the demo makes it: first without the playground, then the
# playground added to it.
gallery() {
  if [ -z "$web_build" ]; then
    scripts/gallery.sh
  else
    scripts/gallery.sh --playground-later && scripts/gallery.sh --add-playground "$web_build"
  fi
}
jobs=$(nproc)

report=()
failed=()
passed_total=0
failed_total=0

# cpu: processor seconds used by the programs this shell has waited for so
# far (the second line of `times`, which must run in this shell itself).
times_file=$(mktemp)
trap 'rm -f "$times_file"' EXIT
cpu_now() {
  times >"$times_file"
  cpu=$(awk 'NR == 2 {
         split($1, u, /[ms]/); split($2, s, /[ms]/)
         printf "%d\n", u[1] * 60 + u[2] + s[1] * 60 + s[2]
       }' "$times_file")
}

# What a fresh machine would spend: this run's time of each part, except
# where a cache served the part (then its cost when cold).
fresh_total=0
fresh_notes=()
fresh_times=scripts/fresh-times.txt
fresh_figure() {  # fresh_figure PART: seconds on a fresh machine, if measured
  awk -F'\t' -v part="$1" '!/^#/ && $1 == part { print $2; exit }' "$fresh_times"
}
ccache_hits() {  # hits and misses so far, "HITS MISSES" ("0 0" without ccache)
  if command -v ccache >/dev/null; then
    ccache --print-stats 2>/dev/null | awk -F'\t' '
      $1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hits += $2 }
      $1 == "cache_miss" { misses += $2 }
      END { print hits + 0, misses + 0 }'
  else
    echo 0 0
  fi
}
# cold_cost NAME WALL: prints the part's cost when cold if caches served it
# this time, nothing otherwise. Uses the state noted before the part ran.
cold_cost() {
  local name=$1 wall=$2 figure=
  case "$name" in
    install)
      # Nothing installed: dpkg's status file is untouched.
      [ "$(stat -c %Y /var/lib/dpkg/status)" = "$dpkg_before" ] || return 0
      figure=$(fresh_figure install) ;;
    fftw)
      # None built now; cold, each costs what its build-seconds say, two
      # at a time.
      local prefix seconds=0
      [ ${#fftw_prefixes[@]} -gt 0 ] || return 0
      for prefix in "${fftw_prefixes[@]}"; do
        [ "$(stat -c %Y "$prefix/build-key")" -lt "$part_epoch" ] || return 0
        seconds=$((seconds + $(cat "$prefix/build-seconds" 2>/dev/null || echo 0)))
      done
      figure=$(fresh_figure fftw)
      [ $((seconds / 2)) -gt "${figure:-0}" ] && figure=$((seconds / 2)) ;;
    *" build")
      # Mostly compiled from the cache: more hits than compilations.
      local hits misses
      read -r hits misses < <(ccache_hits)
      [ $((hits - hits_before)) -gt $((misses - misses_before)) ] || return 0
      figure=$(fresh_figure "$name") ;;
    *) return 0 ;;
  esac
  echo "${figure:-$wall}"
}

# part NAME COMMAND...: runs and times one part.
part() {
  local name=$1 start=$SECONDS cpu_start status=0 cold
  cpu_now
  cpu_start=$cpu
  part_epoch=$(date +%s)
  dpkg_before=$(stat -c %Y /var/lib/dpkg/status)
  read -r hits_before misses_before < <(ccache_hits)
  shift
  echo "== $name =="
  "$@" || status=$?
  cpu_now
  local wall=$((SECONDS - start))
  report+=("$(printf '%-16s %5d s wall %6d s cpu%s' "$name" $wall \
                      $((cpu - cpu_start)) "$([ $status -eq 0 ] || echo '  FAILED')")")
  cold=$(cold_cost "$name" $wall)
  if [ -n "$cold" ] && [ "$cold" -gt "$wall" ]; then
    fresh_notes+=("$(printf '%-16s %5d s when cold (cached this time)' "$name" "$cold")")
    fresh_total=$((fresh_total + cold))
  else
    fresh_total=$((fresh_total + wall))
  fi
  [ $status -eq 0 ] || failed+=("$name")
  return $status
}

# FFTW for the cross targets TARGET..., two at a time; notes the folders.
fftw_prefixes=()
fftw() {
  local target running=0 status=0
  for target in "$@"; do
    if [ $running -eq 2 ]; then
      wait -n || status=1
      running=$((running - 1))
    fi
    scripts/build-fftw.sh "$target" >/dev/null &
    running=$((running + 1))
  done
  while [ $running -gt 0 ]; do
    wait -n || status=1
    running=$((running - 1))
  done
  [ $status -eq 0 ] || return 1
  # Each now from its cache: where it is.
  for target in "$@"; do
    fftw_prefixes+=("$(scripts/build-fftw.sh "$target")") || return 1
  done
  printf '%s\n' "${fftw_prefixes[@]}"
}

# ctest, counting its results for the closing line.
run_ctest() {
  local log status=0
  log=$(mktemp)
  ctest --preset "$1" -j "$jobs" 2>&1 | tee "$log" || status=$?
  local summary
  summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [ -n "$summary" ]; then
    local failed_n total
    failed_n=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$summary")
    total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$summary")
    passed_total=$((passed_total + total - failed_n))
    failed_total=$((failed_total + failed_n))
  fi
  rm -f "$log"
  return $status
}

build() {
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$jobs"
}

overall_start=$SECONDS
# What these presets need and the machine lacks (nothing on a prepared one):
# the Linux x86-64 presets get packages only, the other targets everything.
part install scripts/install.sh --for "${presets[@]}" || exit 1

# FFTW for the cross targets, from its cache or built (configure would
# build it too; here its time shows apart): two builds at a time, as
# FFTW's configure keeps one processor busy at most.
fftw_targets=()
for preset in "${presets[@]}"; do
  case "$preset" in
    linux32 | win32 | win64 | arm64 | web) fftw_targets+=("$preset") ;;
  esac
done
[ ${#fftw_targets[@]} -eq 0 ] || part fftw fftw "${fftw_targets[@]}"

for preset in "${presets[@]}"; do
  if part "$preset build" build "$preset"; then
    part "$preset test" run_ctest "$preset"
    # The gallery page from the plug-ins just built, opened in headless
    # Chromium: every figure, clip and section must load.
    if [ "$preset" = "$gallery_after" ] && part gallery gallery; then
      part "gallery browser" /usr/bin/python3 scripts/gallery/browser_test.py build/gallery/index.html
    fi
    # Every fuzz harness for 20 seconds (two at a time), its regression
    # inputs replayed first; then each must find the broken fixture's fault.
    if [ "$preset" = sanitize ]; then
      part fuzz scripts/fuzz.sh --seconds 20
    fi
  fi
  case "$preset" in
    win32 | win64)
      # The wine server of this build's prefix is not needed any more.
      WINEPREFIX=$PWD/build/$preset/wineprefix /usr/lib/wine/wineserver -k 2>/dev/null || true
      ;;
  esac
done

# The release archives, once every target is built: packaging checks that
# each holds all the plug-ins.
all_targets=1
for target in release linux32 win32 win64 arm64; do
  [[ " ${presets[*]} " == *" $target "* ]] || all_targets=0
done
if [ $all_targets -eq 1 ]; then
  # Then the Debian packages as a user gets them (lintian, their
  # architectures, installed into and purged from a throw-away root), and
  # package.sh's refusal of incomplete builds.
  if part package scripts/package.sh release linux32 win32 win64 arm64; then
    part "package checks" tests/check_packages.sh dist build/release/plugins.txt
  fi
  part "package refusals" tests/check_package_bad_input.sh build/release
fi

echo
echo "== times =="
printf "%s\n" "${report[@]}"
cpu_now
printf '%-16s %5d s wall %6d s cpu\n' total $((SECONDS - overall_start)) "$cpu"
echo
if [ ${#fresh_notes[@]} -gt 0 ]; then
  printf "%s\n" "${fresh_notes[@]}"
fi
printf 'projected on a fresh two-core machine: %d min (budget 60, CI stops at 90)\n' \
  $(((fresh_total + 59) / 60))
echo
echo "ctest: $passed_total passed, $failed_total failed"
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed parts: ${failed[*]}"
  exit 1
fi
