#!/usr/bin/env bash
# Builds and runs every test suite: the release build, AddressSanitizer with
# UndefinedBehaviorSanitizer, and ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install.sh

jobs=$(nproc)
for preset in release sanitize tsan; do
  echo "== $preset =="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
