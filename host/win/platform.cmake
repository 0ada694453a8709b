# Windows build (MinGW-w64 cross build, included by the top-level CMakeLists.txt when WIN32).
# Provides the targets the portable code links on Linux too:
#   nlohmann_json::nlohmann_json  Debian's header-only JSON (only its own folder is put on the path)
#   GTest::gtest, GTest::gtest_main  GoogleTest (without GoogleMock) built for Windows by scripts/win-deps.sh
#   kv_brotli                     Brotli decoder and encoder built for Windows by scripts/win-deps.sh
#   Threads::Threads
# and runs every test executable under Wine (tests/win/CMakeLists.txt says how to add tests).
set(KESTROVA_WIN_DEPS "${CMAKE_SOURCE_DIR}/build-win-deps/prefix" CACHE PATH
    "Prefix holding Brotli and GoogleTest built for Windows (scripts/win-deps.sh)")
if(NOT EXISTS "${KESTROVA_WIN_DEPS}/lib/libbrotlidec-static.a" OR NOT EXISTS "${KESTROVA_WIN_DEPS}/lib/cmake/GTest")
  message(FATAL_ERROR "No Windows builds of Brotli and GoogleTest in ${KESTROVA_WIN_DEPS}: "
                      "run scripts/win-deps.sh (or pass -DKESTROVA_WIN_DEPS=<its prefix>)")
endif()

set(GTest_DIR "${KESTROVA_WIN_DEPS}/lib/cmake/GTest" CACHE PATH "GoogleTest for Windows" FORCE)
find_package(GTest CONFIG REQUIRED)
find_package(Threads REQUIRED)
# windres, for the resources of kestrova.exe (host/win/resources.cmake).
enable_language(RC)

add_library(kv_brotli INTERFACE)
target_include_directories(kv_brotli SYSTEM INTERFACE "${KESTROVA_WIN_DEPS}/include")
target_link_libraries(kv_brotli INTERFACE
  "${KESTROVA_WIN_DEPS}/lib/libbrotlienc-static.a"
  "${KESTROVA_WIN_DEPS}/lib/libbrotlidec-static.a"
  "${KESTROVA_WIN_DEPS}/lib/libbrotlicommon-static.a")

# nlohmann/json from Debian's nlohmann-json3-dev, without the rest of the Linux include folder.
find_path(KV_NLOHMANN_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
if(NOT KV_NLOHMANN_INCLUDE)
  message(FATAL_ERROR "nlohmann/json.hpp not found (Debian package nlohmann-json3-dev)")
endif()
set(kv_json_include "${CMAKE_BINARY_DIR}/sysdeps/include")
file(MAKE_DIRECTORY "${kv_json_include}")
file(CREATE_LINK "${KV_NLOHMANN_INCLUDE}/nlohmann" "${kv_json_include}/nlohmann" SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE "${kv_json_include}")

# No build folder inside what we ship (file names in debug data and __FILE__), so two builds of
# the same tree in different folders give the same bytes. The maps match as plain text prefixes
# and the last matching one wins: the dependencies' folder (which may sit beside the build folder
# with a name that begins like it) comes last, so it is always named the same.
add_compile_options("-ffile-prefix-map=${CMAKE_SOURCE_DIR}=." "-ffile-prefix-map=${CMAKE_BINARY_DIR}=build")
if(KESTROVA_WIN_DEPS)
  add_compile_options("-ffile-prefix-map=${KESTROVA_WIN_DEPS}=deps")
endif()

# Windows 10 and later; wide-character Win32 API.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX)

# Test executables run under Wine through tests/win/wine_run.sh; the test CMake files use
# gtest_discover_tests as on Linux, answered by tests/win/cmake/GoogleTest.cmake.
include("${CMAKE_SOURCE_DIR}/tests/win/wine.cmake")
list(PREPEND CMAKE_MODULE_PATH "${CMAKE_SOURCE_DIR}/tests/win/cmake")
include(GoogleTest)
