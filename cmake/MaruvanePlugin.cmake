# SPDX-License-Identifier: GPL-2.0-or-later
# maruvane_add_plugin(NAME SOURCES src... [LIBRARIES lib...])
#
# Makes NAME_core, a static library of the effect class that unit tests link,
# and NAME, the plug-in library itself: NAME.so (NAME.dll on Windows) in
# ${MARUVANE_VST_DIR}, which exports nothing but `main`. Unit tests in
# tests/NAME/*.cpp become the executable NAME_tests; bench/NAME.cpp, if
# present, joins the benchmark.
#
# `plugins` builds every plug-in and nothing else; `install` (component
# plugins) puts them in ${MARUVANE_INSTALL_VST_DIR} under the install prefix:
# lib/vst on Linux, the folder VST 2 hosts there search.
add_custom_target(plugins)
if(WIN32)
  set(MARUVANE_INSTALL_VST_DIR vst CACHE STRING "Install folder of the plug-ins, under the prefix")
else()
  set(MARUVANE_INSTALL_VST_DIR lib/vst CACHE STRING "Install folder of the plug-ins, under the prefix")
endif()

function(maruvane_add_plugin name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_library(${name}_core STATIC ${ARG_SOURCES})
  target_include_directories(${name}_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name}_core PUBLIC maruvane_host ${ARG_LIBRARIES})

  add_library(${name} MODULE ${PROJECT_SOURCE_DIR}/host/entry.cpp)
  target_link_libraries(${name} PRIVATE ${name}_core)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${MARUVANE_VST_DIR}
    RUNTIME_OUTPUT_DIRECTORY ${MARUVANE_VST_DIR})
  if(WIN32)
    # The .def file names the one export; with it the linker exports
    # nothing else.
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/exports.def)
  else()
    target_link_options(${name} PRIVATE
      -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/exports.map)
    if(NOT MARUVANE_SANITIZE)
      target_link_options(${name} PRIVATE -Wl,--no-undefined)
    endif()
  endif()
  add_dependencies(plugins ${name})
  install(TARGETS ${name} LIBRARY DESTINATION ${MARUVANE_INSTALL_VST_DIR} COMPONENT plugins)
  set_property(GLOBAL APPEND PROPERTY MARUVANE_PLUGINS ${name})
endfunction()
