// sin and cos as another implementation computes them (the GPU, a browser's
// WebGL2), for the pixel model's ModelTrig: the results are kept by the exact
// argument, and an argument not in the table is noted in `missing` and
// answered by the C library meanwhile, so that the caller can have the
// missing ones evaluated and run the model again.
#ifndef BRIMORA_TESTS_SUPPORT_TRIG_TABLE_H
#define BRIMORA_TESTS_SUPPORT_TRIG_TABLE_H

#include <cmath>
#include <cstdint>
#include <set>
#include <unordered_map>

#include "float_bits.h"

struct TrigTable {
  enum Function { kSin = 0, kCos = 1 };
  std::unordered_map<uint32_t, float> values[2];  // by Function, keyed by Bits(argument)
  std::set<uint32_t> missing[2];

  float Lookup(int function, float x) {
    const auto it = values[function].find(Bits(x));
    if (it != values[function].end()) return it->second;
    missing[function].insert(Bits(x));
    return function == kSin ? std::sin(x) : std::cos(x);
  }
};

#endif
