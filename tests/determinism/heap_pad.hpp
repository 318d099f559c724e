// The allocation pattern of the determinism drivers' second run.
//
// When RUVEX_DETERMINISM_PAD is set (to anything), pad_heap() allocates and
// partly frees a random number of blocks of random sizes, so that every later
// allocation of the run lands at other addresses and in another free-list
// order than in a run without it (or with another draw).
#pragma once

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace determinism {

inline void pad_heap() {
  if (std::getenv("RUVEX_DETERMINISM_PAD") == nullptr) return;
  // Kept alive for the whole run: freeing them at once would give the
  // addresses back to the allocator in one piece.
  static std::vector<std::unique_ptr<char[]>> blocks;
  std::random_device device;
  std::mt19937 draw(device());
  const std::size_t count = 1 + draw() % 4000;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t size = 1 + draw() % 2048;
    auto block = std::make_unique<char[]>(size);
    block[0] = static_cast<char>(i);
    blocks.push_back(std::move(block));
  }
  // Every other block goes back, leaving holes of many sizes.
  for (std::size_t i = 0; i < blocks.size(); i += 2) blocks[i].reset();
}

}  // namespace determinism
