# Portable pieces of the shell: permission set and scopes, bridge message reading, the facility
# router both backends share, autostart entries, when a window whose page places it first shows.
add_library(kv_shell_core STATIC
  "${CMAKE_CURRENT_LIST_DIR}/permissions.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/facility_router.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/bridge_message.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/bridge_script.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/autostart_entry.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/startup_trace.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/first_showing.cpp")
target_include_directories(kv_shell_core PUBLIC "${CMAKE_SOURCE_DIR}")
target_link_libraries(kv_shell_core PUBLIC nlohmann_json::nlohmann_json kv_url)
