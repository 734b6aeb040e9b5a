# Windows 64-bit with mingw-w64 (posix thread model). Tests run under wine64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MARUVANE_MINGW_TRIPLE x86_64-w64-mingw32)
set(MARUVANE_WINE /usr/lib/wine/wine64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
