# kestrova.exe: a GUI-subsystem program (no console), statically linked (cmake/mingw-w64.cmake),
# with its resources (host/win/resources.cmake), over the Windows backend's libraries:
# kv_shell_backend (shell/win/shell.cmake) and kv_shell_services (shell/win/services.cmake).
include("${CMAKE_CURRENT_LIST_DIR}/resources.cmake")

kv_embed_app_icon(KV_ICON_CPP)

add_executable(kestrova WIN32
  "${CMAKE_CURRENT_LIST_DIR}/dll_search.cpp"
  "${CMAKE_SOURCE_DIR}/host/main.cpp"
  "${CMAKE_SOURCE_DIR}/host/context.cpp"
  "${KV_ICON_CPP}")
kv_win_add_resources(kestrova)
target_compile_definitions(kestrova PRIVATE
  KESTROVA_SERVICE_ORIGIN="${KESTROVA_SERVICE_ORIGIN}"
  KESTROVA_STAGING_ORIGIN="${KESTROVA_STAGING_ORIGIN}")
target_link_libraries(kestrova PRIVATE kv_host_core kv_shell_backend kv_commands kv_shell_services
  kv_shell_win_process kv_bundle kv_page_bundle)
set_target_properties(kestrova PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
# What users get: no link timestamp, Terminal Server aware, and the debug data moved into
# kestrova.exe.debug beside it (the program names it, so a debugger finds it).
target_link_options(kestrova PRIVATE -Wl,--no-insert-timestamp -Wl,--tsaware)
find_program(KV_MINGW_OBJCOPY ${KV_MINGW_TRIPLE}-objcopy REQUIRED)
add_custom_command(TARGET kestrova POST_BUILD
  # objcopy stamps the time it writes a PE file unless SOURCE_DATE_EPOCH says otherwise.
  COMMAND "${CMAKE_COMMAND}" -E env SOURCE_DATE_EPOCH=0
          "${KV_MINGW_OBJCOPY}" --only-keep-debug kestrova.exe kestrova.exe.debug
  COMMAND "${CMAKE_COMMAND}" -E env SOURCE_DATE_EPOCH=0
          "${KV_MINGW_OBJCOPY}" --strip-all --add-gnu-debuglink=kestrova.exe.debug kestrova.exe
  WORKING_DIRECTORY "${CMAKE_BINARY_DIR}"
  COMMENT "Moving the debug data of kestrova.exe into kestrova.exe.debug"
  VERBATIM)
include("${CMAKE_SOURCE_DIR}/packaging/windows/installer.cmake")
