/*
 * Counts the nodes a text would write by adding up memoized counts of children, saturating just
 * past the limit.
 */
#include "planner/model/written_size.hpp"

#include <algorithm>

namespace ruvex::model {

namespace {

constexpr std::uint64_t kPast = kMaxWrittenNodes + 1;

// a + k * b, stopping at kPast; a and b are at most kPast, k small.
std::uint64_t capped_sum(std::uint64_t a, std::uint64_t b, std::uint64_t k = 1) {
  // Capping b before multiplying keeps the intermediate sum small; with k at most 3 it stays near
  // four times the limit.
  return std::min(kPast, a + std::min(kPast, b) * k);
}

}  // namespace

WrittenSizeWalker::~WrittenSizeWalker() = default;

std::uint64_t WrittenSizeWalker::walk_default(Node* e) const {
  std::uint64_t size = 1;
  for (Node* c : *e) size = capped_sum(size, memoized_value(c));
  return size;
}

std::uint64_t WrittenSizeWalker::walk_temporal_expression(Node* e) const {
  Node* interval = e->children[0];
  std::uint64_t copies = 1;
  if (bound_copies_ && interval->num_children == 2 && kind_of(interval) == ExpressionKind::INTERVAL) {
    const auto* p = static_cast<const IntervalPayload*>(interval->payload);
    copies += (p->lower_included ? 1 : 0) + (p->upper_included ? 1 : 0);
  }
  // An interval counting 3 and an inner expression counting 5, with both bounds included, give 1 +
  // 3 + 3 * 5 = 19.
  return capped_sum(capped_sum(1, memoized_value(interval)), memoized_value(e->children[1]), copies);
}

bool WrittenSizeWalker::add(Node* root) {
  total_ = capped_sum(total_, (*this)(root));
  return total_ <= kMaxWrittenNodes;
}

}  // namespace ruvex::model
