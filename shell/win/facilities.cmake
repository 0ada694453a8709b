# The Windows facilities (launch at login, clipboard, HTTP, opener) (text conversion and error texts: services.cmake).
add_library(kv_shell_win_facilities STATIC
  "${CMAKE_CURRENT_LIST_DIR}/autostart_rules.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/autostart.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/cf_html.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/clipboard.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/http.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/opener.cpp")
target_include_directories(kv_shell_win_facilities PUBLIC "${CMAKE_SOURCE_DIR}")
target_compile_definitions(kv_shell_win_facilities PRIVATE UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
target_link_libraries(kv_shell_win_facilities PUBLIC kv_shell_core kv_url kv_shell_services shell32 ole32 user32 advapi32)
