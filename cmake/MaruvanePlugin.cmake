# SPDX-License-Identifier: GPL-2.0-or-later
# maruvane_add_plugin(NAME SOURCES src... [LIBRARIES lib...] [CATEGORY word])
#
# Makes NAME_core, a static library of the effect class that unit tests link,
# and NAME, the plug-in library itself: NAME.so (NAME.dll on Windows) in
# ${MARUVANE_VST_DIR}, which exports nothing but `main`. Unit tests in
# tests/NAME/*.cpp become the executable NAME_tests; bench/NAME.cpp, if
# present, joins the benchmark.
#
# The same effect library makes the LV2 bundle ${MARUVANE_LV2_DIR}/NAME.lv2:
# NAME_lv2, the binary NAME.so (NAME.dll), which exports nothing but
# `lv2_descriptor`, and the Turtle files manifest.ttl, NAME.ttl and
# presets.ttl, which NAME_lv2gen writes by asking the effect (run through the
# target's emulator when cross-compiling, so every target asks its own build).
#
# And the CLAP library ${MARUVANE_CLAP_DIR}/NAME.clap: NAME_clap, which
# exports nothing but `clap_entry`; its descriptor's id is maruvane.NAME and
# CATEGORY (a CLAP feature word such as distortion or filter) joins its
# feature list.
#
# And the VST 3 bundle ${MARUVANE_VST3_DIR}/NAME.vst3 (maruvane_add_vst3,
# below): NAME_vst3, the module Contents/<arch>-linux/NAME.so or
# Contents/<arch>-win/NAME.vst3, which exports nothing but GetPluginFactory
# and the module's entry and exit.
#
# `plugins` builds every plug-in and bundle and nothing else; `install`
# (component plugins) puts the libraries in ${MARUVANE_INSTALL_VST_DIR} and
# the bundles in ${MARUVANE_INSTALL_LV2_DIR} under the install prefix:
# lib/vst and lib/lv2 on Linux, the folders hosts there search; the CLAP
# libraries in ${MARUVANE_INSTALL_CLAP_DIR} (lib/clap), the VST 3 bundles in
# ${MARUVANE_INSTALL_VST3_DIR} (lib/vst3).
#
# On the web target (EMSCRIPTEN) NAME_core is followed by the effect's
# WebAssembly module only (maruvane_add_web_module, formats/web).
add_custom_target(plugins)
if(WIN32)
  set(MARUVANE_INSTALL_VST_DIR vst CACHE STRING "Install folder of the plug-ins, under the prefix")
  set(MARUVANE_INSTALL_LV2_DIR lv2 CACHE STRING "Install folder of the LV2 bundles, under the prefix")
  set(MARUVANE_INSTALL_CLAP_DIR clap CACHE STRING "Install folder of the CLAP libraries, under the prefix")
else()
  set(MARUVANE_INSTALL_VST_DIR lib/vst CACHE STRING "Install folder of the plug-ins, under the prefix")
  set(MARUVANE_INSTALL_LV2_DIR lib/lv2 CACHE STRING "Install folder of the LV2 bundles, under the prefix")
  set(MARUVANE_INSTALL_CLAP_DIR lib/clap CACHE STRING "Install folder of the CLAP libraries, under the prefix")
endif()
# The command-line host's own library folder (its real-time interposer),
# lib/<architecture>/maruvane as Debian lays out private libraries, and its
# program folder; the program finds both folders relative to its own, so an
# installed tree works wherever its prefix is.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(maruvane_private_default lib/${CMAKE_LIBRARY_ARCHITECTURE}/maruvane)
else()
  set(maruvane_private_default lib/maruvane)
endif()
set(MARUVANE_INSTALL_PRIVATE_DIR ${maruvane_private_default} CACHE STRING
    "Install folder of the command-line host's own libraries, under the prefix")
set(MARUVANE_INSTALL_BIN_DIR bin)
# maruvane_from_bin VARIABLE DIR: DIR (under the prefix) relative to the
# program's folder, e.g. ../lib/vst.
function(maruvane_from_bin variable dir)
  file(RELATIVE_PATH relative /prefix/${MARUVANE_INSTALL_BIN_DIR} /prefix/${dir})
  set(${variable} ${relative} PARENT_SCOPE)
endfunction()

# The one exported entry of a plug-in binary: a .def file on Windows (with
# it the linker exports nothing else), a version script elsewhere.
function(maruvane_export_only target def map)
  if(WIN32)
    target_sources(${target} PRIVATE ${def})
  else()
    target_link_options(${target} PRIVATE -Wl,--version-script=${map})
    if(NOT MARUVANE_SANITIZE)
      target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
  endif()
endfunction()

