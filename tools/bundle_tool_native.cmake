# bundle_tool for a cross build: it packs the page on the build machine, so it is built with the
# build machine's compiler (tools/native/, an ExternalProject), or taken ready-made from
# KESTROVA_BUNDLE_TOOL (e.g. the Linux build's build/bundle_tool). Sets KV_BUNDLE_TOOL(_DEPENDS).
set(KESTROVA_BUNDLE_TOOL "" CACHE FILEPATH "A bundle_tool for the build machine; empty: build one")
if(KESTROVA_BUNDLE_TOOL)
  set(KV_BUNDLE_TOOL "${KESTROVA_BUNDLE_TOOL}" CACHE INTERNAL "")
  set(KV_BUNDLE_TOOL_DEPENDS "${KESTROVA_BUNDLE_TOOL}" CACHE INTERNAL "")
else()
  include(ExternalProject)
  set(kv_native_dir "${CMAKE_BINARY_DIR}/native-tools")
  ExternalProject_Add(kv_native_bundle_tool
    SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/native"
    BINARY_DIR "${kv_native_dir}"
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DKV_SOURCE_ROOT=${CMAKE_SOURCE_DIR}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS "${kv_native_dir}/bundle_tool")
  set(KV_BUNDLE_TOOL "${kv_native_dir}/bundle_tool" CACHE INTERNAL "")
  set(KV_BUNDLE_TOOL_DEPENDS kv_native_bundle_tool CACHE INTERNAL "")
endif()
