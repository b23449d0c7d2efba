// A float's bit pattern and back, for comparisons that must tell -0 from +0
// and NaNs apart, and for tables keyed by exact arguments.
#ifndef BRIMORA_TESTS_SUPPORT_FLOAT_BITS_H
#define BRIMORA_TESTS_SUPPORT_FLOAT_BITS_H

#include <cstdint>
#include <cstring>

inline uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

inline float FromBits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

#endif
