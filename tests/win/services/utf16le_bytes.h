// UTF-16LE byte strings for the tests of what is stored and read as UTF-16LE.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace kvtest {

using Bytes = std::vector<unsigned char>;

// Code units, each written low byte first.
inline Bytes units(std::initializer_list<unsigned> list) {
  Bytes out;
  for (unsigned u : list) {
    out.push_back(static_cast<unsigned char>(u & 0xFF));
    out.push_back(static_cast<unsigned char>(u >> 8));
  }
  return out;
}

// UTF-16LE of ASCII text.
inline Bytes le(const std::string& ascii) {
  Bytes out;
  for (unsigned char c : ascii) {
    out.push_back(c);
    out.push_back(0);
  }
  return out;
}

inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace kvtest
