// A GUI program carrying kestrova.exe's resources and link flags, so they are checked before the
// Windows backend is complete enough to link kestrova.exe itself.
int main() { return 0; }
