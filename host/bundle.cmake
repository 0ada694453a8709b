# Bundle lookup (portable); the table itself is written by tools/bundle_tool from the built page.
add_library(kv_bundle STATIC "${CMAKE_CURRENT_LIST_DIR}/bundle.cpp")
target_include_directories(kv_bundle PUBLIC "${CMAKE_SOURCE_DIR}")
target_link_libraries(kv_bundle PUBLIC kv_brotli)
