# Writes a C++ source holding the bytes of ICON as kv::host::app_icon_png().
file(READ "${ICON}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUT}.tmp" "#include \"host/context.h\"\nnamespace kv::host {\nconst std::vector<unsigned char>& app_icon_png() {\n  static const std::vector<unsigned char> png = {${bytes}};\n  return png;\n}\n}  // namespace kv::host\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
