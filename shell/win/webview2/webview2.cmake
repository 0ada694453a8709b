# kv_shell_win_webview2: our WebView2 interface declarations and their IID table, finding the
# runtime (installed, or named by environment variables and policies), creating the environment,
# and the strings of the bridge's web messages.
add_library(kv_shell_win_webview2 STATIC
  "${CMAKE_CURRENT_LIST_DIR}/iids.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/registry_value.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/runtime_paths.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/runtime.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/overrides.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/environment.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/web_message.cpp")
target_include_directories(kv_shell_win_webview2 PUBLIC "${CMAKE_SOURCE_DIR}")
target_compile_definitions(kv_shell_win_webview2 PRIVATE UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
target_link_libraries(kv_shell_win_webview2 PUBLIC nlohmann_json::nlohmann_json ole32 advapi32 shell32 uuid)
