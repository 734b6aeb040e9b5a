#!/usr/bin/env bash
# Builds and runs every test suite on every target:
#   release   Linux x86-64; also writes the reference renders the other
#             targets compare their output bits with
#   linux32   Linux i386, tests under qemu-i386
#   win32     Windows 32-bit (mingw-w64), tests under wine
#   win64     Windows 64-bit (mingw-w64), tests under wine64
#   sanitize  AddressSanitizer with UndefinedBehaviorSanitizer
#   tsan      ThreadSanitizer
# Every part runs even when an earlier one failed; the exit status is
# non-zero when any failed. The time of each part is printed at the end.
#
#   scripts/test.sh [PRESET...]    (default: all of the above, in that order)
set -uo pipefail
cd "$(dirname "$0")/.."

presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=(release linux32 win32 win64 sanitize tsan)
jobs=$(nproc)

times=()
failed=()
passed_total=0
failed_total=0

# part NAME COMMAND...: runs and times one part.
part() {
  local name=$1 start=$SECONDS status=0
  shift
  echo "== $name =="
  "$@" || status=$?
  times+=("$(printf '%-22s %4d s%s' "$name" $((SECONDS - start)) \
                      "$([ $status -eq 0 ] || echo '  FAILED')")")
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
part install scripts/install.sh || exit 1

for preset in "${presets[@]}"; do
  if part "$preset build" build "$preset"; then
    part "$preset test" run_ctest "$preset"
  fi
  case "$preset" in
    win32 | win64)
      # The wine server of this build's prefix is not needed any more.
      WINEPREFIX=$PWD/build/$preset/wineprefix /usr/lib/wine/wineserver -k 2>/dev/null || true
      ;;
  esac
done

echo
echo "== times =="
printf '%s\n' "${times[@]}"
printf '%-22s %4d s\n' total $((SECONDS - overall_start))
echo
echo "ctest: $passed_total passed, $failed_total failed"
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed parts: ${failed[*]}"
  exit 1
fi
