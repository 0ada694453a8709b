# Executable resources of kestrova.exe (host/win/kestrova.rc.in): version information, the icon
# group 32512 with six sizes made from page/src/icon.png at build time (ImageMagick), and the
# Common Controls 6 manifest (host/win/kestrova.manifest).
#   kv_win_add_resources(<target>)  compiles them into <target> (windres).
find_program(KV_CONVERT convert REQUIRED)

# The publisher in the version information; the installer names the same.
set(KV_PUBLISHER "kestrova" CACHE INTERNAL "")
set(KV_RC_ICON "${CMAKE_BINARY_DIR}/generated/win/kestrova.ico" CACHE INTERNAL "")
set(KV_RC_MANIFEST "${CMAKE_CURRENT_LIST_DIR}/kestrova.manifest" CACHE INTERNAL "")
set(KV_RC_FILE "${CMAKE_BINARY_DIR}/generated/win/kestrova.rc" CACHE INTERNAL "")
configure_file("${CMAKE_CURRENT_LIST_DIR}/kestrova.rc.in" "${KV_RC_FILE}" @ONLY)

add_custom_command(OUTPUT "${KV_RC_ICON}"
  COMMAND "${KV_CONVERT}" "${CMAKE_SOURCE_DIR}/page/src/icon.png"
          -define icon:auto-resize=256,64,48,32,24,16 -define png:exclude-chunks=date,time "${KV_RC_ICON}"
  DEPENDS "${CMAKE_SOURCE_DIR}/page/src/icon.png"
  COMMENT "Making the application icon (six sizes)"
  VERBATIM)
add_custom_target(kv_win_icon DEPENDS "${KV_RC_ICON}")

function(kv_win_add_resources target)
  set_source_files_properties("${KV_RC_FILE}" PROPERTIES OBJECT_DEPENDS "${KV_RC_ICON};${KV_RC_MANIFEST}")
  target_sources(${target} PRIVATE "${KV_RC_FILE}")
  add_dependencies(${target} kv_win_icon)
endfunction()
