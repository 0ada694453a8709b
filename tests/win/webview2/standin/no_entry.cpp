// A DLL in the runtime client DLL's place that lacks its environment entry.
#include <windows.h>

extern "C" __declspec(dllexport) int kvstub_nothing_here() { return 0; }
