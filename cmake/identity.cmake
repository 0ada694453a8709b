# The program's identity and its home window, written once. From these CMake generates the C++
# header (generated/app_identity.h) and the page's build-time constants
# (generated/app_constants.json, read by page/vite.config.js). tests/identity checks that the
# copies other tools need (package.json, the README) still say the same.
set(KESTROVA_PRODUCT_NAME "Kestrova")
set(KESTROVA_IDENTIFIER "io.kestrova.windows")
# The COM class Windows opens Kestrova through when one of its toasts is clicked after it ended.
set(KESTROVA_TOAST_ACTIVATOR "{6E1A4C53-2B7D-4F0E-9A35-8C0B6D2E71F4}")
set(KESTROVA_HOME_WIDTH 460)
set(KESTROVA_HOME_HEIGHT 660)
set(KESTROVA_HOME_MIN_WIDTH 360)
set(KESTROVA_HOME_MIN_HEIGHT 480)

set(KESTROVA_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/app_identity.h.in" "${KESTROVA_GENERATED_DIR}/app_identity.h" @ONLY)
configure_file("${CMAKE_CURRENT_LIST_DIR}/app_constants.json.in" "${KESTROVA_GENERATED_DIR}/app_constants.json"
               @ONLY)
# Every target may read the identity: `#include "app_identity.h"`.
include_directories("${KESTROVA_GENERATED_DIR}")
