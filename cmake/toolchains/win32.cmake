# SPDX-License-Identifier: GPL-2.0-or-later
# Windows 32-bit with mingw-w64 (posix thread model, which the tests' use of
# std::thread needs). Tests run under wine (wine32, itself under qemu-i386).
set(MARUVANE_TARGET win32)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(MARUVANE_MINGW_TRIPLE i686-w64-mingw32)
set(MARUVANE_WINE /usr/lib/wine/wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
