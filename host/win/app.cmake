# kestrova.exe: a GUI-subsystem program (no console), statically linked (host/win/toolchain.cmake),
# with its resources (host/win/resources.cmake). Built once the Windows backend's libraries exist:
# kv_shell_win (shell/win/shell.cmake) and kv_shell_win_services (shell/win/services.cmake).
include("${CMAKE_CURRENT_LIST_DIR}/resources.cmake")

if(TARGET kv_shell_win AND TARGET kv_shell_win_services)
  set(KV_ICON_PNG "${CMAKE_SOURCE_DIR}/page/src/icon.png")
  set(KV_ICON_CPP "${CMAKE_CURRENT_BINARY_DIR}/app_icon.cpp")
  add_custom_command(OUTPUT "${KV_ICON_CPP}"
    COMMAND ${CMAKE_COMMAND} -DICON=${KV_ICON_PNG} -DOUT=${KV_ICON_CPP} -P "${CMAKE_SOURCE_DIR}/host/embed_icon.cmake"
    DEPENDS "${KV_ICON_PNG}" "${CMAKE_SOURCE_DIR}/host/embed_icon.cmake"
    COMMENT "Embedding the application icon")

  add_executable(kestrova WIN32
    "${CMAKE_SOURCE_DIR}/host/main.cpp"
    "${CMAKE_SOURCE_DIR}/host/context.cpp"
    "${KV_ICON_CPP}")
  kv_win_add_resources(kestrova)
  target_compile_definitions(kestrova PRIVATE
    KESTROVA_SERVICE_ORIGIN="${KESTROVA_SERVICE_ORIGIN}"
    KESTROVA_STAGING_ORIGIN="${KESTROVA_STAGING_ORIGIN}")
  target_link_libraries(kestrova PRIVATE kv_host_core kv_shell_win kv_commands kv_shell_win_services
    kv_shell_win_process kv_bundle kv_page_bundle)
  set_target_properties(kestrova PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
else()
  message(STATUS "kestrova.exe: waiting for kv_shell_win and kv_shell_win_services (shell/win/)")
endif()
