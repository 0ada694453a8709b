# Bundle lookup (portable) and the build-time tool that turns the built page into a table.
add_library(kv_bundle STATIC "${CMAKE_CURRENT_LIST_DIR}/bundle.cpp")
target_include_directories(kv_bundle PUBLIC "${CMAKE_SOURCE_DIR}")
target_link_libraries(kv_bundle PUBLIC PkgConfig::BROTLI)

add_executable(bundle_tool "${CMAKE_CURRENT_LIST_DIR}/bundle_tool.cpp")
target_link_libraries(bundle_tool PRIVATE PkgConfig::BROTLI)
