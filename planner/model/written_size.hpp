// How much text a written problem takes, known before it is written.
//
// The writers expand the expression DAG: a node shared by several parents is
// written again at each occurrence, so a text can be exponentially larger
// than its problem (an ANML `a xor b xor c ...` of forty links, whose each
// link uses the rest twice, would take terabytes). Both writers build their
// text whole before writing it, so they count first, on the DAG with one
// memo entry per node, and refuse a problem whose text would hold more than
// kMaxWrittenNodes nodes instead of running out of memory while writing it.
#pragma once

#include <cstdint>

#include "planner/expressions/expression_walker.hpp"

namespace ruvex::model {

// The most expression nodes a written text may hold. Each takes at least one
// character, most several, so the bound stands for a text of a gigabyte or
// more, far beyond any real problem, and keeps the writers' memory within
// what a machine has.
inline constexpr std::uint64_t kMaxWrittenNodes = 100'000'000;

// Per node, how many nodes its text writes: one per occurrence of every node
// below it. With `bound_copies`, the inner expression of a temporal
// expression over an interval of two bounds counts once more for each bound
// the interval includes, as the PDDL writer writes such a condition again at
// each included bound. Counts stop at kMaxWrittenNodes + 1, so they never
// overflow. `add` keeps a running total over the expressions of one text.
class WrittenSizeWalker : public UniformWalker<std::uint64_t, WrittenSizeWalker> {
 public:
  WrittenSizeWalker(Environment& env, bool bound_copies)
      : UniformWalker(env), bound_copies_(bound_copies) {}
  ~WrittenSizeWalker() override;

  std::uint64_t walk_default(Node* e) const;
  std::uint64_t walk_temporal_expression(Node* e) const override;

  // Adds the size of `root` to the total; false once the total is past
  // kMaxWrittenNodes.
  bool add(Node* root);

 private:
  bool bound_copies_;
  std::uint64_t total_ = 0;
};

}  // namespace ruvex::model
