# The Win32 backend of the shell: event loop, main window, the page shown without a web view,
# single instance, tray and notification balloons, and the facility backend.
include("${CMAKE_CURRENT_LIST_DIR}/facilities.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/webview2/webview2.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/toasts/toasts.cmake")

add_library(kv_shell_backend STATIC
  "${CMAKE_CURRENT_LIST_DIR}/app_shell.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/main_loop.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/dpi.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/monitors.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/app_icon.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/main_window.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/foreground.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/window_reads.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/page_background.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/title_bar.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/missing_runtime_page.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/web_view.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/web_view_keeper.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/single_instance.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/hand_over.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/notify_icon.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/tray.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/facility_backend.cpp")
target_include_directories(kv_shell_backend PUBLIC "${CMAKE_SOURCE_DIR}")
target_compile_definitions(kv_shell_backend PRIVATE UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
# kv_shell_services: the bridge's key comes from the system's random source.
target_link_libraries(kv_shell_backend PUBLIC kv_shell_core kv_shell_win_process kv_shell_win_webview2
  kv_shell_services kv_shell_win_facilities kv_shell_win_toasts user32 gdi32 shell32 shlwapi ole32 advapi32)
