// The novelty table of width-limited classical search.
//
// A tuple is a set of (slot, value) pieces of a state, spelled in increasing
// slot order. The table is a trie over pieces: the tuple's pieces are the path
// from the root, and the node at the path's end says whether the tuple has been
// met (`seen`). Children are ordered by slot first and then by the value node,
// and held by shared reference, so dropping a node drops its whole subtree.
//
// `record_tuples` is the novelty test and record: it walks every tuple of a
// given width that a state holds (optionally every tuple that contains one
// given piece), marks each as seen and answers whether any was new.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "planner/expressions/node.hpp"

namespace ruvex {

template <typename T, typename Less = std::less<T>>
class Trie {
 public:
  Trie() = default;

  // The child at `piece`, created empty when there is none.
  std::shared_ptr<Trie> insert_piece(const T& piece) {
    auto it = children.find(piece);
    if (it != children.end()) return it->second;
    auto child = std::make_shared<Trie>();
    children.emplace(piece, child);
    return child;
  }

  std::map<T, std::shared_ptr<Trie>, Less> children;
  bool seen = false;
};

// One piece of a tuple: a slot index of the state and the value node held there.
using NoveltyPiece = std::pair<std::size_t, Node*>;

struct NoveltyPieceLess {
  bool operator()(const NoveltyPiece& a, const NoveltyPiece& b) const {
    if (a.first != b.first) return a.first < b.first;
    return std::less<Node*>()(a.second, b.second);
  }
};

using NoveltyTrie = Trie<NoveltyPiece, NoveltyPieceLess>;

// Records in `trie` the tuples of `width` pieces of the state with slot values
// `values` and returns whether at least one of them was new. Without `value`
// (null) the tuples are all `width`-sets of slots; with one, they are all
// (`width` - 1)-sets of the other slots, each completed by (index, value).
// Every tuple is recorded, even after a new one was found. `scratch` is reused
// between calls so that the test allocates nothing but new trie nodes.
bool record_tuples(NoveltyTrie& trie, const std::vector<Node*>& values, std::size_t width,
                   std::size_t index, Node* value, std::vector<std::size_t>& scratch);

// Empties the table: no tuple has been seen.
void reset_trie(NoveltyTrie& trie);

}  // namespace ruvex
