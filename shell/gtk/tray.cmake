# The tray icon: a StatusNotifierItem with a dbusmenu on the session bus, or the XEmbed system
# tray where no status-notifier watcher runs.
pkg_check_modules(GDK_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
add_library(kv_tray STATIC
  "${CMAKE_CURRENT_LIST_DIR}/tray_sni.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/tray_menu.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/tray_icon.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/tray_xembed.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/tray.cpp")
target_include_directories(kv_tray PUBLIC "${CMAKE_CURRENT_LIST_DIR}/../..")
target_link_libraries(kv_tray PUBLIC PkgConfig::GIO PRIVATE PkgConfig::GDK_PIXBUF PkgConfig::GTK)
