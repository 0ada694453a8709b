# Platform services for the commands: Secret Service store, loopback sockets, secure random.
add_library(kv_shell_services STATIC
  "${CMAKE_CURRENT_LIST_DIR}/secret_store.cpp"
  "${CMAKE_SOURCE_DIR}/shell/services/loopback_socket.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/socket_shim.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/peer_owner.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/secure_random.cpp")
target_include_directories(kv_shell_services PUBLIC "${CMAKE_SOURCE_DIR}")
target_link_libraries(kv_shell_services PUBLIC kv_shell_core PkgConfig::LIBSECRET PkgConfig::GIO)
