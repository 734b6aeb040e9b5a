# SPDX-License-Identifier: GPL-2.0-or-later
# Shared part of the two Windows toolchains; MARUVANE_MINGW_TRIPLE and
# MARUVANE_WINE are set by the including file.
set(CMAKE_C_COMPILER ${MARUVANE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MARUVANE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MARUVANE_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MARUVANE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# GCC keeps the stack 16-byte aligned on Windows yet spills 32- and 64-byte
# vector values with aligned moves; the assembler makes those moves
# unaligned, so the AVX2 and AVX-512 kernels cannot fault on a spill.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")

# Everything the programs and plug-ins need beyond system DLLs is linked in:
# libgcc, libstdc++ and winpthread.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Tests run under wine, headless, in a throw-away prefix inside the build
# tree (see cmake/run-wine.sh).
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_LIST_DIR}/../run-wine.sh ${MARUVANE_WINE} ${CMAKE_BINARY_DIR}/wineprefix)
