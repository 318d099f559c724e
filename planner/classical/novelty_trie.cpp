#include "planner/classical/novelty_trie.hpp"

namespace ruvex {

namespace {

// The child of `node` at `piece`, created when missing; a raw pointer so that
// walking a tuple costs no reference-count traffic.
NoveltyTrie* step(NoveltyTrie* node, const NoveltyPiece& piece) {
  auto it = node->children.find(piece);
  if (it != node->children.end()) return it->second.get();
  return node->children.emplace(piece, std::make_shared<NoveltyTrie>()).first->second.get();
}

}  // namespace

bool record_tuples(NoveltyTrie& trie, const std::vector<Node*>& values, std::size_t width,
                   std::size_t index, Node* value, std::vector<std::size_t>& scratch) {
  std::size_t n = values.size();
  std::size_t k = width;
  if (value != nullptr) {
    // A tuple through a given piece needs that piece plus width - 1 others.
    if (width == 0 || n == 0) return false;
    n -= 1;
    k -= 1;
  }
  if (k > n) return false;  // no set of that many slots exists

  std::vector<std::size_t>& c = scratch;
  c.resize(k);
  for (std::size_t i = 0; i < k; ++i) c[i] = i;

  bool any_new = false;
  while (true) {
    NoveltyTrie* node = &trie;
    bool placed = (value == nullptr);
    for (std::size_t i = 0; i < k; ++i) {
      std::size_t slot = c[i];
      if (value != nullptr && slot >= index) slot += 1;  // renumbered without `index`
      if (!placed && slot > index) {
        node = step(node, NoveltyPiece(index, value));
        placed = true;
      }
      node = step(node, NoveltyPiece(slot, values[slot]));
    }
    if (!placed) node = step(node, NoveltyPiece(index, value));
    if (!node->seen) {
      any_new = true;
      node->seen = true;
    }

    // Next k-subset in lexicographic order: rightmost position that can grow.
    std::size_t j = k;
    while (j > 0 && c[j - 1] >= n - k + (j - 1)) --j;
    if (j == 0) break;
    c[j - 1] += 1;
    for (std::size_t i = j; i < k; ++i) c[i] = c[i - 1] + 1;
  }
  return any_new;
}

void reset_trie(NoveltyTrie& trie) {
  trie.children.clear();
  trie.seen = false;
}

}  // namespace ruvex
