# Portable pieces of the host: placement, argument match, permission table, window visibility.
add_library(kv_host_core STATIC
  "${CMAKE_CURRENT_LIST_DIR}/placement.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/args.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/permission_table.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/visibility.cpp")
target_include_directories(kv_host_core PUBLIC "${CMAKE_SOURCE_DIR}")
target_link_libraries(kv_host_core PUBLIC kv_shell_core)
