# SPDX-License-Identifier: GPL-2.0-or-later
# Linux i386 with the system g++ (multilib). Tests run under qemu-i386: the
# machines that build this have 64-bit-only kernels.
set(MARUVANE_TARGET linux32)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
# 64-bit file offsets and inode numbers (large-file support): without them
# listing a folder fails (EOVERFLOW) where the file system hands out values
# beyond 32 bits, as a 64-bit kernel under qemu-i386 does.
set(CMAKE_C_FLAGS_INIT "-m32 -D_FILE_OFFSET_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-m32 -D_FILE_OFFSET_BITS=64")

# pkg-config files of the i386 architecture only.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")

find_program(MARUVANE_QEMU_I386 qemu-i386 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${MARUVANE_QEMU_I386})
