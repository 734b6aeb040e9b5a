# SPDX-License-Identifier: GPL-2.0-or-later
# Linux aarch64 with Debian's cross compiler (g++-aarch64-linux-gnu). Tests
# run under qemu-aarch64 with the aarch64 run-time of Debian's cross
# packages (libc6-arm64-cross, libstdc++6-arm64-cross) in
# /usr/aarch64-linux-gnu as the emulator's system root.
set(MARUVANE_TARGET arm64)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(MARUVANE_AARCH64_ROOT /usr/aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Libraries are looked for in the cross run-time and in the system's own
# folders ("/"): Debian's arm64 packages of libraries (libsndfile1-dev:arm64)
# are in /usr/lib/aarch64-linux-gnu, where pkg-config names them.
set(CMAKE_FIND_ROOT_PATH ${MARUVANE_AARCH64_ROOT} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config files of the aarch64 architecture only.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")

# -L names the system root explicitly, so the tests do not depend on where
# the binfmt_misc registration looks for it. Programs the tests start in
# turn go through binfmt_misc (scripts/install.sh points qemu's default
# root at the same folder).
# The command-line host also needs libsndfile and the libraries it links,
# which Debian's arm64 packages put in /usr/lib/aarch64-linux-gnu, together
# with their own C library. The loader of the system root looks there
# first, so the C and C++ libraries are named on the library path: the
# system root's, which match its loader; what the root lacks still comes
# from /usr/lib/aarch64-linux-gnu. (-E: set in the emulated program's
# environment, which the programs it starts inherit.)
set(MARUVANE_AARCH64_LIBRARY_PATH ${MARUVANE_AARCH64_ROOT}/lib)
find_program(MARUVANE_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${MARUVANE_QEMU_AARCH64} -L ${MARUVANE_AARCH64_ROOT}
    -E LD_LIBRARY_PATH=${MARUVANE_AARCH64_LIBRARY_PATH})
