# Running the Windows test programs under Wine (included by host/win/platform.cmake).
#
# Every executable target of the Windows build runs under Wine when a test names it
# (CMAKE_CROSSCOMPILING_EMULATOR is build-win/wine/run, which calls tests/win/wine_run.sh). Use
#   kv_win_test(NAME win.x COMMAND my_target args... [TIMEOUT s] [PROPERTIES ...])
#   gtest_discover_tests(my_target)                 # one ctest per executable, see cmake/GoogleTest.cmake
# Both add FIXTURES_REQUIRED kv_wine: a private WINEPREFIX (created once per build dir, kept) and
# an Xvfb display with openbox for the whole run, with wineserver and the display stopped after it.
# A script that starts Windows programs itself (e.g. a receiver under Wine and a Linux curl) finds
# the runner in the environment variable KV_WINE (also the CMake variable KV_WINE_RUN):
#   kv_win_test(NAME win.y COMMAND bash my_script.sh $<TARGET_FILE:my_target>)
#   my_script.sh: "$KV_WINE" "$1" args... &
# Inside a test: WINEPREFIX, WINEDEBUG=-all and DISPLAY are set by the runner.
set(KESTROVA_WINEPREFIX "${CMAKE_BINARY_DIR}/wine/prefix" CACHE PATH "Private Wine prefix for the tests")
set(KESTROVA_WIN_DISPLAYS "90-99" CACHE STRING "X display numbers the Wine tests may take (first-last)")

find_program(KV_WINE wine)
if(NOT KV_WINE)
  message(WARNING "wine not found (Debian packages wine, wine64): the Windows tests will fail")
endif()

set(KV_WINE_STATE "${CMAKE_BINARY_DIR}/wine")
set(KV_WINE_RUN "${KV_WINE_STATE}/run")
file(MAKE_DIRECTORY "${KV_WINE_STATE}")
file(CONFIGURE OUTPUT "${KV_WINE_RUN}.in" CONTENT [[#!/bin/sh
exec bash "@CMAKE_SOURCE_DIR@/tests/win/wine_run.sh" --state "@KV_WINE_STATE@" --prefix "@KESTROVA_WINEPREFIX@" "$@"
]] @ONLY)
file(COPY_FILE "${KV_WINE_RUN}.in" "${KV_WINE_RUN}" ONLY_IF_DIFFERENT)
file(CHMOD "${KV_WINE_RUN}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
     WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${KV_WINE_RUN}")

set(kv_wine_fixture bash "${CMAKE_SOURCE_DIR}/tests/win/wine_fixture.sh" --state "${KV_WINE_STATE}"
                    --prefix "${KESTROVA_WINEPREFIX}" --displays "${KESTROVA_WIN_DISPLAYS}")
add_test(NAME win.wine.start COMMAND ${kv_wine_fixture} start)
add_test(NAME win.wine.stop COMMAND ${kv_wine_fixture} stop)
set_tests_properties(win.wine.start PROPERTIES FIXTURES_SETUP kv_wine TIMEOUT 300 LABELS windows)
set_tests_properties(win.wine.stop PROPERTIES FIXTURES_CLEANUP kv_wine TIMEOUT 60 LABELS windows)

# kv_win_test(NAME name COMMAND target-or-program args... [TIMEOUT seconds (default 300)]
#             [WORKING_DIRECTORY dir] [PROPERTIES prop value...])
# PROPERTIES are ctest properties, one value each (ENVIRONMENT "A=1" reaches the Windows program).
function(kv_win_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;TIMEOUT;WORKING_DIRECTORY" "COMMAND;PROPERTIES")
  if(NOT arg_NAME OR NOT arg_COMMAND)
    message(FATAL_ERROR "kv_win_test needs NAME and COMMAND")
  endif()
  if(arg_WORKING_DIRECTORY)
    add_test(NAME ${arg_NAME} COMMAND ${arg_COMMAND} WORKING_DIRECTORY "${arg_WORKING_DIRECTORY}")
  else()
    add_test(NAME ${arg_NAME} COMMAND ${arg_COMMAND})
  endif()
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 300)
  endif()
  set_tests_properties(${arg_NAME} PROPERTIES TIMEOUT ${arg_TIMEOUT})
  if(arg_PROPERTIES)
    set_tests_properties(${arg_NAME} PROPERTIES ${arg_PROPERTIES})
  endif()
  set_property(TEST ${arg_NAME} APPEND PROPERTY FIXTURES_REQUIRED kv_wine)
  # Everything here runs under Wine, the portable unit tests too.
  set_property(TEST ${arg_NAME} APPEND PROPERTY LABELS windows)
  set_property(TEST ${arg_NAME} APPEND PROPERTY ENVIRONMENT "KV_WINE=${KV_WINE_RUN}")
endfunction()

# The ctest name of a test executable defined in the current folder: "win." and the folder below
# tests/ ("win/" left out), e.g. tests/unit/url -> win.unit.url.<target>, tests/win/services -> win.services.<target>.
function(kv_win_test_name target out)
  file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}/tests" "${CMAKE_CURRENT_SOURCE_DIR}")
  string(REGEX REPLACE "^win(/|$)" "" rel "${rel}")
  string(REPLACE "/" "." rel "${rel}")
  if(rel STREQUAL "")
    set(${out} "win.${target}" PARENT_SCOPE)
  else()
    set(${out} "win.${rel}.${target}" PARENT_SCOPE)
  endif()
endfunction()
