# The kestrova executable (GTK backend).
kv_embed_app_icon(KV_ICON_CPP)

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
