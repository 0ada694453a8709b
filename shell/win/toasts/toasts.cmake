# kv_shell_win_toasts: booking notifications as Windows toasts (our declarations of the Windows
# Runtime interfaces they use, and their IID table), the toast activator Windows starts the program
# through, and the choice between toasts and balloons.
add_library(kv_shell_win_toasts STATIC
  "${CMAKE_CURRENT_LIST_DIR}/iids.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/runtime.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/toast_xml.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/toast_sender.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/activator.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/desktop_notifier.cpp")
target_include_directories(kv_shell_win_toasts PUBLIC "${CMAKE_SOURCE_DIR}")
target_compile_definitions(kv_shell_win_toasts PRIVATE UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
target_link_libraries(kv_shell_win_toasts PUBLIC kv_shell_win_webview2 kv_shell_services ole32 shell32 advapi32 uuid)
