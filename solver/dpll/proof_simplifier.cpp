#include "solver/dpll/proof_simplifier.hpp"

#include <iostream>
#include <string>

#include "solver/base/exception.hpp"
#include "solver/dpll/dpllproof.hpp"

namespace zelk::proof {

namespace {

using BinRes = ProofSimplifier::BinRes;
using dpll::proof::BooleanResolutionChain;

BinRes* as_bin(Proof* p) { return dynamic_cast<BinRes*>(p); }

// The clause of a leaf the rebuild can read, or null.
const dpll::Clause* clause_of(Proof* p) {
  if (auto* h = dynamic_cast<dpll::proof::ClauseHyp*>(p)) return &h->clause();
  if (auto* t = dynamic_cast<dpll::proof::TheoryLemma*>(p)) return &t->clause();
  return nullptr;
}

[[noreturn]] void unknown_node() { throw Exception("unknown proof node", true); }

// Variable + 1, negated for a negative literal.
long dump_lit(dpll::Lit l) {
  long v = static_cast<long>(dpll::var(l)) + 1;
  return dpll::sign(l) ? -v : v;
}

}  // namespace

// A node of a treap keyed by literal whose priorities are a fixed mix of
// the key, so the shape (and the work) never depends on addresses or on a
// random source. Nodes are immutable once built and shared between sets.
struct ProofSimplifier::SafeNode {
  dpll::Lit key;
  std::uint32_t prio;
  SafeSet left, right;
};

namespace {

using SafeSet = ProofSimplifier::SafeSet;
using SafeNode = ProofSimplifier::SafeNode;

std::uint32_t safe_prio(dpll::Lit l) {
  std::uint32_t x = static_cast<std::uint32_t>(l) * 0x9E3779B9u;
  x ^= x >> 16;
  x *= 0x85EBCA6Bu;
  x ^= x >> 13;
  return x;
}

bool safe_contains(const SafeNode* t, dpll::Lit l) {
  while (t != nullptr) {
    if (l == t->key) return true;
    t = (l < t->key ? t->left : t->right).get();
  }
  return false;
}

SafeSet safe_node(dpll::Lit key, std::uint32_t prio, SafeSet left, SafeSet right) {
  return std::make_shared<const SafeNode>(SafeNode{key, prio, std::move(left), std::move(right)});
}

// The keys below l and the keys above l, as new paths over shared subtrees.
// The depth of a treap is logarithmic in expectation, so recursion is short.
void safe_split(const SafeSet& t, dpll::Lit l, SafeSet* below, SafeSet* above) {
  if (t == nullptr) {
    *below = nullptr;
    *above = nullptr;
  } else if (t->key < l) {
    SafeSet b;
    safe_split(t->right, l, &b, above);
    *below = safe_node(t->key, t->prio, t->left, std::move(b));
  } else {
    SafeSet a;
    safe_split(t->left, l, below, &a);
    *above = safe_node(t->key, t->prio, std::move(a), t->right);
  }
}

// t with l added; t itself is left as it was.
SafeSet safe_insert(const SafeSet& t, dpll::Lit l, std::uint32_t prio) {
  if (t == nullptr) return safe_node(l, prio, nullptr, nullptr);
  if (prio > t->prio) {
    SafeSet below, above;
    safe_split(t, l, &below, &above);
    return safe_node(l, prio, std::move(below), std::move(above));
  }
  if (l < t->key) return safe_node(t->key, t->prio, safe_insert(t->left, l, prio), t->right);
  return safe_node(t->key, t->prio, t->left, safe_insert(t->right, l, prio));
}

SafeSet safe_with(const SafeSet& t, dpll::Lit l) {
  return safe_contains(t.get(), l) ? t : safe_insert(t, l, safe_prio(l));
}

// The literals of t that are in s or equal to l.
SafeSet safe_intersect(const SafeSet& t, const SafeSet& s, dpll::Lit l) {
  SafeSet out;
  std::vector<const SafeNode*> stack;
  if (t != nullptr) stack.push_back(t.get());
  while (!stack.empty()) {
    const SafeNode* n = stack.back();
    stack.pop_back();
    if (n->key == l || safe_contains(s.get(), n->key)) out = safe_insert(out, n->key, n->prio);
    if (n->left != nullptr) stack.push_back(n->left.get());
    if (n->right != nullptr) stack.push_back(n->right.get());
  }
  return out;
}

}  // namespace

Proof* ProofSimplifier::simplify(Proof* p) {
  BinRes* bin = nullptr;
  Proof* result = nullptr;
  try {
    bin = make_bin(p);
    if (bin != nullptr && do_simplify(bin)) result = rebuild_proof(bin);
  } catch (...) {
    // Whatever was built is let go; the input keeps its counts.
    release_temporaries();
    if (bin != nullptr) dispose(bin);
    reset();
    throw;
  }
  if (result == nullptr) {
    p->keep();
    result = p;
  }
  // The two-premise nodes still attached go with the root's reference,
  // handing back the references they took on the input's leaves.
  if (bin != nullptr) dispose(bin);
  reset();
  return result;
}

ProofSimplifier::BinRes* ProofSimplifier::new_binres(Proof* left, dpll::Lit pivot, Proof* right) {
  auto* b = new BinRes(left, pivot, right);
  if (BinRes* l = as_bin(left)) ++l->uses;
  if (BinRes* r = as_bin(right)) ++r->uses;
  return b;
}

ProofSimplifier::BinRes* ProofSimplifier::make_bin(Proof* root) {
  // A missing premise is refused here rather than read as a detached one
  // by the later passes.
  if (root == nullptr) unknown_node();
  auto form = [this](Proof* q) {
    Proof* f = bin_map_.find(q)->second;
    return f != nullptr ? f : q;
  };
  work_.push_back(root);
  while (!work_.empty()) {
    Proof* x = work_.back();
    if (bin_map_.find(x) != bin_map_.end()) {
      work_.pop_back();
      continue;
    }
    auto* chain = dynamic_cast<BooleanResolutionChain*>(x);
    if (chain == nullptr) {
      bin_map_[x] = nullptr;
      work_.pop_back();
      continue;
    }
    bool pushed = false;
    auto need = [&](Proof* q) {
      if (q == nullptr) unknown_node();
      if (bin_map_.find(q) == bin_map_.end()) {
        work_.push_back(q);
        pushed = true;
      }
    };
    need(chain->start());
    for (const auto& step : chain->steps()) need(step.second);
    if (pushed) continue;
    work_.pop_back();
    Proof* current = form(chain->start());
    for (const auto& [l, step_proof] : chain->steps()) {
      Proof* q = form(step_proof);
      // The premise holding the negated pivot goes left, so pivots are
      // positive whatever the sign of the chain's literal.
      BinRes* b = dpll::sign(l) ? new_binres(q, dpll::neg(l), current) : new_binres(current, l, q);
      current->keep();
      q->keep();
      temporaries_.push_back(b);
      current = b;
    }
    bin_map_[x] = current;
  }
  BinRes* result = as_bin(form(root));
  if (result != nullptr) result->keep();
  release_temporaries();
  bin_map_.clear();
  return result;
}

bool ProofSimplifier::do_simplify(BinRes* root) {
  changed_ = false;
  // A set given to the root beforehand seeds its safe set.
  auto given = lit_sets_.find(root);
  if (given != lit_sets_.end()) {
    SafeSet& seed = safe_sets_[root];
    for (dpll::Lit l : given->second.to_vector()) seed = safe_with(seed, l);
  }
  work_.push_back(root);
  status_.push_back(CHECK_LEFT);
  while (!work_.empty()) do_step(work_.back(), status_.back());
  return changed_;
}

void ProofSimplifier::detach(BinRes* x, bool left_side) {
  Proof*& slot = left_side ? x->left : x->right;
  Proof* q = slot;
  slot = nullptr;
  if (BinRes* b = as_bin(q)) --b->uses;
  work_.push_back(q);
  status_.push_back(RELEASE);
}

void ProofSimplifier::do_step(Proof* p, SimplStatus s) {
  BinRes* x = as_bin(p);
  switch (s) {
    case CHECK_LEFT: {
      if (x == nullptr) {
        work_.pop_back();
        status_.pop_back();
        return;
      }
      status_.back() = CHECK_RIGHT;
      if (x->left != nullptr && safe_holds(p, x->pivot)) detach(x, true);
      return;
    }
    case CHECK_RIGHT: {
      status_.back() = PROPAGATE;
      // A safe set holding both the pivot and its negation would detach
      // both premises and leave a node that stands for nothing: the left
      // premise went already, so the right one stays.
      if (x->left != nullptr && x->right != nullptr && safe_holds(p, dpll::neg(x->pivot)))
        detach(x, false);
      return;
    }
    case PROPAGATE: {
      // The node is processed exactly once, so its set is not needed after
      // this step.
      SafeSet safe;
      auto own = safe_sets_.find(p);
      if (own != safe_sets_.end()) {
        safe = std::move(own->second);
        safe_sets_.erase(p);
      }
      work_.pop_back();
      status_.pop_back();
      // A present premise receives the node's set plus the literal of the
      // pivot its clause holds.
      if (x->left != nullptr) {
        std::uint32_t& seen = visits_[x->left];
        update_recycled(x->left, safe, dpll::neg(x->pivot), seen != 0);
        ++seen;
      }
      if (x->right != nullptr) {
        std::uint32_t& seen = visits_[x->right];
        update_recycled(x->right, safe, x->pivot, seen != 0);
        ++seen;
      }
      // A premise is processed once, after its last remaining user.
      BinRes* l = as_bin(x->left);
      BinRes* r = as_bin(x->right);
      if (l != nullptr && visits_[l] == static_cast<std::uint32_t>(l->uses)) {
        work_.push_back(l);
        status_.push_back(CHECK_LEFT);
      }
      if (r != nullptr && r != l && visits_[r] == static_cast<std::uint32_t>(r->uses)) {
        work_.push_back(r);
        status_.push_back(CHECK_LEFT);
      }
      return;
    }
    case RELEASE: {
      changed_ = true;
      if (x != nullptr && x->uses != 0) {
        // Still used: when every remaining user has handed its set down,
        // the node is processed from this entry.
        if (visits_[p] == static_cast<std::uint32_t>(x->uses)) {
          status_.back() = CHECK_LEFT;
        } else {
          work_.pop_back();
          status_.pop_back();
        }
        p->release();
        return;
      }
      work_.pop_back();
      status_.pop_back();
      if (x != nullptr) {
        // No user remains: the node's premises lose it as a user too.
        for (Proof* q : {x->left, x->right}) {
          if (q == nullptr) continue;
          if (BinRes* b = as_bin(q)) --b->uses;
          work_.push_back(q);
          status_.push_back(RELEASE);
        }
      }
      if (p != nullptr) p->release();
      return;
    }
  }
}

bool ProofSimplifier::safe_holds(Proof* p, dpll::Lit l) const {
  auto it = safe_sets_.find(p);
  return it != safe_sets_.end() && safe_contains(it->second.get(), l);
}

void ProofSimplifier::update_recycled(Proof* q, const SafeSet& s, dpll::Lit l, bool seen) {
  // Leaves are never processed, so only two-premise nodes keep a set.
  if (as_bin(q) == nullptr) return;
  SafeSet& t = safe_sets_[q];
  t = seen ? safe_intersect(t, s, l) : safe_with(s, l);
}

Proof* ProofSimplifier::rebuild_proof(BinRes* root) {
  clear_lit_sets();
  visits_.clear();  // tree sizes from here on
  work_.push_back(root);
  auto built = [this](Proof* q) { return rebuild_map_.find(q) != rebuild_map_.end(); };
  while (!work_.empty()) {
    Proof* p = work_.back();
    if (built(p)) {
      work_.pop_back();
      continue;
    }
    BinRes* x = as_bin(p);
    if (x == nullptr) {
      init_lit_set(p);
      rebuild_map_[p] = p;
      visits_[p] = 1;
      work_.pop_back();
      continue;
    }
    if (x->left == nullptr && x->right == nullptr) unknown_node();
    bool pushed = false;
    for (Proof* q : {x->left, x->right}) {
      if (q != nullptr && !built(q)) {
        work_.push_back(q);
        pushed = true;
      }
    }
    if (pushed) continue;
    work_.pop_back();
    std::uint32_t size = 1;
    if (x->left != nullptr) size += visits_[x->left];
    if (x->right != nullptr) size += visits_[x->right];
    visits_[p] = size;
    Proof*& fresh = rebuild_map_[p];
    if (x->left == nullptr) {
      fresh = rebuild_map_[x->right];
      update_lit_set(x, 1);
      continue;
    }
    if (x->right == nullptr) {
      fresh = rebuild_map_[x->left];
      update_lit_set(x, -1);
      continue;
    }
    const bool left_has = lit_sets_[x->left].find(dpll::neg(x->pivot));
    const bool right_has = lit_sets_[x->right].find(x->pivot);
    Proof* nl = rebuild_map_[x->left];
    Proof* nr = rebuild_map_[x->right];
    if (left_has && right_has) {
      auto* chain = new BooleanResolutionChain(nl);
      nl->keep();
      temporaries_.push_back(chain);
      chain->add_to_chain(x->pivot, nr);
      nr->keep();
      fresh = chain;
      update_lit_set(x, 0);
    } else if (left_has) {
      // The right clause lacks the pivot and already implies the resolvent.
      fresh = nr;
      update_lit_set(x, 1);
    } else if (right_has) {
      fresh = nl;
      update_lit_set(x, -1);
    } else if (visits_[x->left] < visits_[x->right]) {
      fresh = nl;
      update_lit_set(x, -1);
    } else {
      fresh = nr;
      update_lit_set(x, 1);
    }
  }
  Proof* result = rebuild_map_[root];
  result->keep();
  release_temporaries();
  rebuild_map_.clear();
  return result;
}

void ProofSimplifier::init_lit_set(Proof* leaf) {
  const dpll::Clause* c = clause_of(leaf);
  if (c == nullptr) unknown_node();
  ProofLitSet& t = lit_sets_[leaf];
  for (dpll::Lit l : *c) t.insert(l);
}

void ProofSimplifier::update_lit_set(BinRes* x, int which) {
  ProofLitSet& t = lit_sets_[x];
  // A premise used by x alone hands its set over instead of sharing it.
  auto add = [&](Proof* q, bool may_move) {
    ProofLitSet& s = lit_sets_[q];
    BinRes* b = as_bin(q);
    if (may_move && b != nullptr && b->uses == 1 && t.empty()) {
      t.swap(s);
    } else {
      t.insert(s);
    }
  };
  if (which == -1) {
    add(x->left, true);
  } else if (which == 1) {
    add(x->right, true);
  } else {
    auto movable = [](Proof* q) {
      BinRes* b = as_bin(q);
      return b != nullptr && b->uses == 1;
    };
    if (movable(x->left) || !movable(x->right)) {
      add(x->left, true);
      add(x->right, false);
    } else {
      add(x->right, true);
      add(x->left, false);
    }
    t.erase(x->pivot);
    t.erase(dpll::neg(x->pivot));
  }
}

void ProofSimplifier::dispose(Proof* p) {
  std::vector<Proof*> pending{p};
  while (!pending.empty()) {
    Proof* x = pending.back();
    pending.pop_back();
    if (x == nullptr) continue;
    BinRes* b = as_bin(x);
    if (b != nullptr && b->refcount() == 1) {
      pending.push_back(b->left);
      pending.push_back(b->right);
    }
    x->release();
  }
}

void ProofSimplifier::release_temporaries() {
  // Newest first: a node made later may use one made earlier, never the
  // other way round, so no release here reaches far.
  while (!temporaries_.empty()) {
    Proof* t = temporaries_.back();
    temporaries_.pop_back();
    dispose(t);
  }
}

void ProofSimplifier::clear_lit_sets() {
  lit_sets_.clear();
  safe_sets_.clear();
}

void ProofSimplifier::reset() {
  visits_.clear();
  work_.clear();
  status_.clear();
  clear_lit_sets();
  rebuild_map_.clear();
  bin_map_.clear();
}

void ProofSimplifier::debug_dump(Proof* p) { debug_dump(p, std::cout); }

void ProofSimplifier::debug_dump(Proof* p, std::ostream& out) {
  // A tree walk with an explicit agenda, so a deep proof prints without
  // deep recursion: a node at an indentation, a pivot line, or a ")".
  struct Item {
    enum Kind { NODE, PIVOT, CLOSE } kind;
    Proof* node;
    int indent;
    dpll::Lit lit;
  };
  std::vector<Item> agenda{{Item::NODE, p, 0, 0}};
  while (!agenda.empty()) {
    Item it = agenda.back();
    agenda.pop_back();
    if (it.kind == Item::CLOSE) {
      out << ')';
      continue;
    }
    if (it.kind == Item::PIVOT) {
      out << ' ' << dump_lit(it.lit) << '\n';
      continue;
    }
    out << std::string(static_cast<std::size_t>(it.indent), ' ');
    const int inner = it.indent + 2;
    if (it.node == nullptr) {
      out << "<NULL>";
    } else if (BinRes* b = as_bin(it.node)) {
      out << "(res\n";
      agenda.push_back({Item::CLOSE, nullptr, 0, 0});
      agenda.push_back({Item::NODE, b->right, inner, 0});
      agenda.push_back({Item::PIVOT, nullptr, 0, b->pivot});
      agenda.push_back({Item::NODE, b->left, inner, 0});
    } else if (auto* c = dynamic_cast<BooleanResolutionChain*>(it.node)) {
      out << "(res\n";
      agenda.push_back({Item::CLOSE, nullptr, 0, 0});
      const auto& steps = c->steps();
      for (std::size_t i = steps.size(); i-- > 0;) {
        agenda.push_back({Item::NODE, steps[i].second, inner, 0});
        agenda.push_back({Item::PIVOT, nullptr, 0, steps[i].first});
      }
      agenda.push_back({Item::NODE, c->start(), inner, 0});
    } else if (const dpll::Clause* clause = clause_of(it.node)) {
      out << "(leaf";
      for (dpll::Lit l : *clause) out << ' ' << dump_lit(l);
      out << ')';
    } else {
      // A node of a theory's own classes has no clause to show.
      out << "(unknown)";
    }
  }
  out << '\n';
  out.flush();
}

}  // namespace zelk::proof
