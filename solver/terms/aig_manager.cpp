/*
 * Builds Boolean circuits out of shared AND nodes, simplifying as it goes, and prints them. Nodes
 * come from insert, which keeps one stored record per pair of child words. aig_and is the central
 * path: constant and identity rules first, then rules that give a finished answer, then rules that
 * shrink one operand and start over, and a gate is requested only when none applies. If-then-else
 * and equivalence are composed from it. The rules return 0 for no result, which cannot clash with
 * an edge because edges are node addresses.
 */
#include "solver/terms/aig_manager.hpp"

#include <cstdint>
#include <vector>

namespace zelk {

namespace {

// A test on a child edge that may not exist (0) is false.
bool aig_is(uint64_t x, uint64_t y) { return x != 0 && x == y; }

}  // namespace

AigManager::AigManager() {
  Aig_ constant{0, 0, 0};
  true_edge_ = edge_of(insert(&constant));
  false_edge_ = aig_not(true_edge_);
}

// The match uses the two child words alone, so the caller's id is ignored. A new id is used up
// only when the record was not stored yet.
const Aig_* AigManager::insert(const Aig_* record) {
  Aig_ r = *record;
  r.id = next_id_;
  auto ins = store_.insert(r);
  if (ins.second) ++next_id_;
  return &*ins.first;
}

AigManager::Edge AigManager::aig_var(int index) {
  // The index is sign-extended into the key, so -1 becomes 64 one bits and aig2str can narrow it
  // back to -1.
  Aig_ r{0, static_cast<uint64_t>(static_cast<int64_t>(index)), 0};
  return edge_of(insert(&r));
}

AigManager::Edge AigManager::aig_nosimpl_and(Edge a, Edge b) {
  // Ordering by id gives both argument orders the same key; with equal ids the caller's order
  // stays.
  Aig_ r = node(b)->id >= node(a)->id ? Aig_{0, a, b} : Aig_{0, b, a};
  return edge_of(insert(&r));
}

AigManager::Edge AigManager::aig_and(Edge a, Edge b) {
  // The loop ends because each success of simplify_3 replaces a negated gate by the complement of
  // one of its children, whose id is smaller. The new operands may match earlier rules: for a = x
  // AND y and b = NOT a, b becomes NOT x, and simplify_2 then returns false.
  for (;;) {
    Edge r = simplify_1(a, b);
    if (r != 0) return r;
    r = simplify_2(a, b);
    if (r != 0) return r;
    if (!simplify_3(a, b)) return aig_nosimpl_and(a, b);
  }
}

AigManager::Edge AigManager::aig_ite(Edge c, Edge t, Edge e) {
  Edge n = aig_and(aig_not(c), e);
  Edge p = aig_and(c, t);
  // De Morgan: NOT(NOT p AND NOT n) is p OR n.
  return aig_not(aig_and(aig_not(p), aig_not(n)));
}

AigManager::Edge AigManager::aig_iff(Edge a, Edge b) {
  Edge n = aig_and(aig_not(a), aig_not(b));
  Edge p = aig_and(a, b);
  return aig_not(aig_and(aig_not(p), aig_not(n)));
}

void AigManager::aig_get_components(Edge e, bool* neg, const Aig_** n, Edge* e0, const Aig_** n0,
                                    bool* neg0, Edge* e1, const Aig_** n1, bool* neg1) const {
  *neg = is_negated(e);
  *n = node(e);
  if (is_gate(*n)) {
    *e0 = (*n)->first;
    *e1 = (*n)->second;
    *n1 = node(*e1);
    *neg1 = is_negated(*e1);
  } else {
    *e0 = e;
    *e1 = 0;
    *n1 = nullptr;
    *neg1 = false;
  }
  *n0 = node(*e0);
  *neg0 = is_negated(*e0);
}

AigManager::Edge AigManager::simplify_1(Edge a, Edge b) const {
  if (a == b) return b;
  if (a == false_edge_ || b == false_edge_) return false_edge_;
  if (a == true_edge_) return b;
  if (b == true_edge_) return a;
  return 0;
}

// Answers with a constant or an edge to an existing node and never creates one. A leaf counts as
// its own first child and has no second, so the same tests serve leaves and gates. The children of
// a negated gate are those below the negation.
AigManager::Edge AigManager::simplify_2(Edge a, Edge b) const {
  bool a_gate = is_gate(node(a));
  bool b_gate = is_gate(node(b));
  Edge a0 = a_gate ? node(a)->first : a;
  Edge a1 = a_gate ? node(a)->second : 0;
  Edge b0 = b_gate ? node(b)->first : b;
  Edge b1 = b_gate ? node(b)->second : 0;
  Edge na = aig_not(a);
  Edge nb = aig_not(b);
  auto n = [](Edge x) { return x == 0 ? 0 : aig_not(x); };
  if (!is_negated(a)) {
    if (aig_is(a0, nb) || aig_is(a1, nb)) return false_edge_;  // P1, P2
    if (is_negated(b)) {
      if (!a_gate) return aig_is(b0, na) || aig_is(b1, na) ? a : 0;  // P3, P4
      // If a = x AND y holds, then NOT(NOT x AND z) is true, so b adds nothing.
      if (b_gate &&
          (aig_is(a0, n(b0)) || aig_is(a1, n(b0)) || aig_is(a0, n(b1)) || aig_is(a1, n(b1)))) {
        return a;  // P5
      }
      if (aig_is(a0, b) || aig_is(a1, b)) return a;  // P6
      return 0;                                      // P7
    }
    if (aig_is(b0, na) || aig_is(b1, na)) return false_edge_;  // P8
    if (a_gate && b_gate &&
        (aig_is(a0, n(b0)) || aig_is(a0, n(b1)) || aig_is(a1, n(b0)) || aig_is(a1, n(b1)))) {
      return false_edge_;  // P9
    }
    if (aig_is(a0, b) || aig_is(a1, b)) return a;  // P10
    if (aig_is(b0, a) || aig_is(b1, a)) return b;  // P11
    return 0;                                      // P12
  }
  if (is_negated(b)) {
    if (!a_gate || !b_gate) return 0;                             // N1
    // The gates agree on one child and differ in the sign of the other: NOT(x AND y) AND NOT(x AND
    // NOT y) leaves NOT x. The four tests cover the possible child positions.
    if (aig_is(a0, b0) && aig_is(a1, n(b1))) return aig_not(a0);  // N2
    if (aig_is(a0, b1) && aig_is(a1, n(b0))) return aig_not(a0);  // N3
    if (aig_is(a0, n(b1)) && aig_is(a1, b0)) return aig_not(a1);  // N4
    if (aig_is(a1, b1) && aig_is(a0, n(b0))) return aig_not(a1);  // N5
    return 0;                                                     // N6
  }
  // From here a is negated and b is not, which mirrors P1 to P6 with the roles swapped.
  if (aig_is(b0, na) || aig_is(b1, na)) return false_edge_;      // N7
  if (!b_gate) return aig_is(a0, nb) || aig_is(a1, nb) ? b : 0;  // N8
  if (a_gate &&
      (aig_is(a0, n(b0)) || aig_is(a0, n(b1)) || aig_is(a1, n(b0)) || aig_is(a1, n(b1)))) {
    return b;  // N9
  }
  if (aig_is(b0, a) || aig_is(b1, a)) return b;  // N10
  return 0;                                      // N11
}

// Takes one operand as true to drop a child of the other, a negated gate. With a = NOT(x AND y)
// and b = x, a becomes NOT y. One operand changes per success; on false both are untouched.
bool AigManager::simplify_3(Edge& a, Edge& b) const {
  bool a_gate = is_gate(node(a));
  bool b_gate = is_gate(node(b));
  Edge a0 = a_gate ? node(a)->first : a;
  Edge a1 = a_gate ? node(a)->second : 0;
  Edge b0 = b_gate ? node(b)->first : b;
  Edge b1 = b_gate ? node(b)->second : 0;
  bool b_neg_gate = is_negated(b) && b_gate;
  // b = not(b0 and b1) with a child equal to a: under a that child is true.
  auto reduce_b = [&]() {
    if (aig_is(b1, a)) {
      b = aig_not(b0);
      return true;
    }
    if (aig_is(b0, a)) {
      b = aig_not(b1);
      return true;
    }
    return false;
  };
  if (is_negated(a) && a_gate) {
    if (aig_is(a1, b)) {
      a = aig_not(a0);
      return true;
    }
    if (aig_is(a0, b)) {
      a = aig_not(a1);
      return true;
    }
    if (!is_negated(b) && b_gate) {
      // When b holds, both its children do, so a child that a shares with it can go.
      if (aig_is(a1, b0) || aig_is(a1, b1)) {
        a = aig_not(a0);
        return true;
      }
      if (aig_is(a0, b0) || aig_is(a0, b1)) {
        a = aig_not(a1);
        return true;
      }
      return false;
    }
    return b_neg_gate && reduce_b();
  }
  if (is_negated(a)) return b_neg_gate && reduce_b();
  if (!b_neg_gate) return false;
  if (reduce_b()) return true;
  if (a_gate) {
    if (aig_is(a0, b1) || aig_is(a1, b1)) {
      b = aig_not(b0);
      return true;
    }
    if (aig_is(a0, b0) || aig_is(a1, b0)) {
      b = aig_not(b1);
      return true;
    }
  }
  return false;
}

std::string AigManager::aig2str(Edge e) const {
  // Items: an edge to write, or a literal text to append.
  struct Item {
    Edge edge;
    const char* text;
  };
  std::string out;
  std::vector<Item> stack{{e, nullptr}};
  while (!stack.empty()) {
    Item it = stack.back();
    stack.pop_back();
    if (it.text != nullptr) {
      out += it.text;
      continue;
    }
    const Aig_* n = node(it.edge);
    if (is_negated(it.edge)) {
      out += "(not ";
      stack.push_back({0, ")"});
    }
    if (is_gate(n)) {
      // Pushed in reverse, so the first child comes out first and the bracket last. A shared node
      // is written again at each occurrence.
      out += "(and ";
      stack.push_back({0, ")"});
      stack.push_back({n->second, nullptr});
      stack.push_back({0, " "});
      stack.push_back({n->first, nullptr});
    } else {
      out += 'v';
      out += std::to_string(static_cast<int32_t>(static_cast<uint32_t>(n->first)));
    }
  }
  return out;
}

// Inputs and gates draw numbers from one counter, children before parents. For NOT(v1 AND v2) with
// v1 created first, v2 gets 1, v1 gets 2 and the gate 3: the header is aag 3 2 0 1 1, followed by
// 2, 4, 7 and 6 4 2.
void AigManager::aig2aiger(Edge e, std::ostream& out) const {
  hsh::HashMap<const Aig_*, uint64_t> number;
  std::vector<const Aig_*> inputs;
  std::vector<const Aig_*> gates;
  const Aig_* constant = node(true_edge_);
  auto done = [&](const Aig_* n) { return n == constant || number.find(n) != number.end(); };
  uint64_t next = 1;
  std::vector<const Aig_*> stack{node(e)};
  while (!stack.empty()) {
    const Aig_* n = stack.back();
    // A node with several parents can be on the stack more than once; later copies are dropped
    // here.
    if (done(n)) {
      stack.pop_back();
      continue;
    }
    if (!is_gate(n)) {
      inputs.push_back(n);
      stack.pop_back();
      number[n] = next++;
      continue;
    }
    const Aig_* c0 = node(n->first);
    const Aig_* c1 = node(n->second);
    bool pushed = false;
    if (!done(c0)) {
      stack.push_back(c0);
      pushed = true;
    }
    if (!done(c1)) {
      stack.push_back(c1);
      pushed = true;
    }
    if (pushed) continue;
    stack.pop_back();
    gates.push_back(n);
    number[n] = next++;
  }
  auto lit = [&](Edge x) -> uint64_t {
    // The constant has no number, so both its edges must be handled before the lookup.
    if (x == true_edge_) return 1;
    if (x == false_edge_) return 0;
    return 2 * number.find(node(x))->second + (is_negated(x) ? 1 : 0);
  };
  out << "aag " << next - 1 << " " << inputs.size() << " 0 1 " << gates.size() << "\n";
  for (const Aig_* n : inputs) out << 2 * number.find(n)->second << "\n";
  out << lit(e) << "\n";
  for (const Aig_* n : gates) {
    out << 2 * number.find(n)->second << " " << lit(n->first) << " " << lit(n->second) << "\n";
  }
}

}  // namespace zelk
