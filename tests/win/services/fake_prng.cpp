// A stand-in bcryptprimitives.dll for the tests: its ProcessPrng writes a fixed pattern, so a
// test can tell which source filled its buffer.
#include <windows.h>

extern "C" __declspec(dllexport) BOOL WINAPI ProcessPrng(PBYTE data, SIZE_T size) {
  for (SIZE_T i = 0; i < size; ++i) data[i] = static_cast<BYTE>(0xA5 ^ i);
  return TRUE;
}
