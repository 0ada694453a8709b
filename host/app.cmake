# The kestrova executable (GTK backend).
set(KV_ICON_PNG "${CMAKE_SOURCE_DIR}/page/src/icon.png")
set(KV_ICON_CPP "${CMAKE_CURRENT_BINARY_DIR}/app_icon.cpp")
add_custom_command(OUTPUT "${KV_ICON_CPP}"
  COMMAND ${CMAKE_COMMAND} -DICON=${KV_ICON_PNG} -DOUT=${KV_ICON_CPP} -P "${KV_EMBED_ICON_SCRIPT}"
  DEPENDS "${KV_ICON_PNG}" "${KV_EMBED_ICON_SCRIPT}"
  COMMENT "Embedding the application icon")

add_executable(kestrova
  "${CMAKE_CURRENT_LIST_DIR}/main.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/context.cpp"
  "${KV_ICON_CPP}")
target_compile_definitions(kestrova PRIVATE
  KESTROVA_SERVICE_ORIGIN="${KESTROVA_SERVICE_ORIGIN}"
  KESTROVA_STAGING_ORIGIN="${KESTROVA_STAGING_ORIGIN}")
target_link_libraries(kestrova PRIVATE kv_host_core kv_shell_backend kv_commands kv_shell_services kv_tray
  kv_bundle kv_page_bundle)
set_target_properties(kestrova PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
