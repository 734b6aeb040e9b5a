#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# build-fftw.sh TARGET    (TARGET: linux32, win32, win64, arm64 or web)
#
# Builds FFTW 3 (double precision) for TARGET from Debian's source package
# (apt-get source fftw3) as a static, position-independent library, and
# prints the prefix that holds include/fftw3.h and lib/libfftw3.a. The Linux
# x86-64 build uses Debian's own libfftw3-dev instead.
#
# The result is cached outside the build tree, in
# ${MARUVANE_CACHE_DIR:-${XDG_CACHE_HOME:-~/.cache}/maruvane}/fftw/, keyed by
# the source version, the compiler and the configure options: a cached build
# is checked (key and files) and reused, anything else is built anew (and
# the seconds it took are kept beside it, in build-seconds). CMake
# runs this when it configures a cross build; scripts/test.sh runs it first
# so the time shows apart.
#
# The options follow Debian's own builds: SSE2 and AVX codelets on x86, so
# the transforms choose the same kernels on every x86 target, and plain C
# codelets on aarch64 (Debian enables NEON there for single precision only);
# plus what Windows
# needs: FFTW's own aligned allocator (the C run-time's malloc aligns to 8 or
# 16 bytes only), stack realignment on 32-bit x86 (hosts align the stack to
# 4 bytes), and unaligned vector moves for stack spills on 64-bit Windows
# (gcc cannot realign the stack for 32-byte AVX values there).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

target=${1:-}
runner=() maker=()
common=(--enable-static --disable-shared --with-pic --disable-fortran --disable-threads
        --disable-openmp --disable-mpi)
cflags="-O3 -fomit-frame-pointer -fstrict-aliasing -ffp-contract=off"
case "$target" in
  linux32)
    host=i686-linux-gnu cc="gcc -m32"
    options=(--enable-sse2 --enable-avx --with-incoming-stack-boundary=2)
    cflags="$cflags -msse2 -mfpmath=sse"
    ;;
  win32)
    host=i686-w64-mingw32 cc=i686-w64-mingw32-gcc-posix
    options=(--enable-sse2 --enable-avx --with-our-malloc --with-incoming-stack-boundary=2)
    cflags="$cflags -msse2 -mfpmath=sse"
    ;;
  win64)
    host=x86_64-w64-mingw32 cc=x86_64-w64-mingw32-gcc-posix
    options=(--enable-sse2 --enable-avx --with-our-malloc)
    cflags="$cflags -Wa,-muse-unaligned-vector-move"
    ;;
  arm64)
    # FFTW knows no aarch64 cycle counter that user space may read by
    # default and will not build without one unless told to time with the
    # clock (as Debian's own aarch64 build does); FFTW_ESTIMATE plans time
    # nothing anyway.
    host=aarch64-linux-gnu cc=aarch64-linux-gnu-gcc
    options=(--with-slow-timer)
    ;;
  web)
    # WebAssembly with Emscripten (emconfigure and emmake point configure
    # and make at emcc): plain C codelets, no cycle counter (as on aarch64).
    host=wasm32-unknown-linux cc=emcc runner=(emconfigure) maker=(emmake)
    options=(--with-slow-timer)
    # emcc runs node with Debian's JavaScript modules (acorn), which a
    # node from elsewhere does not look for by itself.
    export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
    # Debian's Emscripten on Debian's Python, not on whichever python3 is
    # first on the path (a version manager's shim costs half a second for
    # each of configure's hundreds of compiles).
    export EMSDK_PYTHON=/usr/bin/python3
    ;;
  *)
    echo "usage: $0 linux32|win32|win64|arm64|web" >&2
    exit 2
    ;;
esac

