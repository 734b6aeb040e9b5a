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
# machine shared with other work the second tells more).
#
#   scripts/test.sh [PRESET...]    (default: all of the above, in that order)
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=(release web linux32 win32 win64 arm64 sanitize tsan)
# The preset after whose tests the gallery is built and checked, and its options.
gallery_after=release gallery_options=()
if [[ " ${presets[*]} " == *" web "* ]]; then
  gallery_after=web gallery_options=(--web build/web)
fi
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

# part NAME COMMAND...: runs and times one part.
part() {
  local name=$1 start=$SECONDS cpu_start status=0
  cpu_now
  cpu_start=$cpu
  shift
  echo "== $name =="
  "$@" || status=$?
  cpu_now
  report+=("$(printf '%-16s %5d s wall %6d s cpu%s' "$name" $((SECONDS - start)) \
                      $((cpu - cpu_start)) "$([ $status -eq 0 ] || echo '  FAILED')")")
  [ $status -eq 0 ] || failed+=("$name")
  return $status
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
# build it too; here its time shows apart).
for preset in "${presets[@]}"; do
  case "$preset" in
    linux32 | win32 | win64 | arm64 | web) part "$preset fftw" scripts/build-fftw.sh "$preset" ;;
  esac
done

for preset in "${presets[@]}"; do
  if part "$preset build" build "$preset"; then
    part "$preset test" run_ctest "$preset"
    # The gallery page from the plug-ins just built, opened in headless
    # Chromium: every figure, clip and section must load.
    if [ "$preset" = "$gallery_after" ] && part gallery scripts/gallery.sh "${gallery_options[@]}"; then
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
echo "ctest: $passed_total passed, $failed_total failed"
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed parts: ${failed[*]}"
  exit 1
fi
