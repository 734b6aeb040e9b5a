# SPDX-License-Identifier: GPL-2.0-or-later
# Windows 64-bit with mingw-w64 (posix thread model). Tests run under wine64.
set(MARUVANE_TARGET win64)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MARUVANE_MINGW_TRIPLE x86_64-w64-mingw32)
set(MARUVANE_WINE /usr/lib/wine/wine64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)

# gcc cannot realign the stack on 64-bit Windows, which promises 16 bytes:
# a 32- or 64-byte AVX value spilled to the stack would meet an aligned move
# on a misaligned slot. The assembler turns every aligned vector move into
# an unaligned one (no cost on processors with AVX).
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
