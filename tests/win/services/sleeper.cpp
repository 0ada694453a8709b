// A child process for the tests: it waits, holding whatever handles it inherited.
#include <windows.h>

int main() {
  Sleep(10000);
  return 0;
}
