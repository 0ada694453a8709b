# GTK backend: event loop, window and web view, bridge, facilities.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
add_library(kv_shell_backend STATIC
  "${CMAKE_CURRENT_LIST_DIR}/app_shell.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/facility_backend.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/main_window.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/web_view.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/window_reads.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/frame_extents_x11.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/autostart.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/notifications.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/clipboard.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/engine_environment.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/engine_memory.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/http.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/opener.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/process_args.cpp")
target_include_directories(kv_shell_backend PUBLIC "${CMAKE_SOURCE_DIR}")
target_link_libraries(kv_shell_backend PUBLIC kv_shell_core kv_shell_services PkgConfig::GTK PkgConfig::WEBKIT PkgConfig::LIBNOTIFY
  PkgConfig::LIBSOUP PkgConfig::X11 PkgConfig::GIO Threads::Threads)
