# Bundle lookup (portable) and the build-time tool that turns the built page into a table.
add_library(kv_bundle STATIC "${CMAKE_CURRENT_LIST_DIR}/bundle.cpp")
target_include_directories(kv_bundle PUBLIC "${CMAKE_SOURCE_DIR}")
target_link_libraries(kv_bundle PUBLIC kv_brotli)

# The tool runs on the build machine: KV_BUNDLE_TOOL is the command, KV_BUNDLE_TOOL_DEPENDS what
# builds it. A cross build (Windows) builds it natively (host/win/bundle_tool.cmake).
if(CMAKE_CROSSCOMPILING)
  include("${CMAKE_CURRENT_LIST_DIR}/win/bundle_tool.cmake")
else()
  add_executable(bundle_tool "${CMAKE_CURRENT_LIST_DIR}/bundle_tool.cpp")
  target_link_libraries(bundle_tool PRIVATE PkgConfig::BROTLI)
  set(KV_BUNDLE_TOOL bundle_tool CACHE INTERNAL "")
  set(KV_BUNDLE_TOOL_DEPENDS bundle_tool CACHE INTERNAL "")
endif()
