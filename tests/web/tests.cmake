# SPDX-License-Identifier: GPL-2.0-or-later
# The web target's tests, run under node: the shared maths and texts, and
# every table and maths result the effects compute against the Linux x86-64
# build's (tests/crosstarget/tables_test.cpp; the release preset's tests
# write the reference). The WebAssembly modules themselves are checked in
# the browser, against the native plug-ins (scripts/gallery/browser_test.py).
set(MARUVANE_REFERENCE_DIR ${PROJECT_SOURCE_DIR}/build/release/crosstarget CACHE PATH
    "x86-64 reference renders the cross-target comparison reads")
add_executable(web_tests ${CMAKE_CURRENT_LIST_DIR}/../dsp/exactmath_test.cpp
               ${CMAKE_CURRENT_LIST_DIR}/../dsp/numbertext_test.cpp
               ${CMAKE_CURRENT_LIST_DIR}/../crosstarget/tables_test.cpp)
target_include_directories(web_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../support)
target_link_libraries(web_tests PRIVATE maruvane_dsp sievenest_core orbitone_core GTest::gtest_main)
target_compile_definitions(web_tests PRIVATE MARUVANE_REFERENCE_DIR="${MARUVANE_REFERENCE_DIR}")
# The reference files are read from the disk through node. The module is
# inside the script (SINGLE_FILE): Emscripten 3.1.6 would load it with
# fetch, which the node of Debian 12 has but cannot use on a file path.
target_link_options(web_tests PRIVATE -sNODERAWFS=1 -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1
                    -sSINGLE_FILE=1)
gtest_discover_tests(web_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)