# Smearfold's transforms are real ones of 128 to 65536 points, all powers of
# two, and FFTW only ever applies a codelet whose size divides the size of
# the (sub)problem it solves: the codelets of other sizes (3, 5, 6, 7, 9,
# 10, 11, 12, 13, 14, 15, 20, 25) can never be part of one of its plans.
# They are about half of FFTW's code and of its compile time, so they are
# left out of a copy of the source: out of the makefiles' lists (nothing
# compiles them) and out of the tables that register them with the planner.
# Every other solver stays, in its order, so the planner makes the same
# plans as with the whole library (the x86 targets' tests compare them with
# those of Debian's whole library). A codelet's file is named NAME_SIZE.c.
pruning="codelets: powers of two only"
prune_codelets() {
  find "$1/dft" "$1/rdft" \( -name Makefile.in -o -name codlist.c \) -exec perl -i -ne '
    sub kept { my $n = shift; $n /= 2 while $n > 1 && $n % 2 == 0; return $n == 1 }
    # codlist.c: the declaration and the table entry of each codelet.
    next if /codelet_[A-Za-z0-9_]+?_([0-9]+)\)/ && !kept($1);
    # Makefile.in: its dependency file include and its names in the lists.
    next if /am--include-marker/ && m{/[A-Za-z0-9]+_([0-9]+)\.Plo} && !kept($1);
    s{(?<=\s)(?:\./\$\(DEPDIR\)/)?[A-Za-z0-9]+_([0-9]+)\.(?:c|lo|Plo)(?=\s|$)}{kept($1) ? $& : ""}ge;
    print' {} +
}

cache=${MARUVANE_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/maruvane}/fftw
mkdir -p "$cache"
prefix=$cache/$target

# What the cached build must have been made from: the source package's
# version (from its changelog; the source is kept in the cache too), the
# compiler and the options.
source_version() {
  local changelog
  changelog=$(compgen -G "$cache/source/fftw3-*/debian/changelog" | head -n 1) || true
  [ -n "$changelog" ] && head -n 1 "$changelog" | sed 's/^\([^)]*)\).*/\1/'
}
make_key() {
  printf '%s\n' "$(source_version)" "$($cc --version | sed -n 1p)" \
    "$host ${common[*]} ${options[*]}" "$cflags" "$pruning"
}
key=$(make_key)

cached() {
  [ -f "$prefix/build-key" ] && [ "$(cat "$prefix/build-key")" = "$key" ] &&
    [ -f "$prefix/include/fftw3.h" ] && [ -f "$prefix/lib/libfftw3.a" ]
}

# Another configure may be building the same target: wait for it.
exec 9>"$cache/$target.lock"
flock 9
if cached; then
  echo "$prefix"
  exit 0
fi

echo "build-fftw: building FFTW for $target in $cache (a few minutes, once)" >&2
started=$SECONDS
work=$(mktemp -d "$cache/$target.work.XXXXXX")
trap 'rm -rf "$work"' EXIT
log=$cache/$target.log
# The steps stop at the first that fails (set -e, which holds in the
# subshell only when its own status is not being tested).
set +e
(
  set -e
  # Debian's source, kept beside the builds for the next target; the
  # builds of other targets may be fetching it at the same time.
  (
    flock 8
    if ! compgen -G "$cache/source/fftw3-*/configure" >/dev/null; then
      rm -rf "$cache/source"
      mkdir -p "$cache/source"
      cd "$cache/source"
      apt-get source -q fftw3
    fi
  ) 8>"$cache/source.lock"
  source_dir=$(dirname "$(compgen -G "$cache/source/fftw3-*/configure" | head -n 1)")
  # A copy of the source, pruned, for this build alone.
  cp -a "$source_dir" "$work/source"
  prune_codelets "$work/source"
  mkdir "$work/build"
  cd "$work/build"
  "${runner[@]}" "$work/source/configure" --host="$host" --prefix="$work/prefix" CC="$cc" \
    CFLAGS="$cflags" "${common[@]}" "${options[@]}"
  # The library and its header only: not FFTW's tests, benchmark and tools.
  for dir in support kernel simd-support dft rdft reodft api; do
    "${maker[@]}" make -j "$(nproc)" -C "$dir"
  done
  "${maker[@]}" make -j "$(nproc)" libfftw3.la
  "${maker[@]}" make install-libLTLIBRARIES
  "${maker[@]}" make -C api install-includeHEADERS
) >"$log" 2>&1
status=$?
set -e
if [ $status -ne 0 ]; then
  echo "build-fftw: failed, see $log" >&2
  tail -n 20 "$log" >&2
  exit 1
fi
# The key again, now that the source it names is there.
key=$(make_key)
printf '%s\n' "$key" >"$work/prefix/build-key"
# What the build cost, for scripts/test.sh's projection of a fresh machine.
echo $((SECONDS - started)) >"$work/prefix/build-seconds"
rm -rf "$prefix"
mv "$work/prefix" "$prefix"
echo "$prefix"
