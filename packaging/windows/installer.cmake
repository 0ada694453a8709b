# The Windows installer (NSIS, packaging/windows/kestrova.nsi): build-win/kestrova-<version>-setup.exe
# from the stripped kestrova.exe. Included by host/win/app.cmake once kestrova exists.
#   KV_MAKE_INSTALLER  a script taking <version> <output.exe>: the same installer with another
#                      version (the update test installs a higher one over a running one).
find_program(KV_MAKENSIS makensis)
if(NOT KV_MAKENSIS)
  message(WARNING "makensis not found (Debian package nsis): no Windows installer")
  return()
endif()

# The download page the program's "web view missing" page offers, read from its one definition.
file(STRINGS "${CMAKE_SOURCE_DIR}/shell/win/missing_runtime_page.h" kv_url_line REGEX "^    \"https://")
string(REGEX REPLACE "^ *\"([^\"]+)\".*" "\\1" KV_RUNTIME_URL "${kv_url_line}")
if(NOT KV_RUNTIME_URL MATCHES "^https://")
  message(FATAL_ERROR "no runtime download page found in shell/win/missing_runtime_page.h")
endif()

set(KV_MAKE_INSTALLER "${CMAKE_BINARY_DIR}/packaging/make-installer.sh" CACHE INTERNAL "")
# With a certificate (KESTROVA_SIGN_PKCS12, see packaging/windows/sign.sh) the program, the
# uninstaller and the installer are signed; the program is signed as a copy, so the build's own
# kestrova.exe stays the reproducible unsigned one.
file(CONFIGURE OUTPUT "${KV_MAKE_INSTALLER}" CONTENT [[#!/bin/sh
# make-installer.sh <version> <output.exe>
set -e
exe="@CMAKE_BINARY_DIR@/kestrova.exe"
sign=""
if [ -n "${KESTROVA_SIGN_PKCS12:-}" ]; then
  stage="$(mktemp -d)"
  trap 'rm -rf "$stage"' EXIT
  cp "$exe" "$stage/kestrova.exe"
  exe="$stage/kestrova.exe"
  sh "@CMAKE_SOURCE_DIR@/packaging/windows/sign.sh" "$exe"
  sign="-DSIGN=@CMAKE_SOURCE_DIR@/packaging/windows/sign.sh"
else
  echo "not signed: the installer, its uninstaller and kestrova.exe (KESTROVA_SIGN_PKCS12 is not set)" >&2
fi
"@KV_MAKENSIS@" -V2 -NOCD "-DVERSION=$1" "-DOUTFILE=$2" "-DPUBLISHER=@KV_PUBLISHER@" \
  "-DIDENTIFIER=@KESTROVA_IDENTIFIER@" "-DTOAST_ACTIVATOR=@KESTROVA_TOAST_ACTIVATOR@" ${sign:+"$sign"} \
  "-DEXE=$exe" "-DICON=@KV_RC_ICON@" "-DRUNTIME_URL=@KV_RUNTIME_URL@" \
  "@CMAKE_SOURCE_DIR@/packaging/windows/kestrova.nsi"
]] @ONLY)
file(CHMOD "${KV_MAKE_INSTALLER}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
     WORLD_READ WORLD_EXECUTE)

set(KV_INSTALLER "${CMAKE_BINARY_DIR}/kestrova-${PROJECT_VERSION}-setup.exe" CACHE INTERNAL "")
add_custom_command(OUTPUT "${KV_INSTALLER}"
  COMMAND sh "${KV_MAKE_INSTALLER}" "${PROJECT_VERSION}" "${KV_INSTALLER}"
  DEPENDS kestrova "${CMAKE_SOURCE_DIR}/packaging/windows/kestrova.nsi" "${KV_MAKE_INSTALLER}" "${KV_RC_ICON}"
  COMMENT "Making the Windows installer (NSIS)"
  VERBATIM)
add_custom_target(kestrova_installer ALL DEPENDS "${KV_INSTALLER}")
