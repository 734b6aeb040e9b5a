# SPDX-License-Identifier: GPL-2.0-or-later
# WebAssembly with Debian's Emscripten (package emscripten): the effects'
# core for the gallery's playground (formats/web). Programs, such as the
# table comparison of the tests, run under node.
set(MARUVANE_TARGET web)
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

# emcc runs node with Debian's JavaScript modules (acorn) when it links; a
# node installed from elsewhere does not look for them by itself.
set(MARUVANE_NODE_PATH /usr/share/nodejs)
# Debian's Emscripten runs on Debian's Python, not on whichever python3 is
# first on the path (a version manager's shim costs half a second a call).
set(MARUVANE_COMPILE_ENV EMSDK_PYTHON=/usr/bin/python3)
set(ENV{EMSDK_PYTHON} /usr/bin/python3)
set(CMAKE_C_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${MARUVANE_NODE_PATH} ${MARUVANE_COMPILE_ENV})
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${MARUVANE_NODE_PATH} ${MARUVANE_COMPILE_ENV})
