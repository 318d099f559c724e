#pragma once
// Minimum sum-of-products covers of all 65,536 functions of four inputs,
// generated at build time (gen/gen_sop_table.cpp). The cover of truth table
// t is the cubes kCubes[kOffsets[t]] up to kCubes[kOffsets[t + 1]]; a cube is
// 27*d0 + 9*d1 + 3*d2 + d3 with digit di 0 (input i false), 1 (true) or 2
// (absent). Every cover is exact, names only inputs its function depends on,
// and the cover of 0 is empty.
#include <cstddef>
#include <cstdint>

namespace zelk {
namespace aigsop {

extern const uint32_t kOffsets[65537];
extern const uint8_t kCubes[];

inline size_t num_cubes(uint16_t t) { return kOffsets[t + 1] - kOffsets[t]; }
inline const uint8_t* cubes(uint16_t t) { return kCubes + kOffsets[t]; }

}  // namespace aigsop
}  // namespace zelk
