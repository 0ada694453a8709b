// A DLL in the runtime's place that lacks the documented environment entry.
#include <windows.h>

extern "C" __declspec(dllexport) int kvstub_nothing_here() { return 0; }
