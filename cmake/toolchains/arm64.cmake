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

set(CMAKE_FIND_ROOT_PATH ${MARUVANE_AARCH64_ROOT})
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
find_program(MARUVANE_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${MARUVANE_QEMU_AARCH64} -L ${MARUVANE_AARCH64_ROOT})
