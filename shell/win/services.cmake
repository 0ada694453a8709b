# Platform services for the commands on Windows: the Credential Manager store, Winsock loopback
# sockets, and random bytes from ProcessPrng (BCryptGenRandom where it is missing).
add_library(kv_shell_services STATIC
  "${CMAKE_CURRENT_LIST_DIR}/secret_store.cpp"
  "${CMAKE_SOURCE_DIR}/shell/services/loopback_socket.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/socket_shim.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/secure_random.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/utf16.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/error_text.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/system_library.cpp")
target_include_directories(kv_shell_services PUBLIC "${CMAKE_SOURCE_DIR}")
# ProcessPrng is looked up at run time (bcryptprimitives.dll is missing before Windows 10 and
# under Wine), never imported. bcrypt, iphlpapi and winhttp are not among the loader's known DLLs:
# they are found in System32 at first use (system_library.h), so their import libraries are not
# linked and a call that bypasses that does not link.
target_link_libraries(kv_shell_services PUBLIC advapi32 ws2_32)
# Winsock's header must come before windows.h, which another source of a unity unit would include
# first: this one is compiled on its own.
set_source_files_properties("${CMAKE_CURRENT_LIST_DIR}/socket_shim.cpp" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