function(maruvane_add_plugin name)
  cmake_parse_arguments(ARG "" "CATEGORY" "SOURCES;LIBRARIES" ${ARGN})
  add_library(${name}_core STATIC ${ARG_SOURCES})
  target_include_directories(${name}_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name}_core PUBLIC maruvane_plugin ${ARG_LIBRARIES})

  # The web target makes the WebAssembly module alone (formats/web).
  if(EMSCRIPTEN)
    maruvane_add_web_module(${name})
    return()
  endif()

  # The VST 2 library.
  set(vst2 ${PROJECT_SOURCE_DIR}/formats/vst2)
  add_library(${name} MODULE ${vst2}/entry.cpp)
  target_link_libraries(${name} PRIVATE ${name}_core maruvane_vst2)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${MARUVANE_VST_DIR}
    RUNTIME_OUTPUT_DIRECTORY ${MARUVANE_VST_DIR})
  maruvane_export_only(${name} ${vst2}/exports.def ${vst2}/exports.map)
  add_dependencies(plugins ${name})
  install(TARGETS ${name} LIBRARY DESTINATION ${MARUVANE_INSTALL_VST_DIR} COMPONENT plugins)
  set_property(GLOBAL APPEND PROPERTY MARUVANE_PLUGINS ${name})

  # The LV2 bundle.
  set(bundle ${MARUVANE_LV2_DIR}/${name}.lv2)
  set(lv2 ${PROJECT_SOURCE_DIR}/formats/lv2)
  add_library(${name}_lv2 MODULE ${lv2}/lv2plugin.cpp)
  target_link_libraries(${name}_lv2 PRIVATE ${name}_core maruvane_lv2)
  set_target_properties(${name}_lv2 PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${bundle}
    RUNTIME_OUTPUT_DIRECTORY ${bundle})
  maruvane_export_only(${name}_lv2 ${lv2}/exports.def ${lv2}/exports.map)

  add_executable(${name}_lv2gen ${lv2}/bundlegen.cpp)
  target_link_libraries(${name}_lv2gen PRIVATE ${name}_core maruvane_lv2)
  set(turtle ${bundle}/manifest.ttl ${bundle}/${name}.ttl ${bundle}/presets.ttl)
  add_custom_command(OUTPUT ${turtle}
    COMMAND ${name}_lv2gen ${bundle} $<TARGET_FILE_NAME:${name}_lv2>
    DEPENDS ${name}_lv2gen
    COMMENT "Writing the Turtle files of ${name}.lv2"
    VERBATIM)
  add_custom_target(${name}_lv2_turtle ALL DEPENDS ${turtle})
  add_dependencies(plugins ${name}_lv2 ${name}_lv2_turtle)
  install(TARGETS ${name}_lv2 LIBRARY DESTINATION ${MARUVANE_INSTALL_LV2_DIR}/${name}.lv2 COMPONENT plugins)
  install(FILES ${turtle} DESTINATION ${MARUVANE_INSTALL_LV2_DIR}/${name}.lv2 COMPONENT plugins)

  # The CLAP library.
  set(clap ${PROJECT_SOURCE_DIR}/formats/clap)
  add_library(${name}_clap MODULE ${clap}/entry.cpp ${clap}/clapplugin.cpp ${clap}/presets.cpp)
  target_link_libraries(${name}_clap PRIVATE ${name}_core maruvane_clap_abi)
  target_compile_definitions(${name}_clap PRIVATE MARUVANE_CLAP_ID="maruvane.${name}"
                             MARUVANE_CLAP_VERSION="${PROJECT_VERSION}")
  if(ARG_CATEGORY)
    target_compile_definitions(${name}_clap PRIVATE MARUVANE_CLAP_CATEGORY="${ARG_CATEGORY}")
  endif()
  set_target_properties(${name}_clap PROPERTIES
    PREFIX ""
    SUFFIX ".clap"
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${MARUVANE_CLAP_DIR}
    RUNTIME_OUTPUT_DIRECTORY ${MARUVANE_CLAP_DIR})
  maruvane_export_only(${name}_clap ${clap}/exports.def ${clap}/exports.map)
  add_dependencies(plugins ${name}_clap)
  install(TARGETS ${name}_clap LIBRARY DESTINATION ${MARUVANE_INSTALL_CLAP_DIR} COMPONENT plugins)

  maruvane_add_vst3(${name})
endfunction()

# ---- VST 3 ----------------------------------------------------------------
# The bundle's folder for this target's binary, as hosts look for it.
if(WIN32)
  set(MARUVANE_INSTALL_VST3_DIR vst3 CACHE STRING "Install folder of the VST 3 bundles, under the prefix")
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(MARUVANE_VST3_ARCH x86_64-win)
    set(MARUVANE_VST3_DEF exports64.def)
  else()
    set(MARUVANE_VST3_ARCH x86-win)
    set(MARUVANE_VST3_DEF exports32.def)
  endif()
else()
  set(MARUVANE_INSTALL_VST3_DIR lib/vst3 CACHE STRING "Install folder of the VST 3 bundles, under the prefix")
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(MARUVANE_VST3_ARCH aarch64-linux)
  elseif(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(MARUVANE_VST3_ARCH i386-linux)
  else()
    set(MARUVANE_VST3_ARCH x86_64-linux)
  endif()
endif()

function(maruvane_add_vst3 name)
  set(vst3 ${PROJECT_SOURCE_DIR}/formats/vst3)
  set(contents ${MARUVANE_VST3_DIR}/${name}.vst3/Contents/${MARUVANE_VST3_ARCH})
  add_library(${name}_vst3 MODULE ${vst3}/vst3entry.cpp ${vst3}/vst3plugin.cpp)
  target_link_libraries(${name}_vst3 PRIVATE ${name}_core maruvane_vst3)
  set_target_properties(${name}_vst3 PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${contents}
    RUNTIME_OUTPUT_DIRECTORY ${contents})
  if(WIN32)
    set_target_properties(${name}_vst3 PROPERTIES SUFFIX .vst3)
  endif()
  maruvane_export_only(${name}_vst3 ${vst3}/${MARUVANE_VST3_DEF} ${vst3}/exports.map)
  add_dependencies(plugins ${name}_vst3)
  install(TARGETS ${name}_vst3
    LIBRARY DESTINATION ${MARUVANE_INSTALL_VST3_DIR}/${name}.vst3/Contents/${MARUVANE_VST3_ARCH}
    COMPONENT plugins)
endfunction()
