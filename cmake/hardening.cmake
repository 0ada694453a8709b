# Release builds (Release, RelWithDebInfo, MinSizeRel) take the hardening flags Debian builds its
# packages with (dpkg-buildflags with hardening=+all): checked buffer functions, stack canaries,
# position-independent code, read-only relocations bound at start-up. The sanitizer build has its
# own instrumentation and leaves them out; Debug builds do too (_FORTIFY_SOURCE needs optimizing).
option(KESTROVA_HARDEN "Build release configurations with the hardening flags" ON)
if(NOT KESTROVA_HARDEN OR KESTROVA_SANITIZE)
  return()
endif()

set(kv_release "$<OR:$<CONFIG:Release>,$<CONFIG:RelWithDebInfo>,$<CONFIG:MinSizeRel>>")
if(WIN32)
  # MinGW-w64: the same checks where it has them (its fortified functions and canaries live in
  # libssp, linked statically as everything else), and an image Windows may load anywhere, with
  # data not executable: ASLR with a 64-bit address space, DEP.
  add_compile_options("$<${kv_release}:-D_FORTIFY_SOURCE=2;-fstack-protector-strong>")
  add_link_options("$<${kv_release}:-fstack-protector-strong>"
                   "-Wl,--dynamicbase" "-Wl,--nxcompat" "-Wl,--high-entropy-va")
  link_libraries("$<${kv_release}:ssp>")
else()
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_compile_options("$<${kv_release}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2;-fstack-protector-strong;-fstack-clash-protection>")
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|i.86")
    add_compile_options("$<${kv_release}:-fcf-protection>")
  endif()
  add_compile_options("$<${kv_release}:-Wformat;-Werror=format-security>")
  add_link_options("$<${kv_release}:-Wl,-z,relro;-Wl,-z,now>")
endif()
