// Before the program's own code runs: a DLL loaded by name (by us or by a system library for us)
// comes from System32 only, never from the program's folder, the working folder or PATH, where
// others may have put a file of that name. The program's imports are all known DLLs, which the
// loader takes from System32 anyway (the others: shell/win/system_library.h).
#include <windows.h>

namespace {

// The first of the program's static constructors (101 is the earliest priority there is), so it
// runs before any other initialisation of ours and before main.
__attribute__((constructor(101))) void load_dlls_from_system32_only() {
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace
