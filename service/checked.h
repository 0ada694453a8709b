#pragma once

#include <optional>

// Sums and products of whole numbers that report an overflow instead of wrapping (or, for signed
// types, instead of undefined behaviour).
template <class T>
std::optional<T> checkedAdd(T a, T b) {
  T sum;
  if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
  return sum;
}

template <class T>
std::optional<T> checkedMul(T a, T b) {
  T product;
  if (__builtin_mul_overflow(a, b, &product)) return std::nullopt;
  return product;
}
