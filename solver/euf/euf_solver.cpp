// The congruence closure: graph, classes and merging.

#include "solver/euf/euf_solver.hpp"

#include "solver/base/exception.hpp"
#include "solver/base/logger.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/interface_eq_simplifier.hpp"

namespace zelk::euf {

// The end of every argument list. It is static and so shared by all engines, which is why cons
// does not enter users into its use list.
EqNode EqNode::nil_node;

EqNode::EqNode()
    : class_id(0),
      id(0),
      flags(CONS | (std::uint64_t{1} << 3)),
      root(this),
      next(this),
      sig_rep(this),
      uses(nullptr),
      use_info(0),
      left(nullptr),
      right(nullptr),
      next_left_use(nullptr),
      next_right_use(nullptr),
      word(0),
      proof_parent(nullptr),
      diseqs(nullptr) {}

// Sets every field, since the pool hands out raw memory. The node starts as a class of its own,
// with root, next and signature representative all pointing to itself.
void EqNode::init(std::int64_t node_id, NodeKind kind, EqNode* l, EqNode* r, std::uintptr_t w,
                  bool numeral) {
  class_id = node_id;
  id = node_id;
  flags = kind | (numeral ? 4 : 0) | (std::uint64_t{1} << 3);
  root = this;
  next = this;
  sig_rep = this;
  uses = nullptr;
  use_info = 0;
  left = l;
  right = r;
  next_left_use = nullptr;
  next_right_use = nullptr;
  word = w;
  proof_parent = nullptr;
  diseqs = nullptr;
}

// Puts the smaller identifier first, so that a = b and b = a share one entry in the reason and
// hypothesis tables.
Solver::TermPair Solver::ordered(const Term_* a, const Term_* b) {
  return a->get_id() <= b->get_id() ? TermPair{a, b} : TermPair{b, a};
}

Solver::Solver(TermManager* tm)
    : manager(tm),
      true_term(tm->true_term),
      false_term(tm->false_term),
      node_pool(9362, 1.0f, 0),
      diseq_pool(43690, 1.0f, 0) {
  true_node();
  false_node();
}

Logger& Solver::log(int level) {
  if (logger == nullptr) {
    if (!own_logger) own_logger = std::make_unique<Logger>();
    logger = own_logger.get();
  }
  return (*logger)("EUF_SOLVER") << loglevel(level) << "EUF_SOLVER - ";
}

static std::uintptr_t word_of(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

EqNode* Solver::new_node(NodeKind kind, EqNode* l, EqNode* r, std::uintptr_t w, bool numeral) {
  auto* n = static_cast<EqNode*>(node_pool.allocate());
  ++statistics.nodes_created;
  n->init(++next_node_id, kind, l, r, w, numeral);
  return n;
}

EqNode* Solver::true_node() { return node_of_term(manager->true_term, true); }
EqNode* Solver::false_node() { return node_of_term(manager->false_term, true); }

bool Solver::is_leq(const Term_* atom) const {
  const Symbol* s = atom->get_symbol();
  return s == manager->rat_leq_symbol || s == manager->int_leq_symbol;
}

void Solver::tell_atom(const Term_* t) {
  // Pushed before the node is built, so this record lies beneath those that the new nodes push.
  push_undo(UNDO_TELL, 0, 0, 0, word_of(t));
  node_of_term(t, true);
}

EqNode* Solver::node_of_term(const Term_* t, bool create) {
  const std::uint64_t id = t->get_id();
  if (id < term_nodes.size() && term_nodes[id] != nullptr) return term_nodes[id];
  if (!create) {
    throw Exception("congruence closure: no node for term " + t->to_shallow_str(), true);
  }
  return build_node(t);
}

// Opens a frame for a term without a node and grows term_nodes so that the finished node can be
// stored by identifier. An if-then-else gets next_arg = -1 and is thus a leaf: its arguments get
// no nodes here.
void Solver::push_build_frame(const Term_* t) {
  const std::uint64_t id = t->get_id();
  if (id >= term_nodes.size()) term_nodes.resize(id + 1, nullptr);
  EqNode* s = get_symbol_node(t, true);
  const Symbol* sym = t->get_symbol();
  std::int64_t last = -1;
  if (sym->get_arity() > 0 && !manager->is_term_ite(sym, nullptr)) {
    last = static_cast<std::int64_t>(sym->get_arity()) - 1;
  }
  build_stack.push_back(BuildFrame{t, s, &EqNode::nil_node, last});
}

// Builds the nodes of a term and of its subterms without recursion: the
// symbol node first, then each argument from the last to the first followed
// by its list cell, then the term's own node.
EqNode* Solver::build_node(const Term_* t) {
  // Frames below this mark are not this call's; the loop ends when the stack is back at it, and an
  // exception drops just the frames above.
  const std::size_t base = build_stack.size();
  try {
    push_build_frame(t);
    EqNode* done = nullptr;
    for (;;) {
      BuildFrame& f = build_stack.back();
      if (done != nullptr) {
        // For f(a, b) the cells grow from the back: first (b, nil), then (a, (b, nil)). The term's
        // own node is then the pair of the symbol node and that list.
        f.list = cons(done, f.list, nullptr);
        --f.next_arg;
        done = nullptr;
      }
      if (f.next_arg >= 0) {
        const Term_* c = f.term->get_child(static_cast<std::size_t>(f.next_arg));
        EqNode* cn = find_node(c);
        if (cn != nullptr) {
          f.list = cons(cn, f.list, nullptr);
          --f.next_arg;
        } else {
          if (build_poll_ != nullptr && ++build_steps_ % kBuildPollTerms == 0) (*build_poll_)();
          // The push may move the stack's storage, so f must not be used after it; the next round
          // fetches it again.
          push_build_frame(c);
        }
        continue;
      }
      const Term_* term = f.term;
      EqNode* n = cons(f.symbol, f.list, term);
      term_nodes[term->get_id()] = n;
      build_stack.pop_back();
      if (build_stack.size() == base) return n;
      done = n;
    }
  } catch (...) {
    build_stack.resize(base);
    throw;
  }
}

EqNode* Solver::get_symbol_node(const Term_* t, bool create) {
  const Symbol* sym = t->get_symbol();
  // Each if-then-else term has a symbol node of its own under its negated identifier, say -7 for
  // term 7, so two of them are never congruent. Other terms share the node of their symbol.
  const std::int64_t key = manager->is_term_ite(sym, nullptr)
                               ? -static_cast<std::int64_t>(t->get_id())
                               : static_cast<std::int64_t>(sym->get_id());
  auto it = symbol_nodes.find(key);
  if (it != symbol_nodes.end()) return it->second;
  if (!create) return nullptr;
  EqNode* n = new_node(EqNode::SYMB, nullptr, nullptr, static_cast<std::uintptr_t>(key), false);
  symbol_nodes.insert({key, n});
  push_undo(UNDO_SYMBOL, 0, 0, 0, word_of(t));
  return n;
}

// Enters `user` just behind the head of r's circular use list; a first user links to itself. A
// node sits in two such lists, that of its left part and that of its right part, and cons_class
// picks the link field for the list at hand.
void Solver::add_use(EqNode* r, EqNode* user, bool cons_class) {
  EqNode*& link = user->use_link(cons_class);
  if (r->uses == nullptr) {
    r->uses = user;
    link = user;
  } else {
    EqNode*& head_link = r->uses->use_link(cons_class);
    link = head_link;
    head_link = user;
  }
  r->set_use_count(r->use_count() + 1);
}

// Finds or makes the pair (a, b). The first table goes by the parts' own identifiers and so finds
// the same pair; the second goes by signature and finds a congruent one. A new node that meets a
// congruent one takes it as signature representative and is merged with it at once, without a
// reason.
EqNode* Solver::cons(EqNode* a, EqNode* b, const Term_* term) {
  auto it = cons_table.find(IdPair{a->id, b->id});
  if (it != cons_table.end()) return it->second;
  const bool numeral = term != nullptr && manager->is_number(term->get_symbol(), nullptr);
  EqNode* n = new_node(term != nullptr ? EqNode::TERM : EqNode::CONS, a, b, word_of(term), numeral);
  add_use(a->root, n, false);
  if (b != &EqNode::nil_node) add_use(b->root, n, true);
  cons_table.insert({IdPair{a->id, b->id}, n});
  push_undo(UNDO_CONS, word_of(a), word_of(b), 0, 0);
  auto [found, inserted] = lookup.insert({signature(n), n});
  if (!inserted) {
    EqNode* m = found->second;
    n->sig_rep = m;
    assert_eq(n, m, nullptr);
  }
  return n;
}

// Joins two trees of the proof forest, whose edges later explain why two terms are equal. The
// nodes must lie in different trees, so this has to run before their classes are merged.
void Solver::add_edge(EqNode* x, EqNode* y) {
  if (x->proof_parent == nullptr) {
    x->proof_parent = y;
  } else if (y->proof_parent == nullptr) {
    y->proof_parent = x;
  } else {
    // Both are inner nodes: make the one of the smaller class the root of
    // its tree by reversing its path, then hang it below the other.
    EqNode* from = x->root->class_size() < y->root->class_size() ? x : y;
    EqNode* to = from == x ? y : x;
    EqNode* prev = nullptr;
    EqNode* cur = from;
    // With parents from -> p -> r, the loop leaves r -> p -> from, and `from` is then a root that
    // can take a new parent.
    while (cur != nullptr) {
      EqNode* up = cur->proof_parent;
      cur->proof_parent = prev;
      prev = cur;
      cur = up;
    }
    from->proof_parent = to;
  }
}

// Merges the classes of x1 and x2 and then all congruences that follow, taken from `pending`,
// where merge puts them, instead of by recursion. A null reason marks a congruence found by cons.
// The result is false once the engine is inconsistent, and then nothing more is merged.
bool Solver::assert_eq(EqNode* x1, EqNode* x2, const Term_* reason) {
  ++statistics.eqs_asserted;
  if (!consistent) return false;
  if (reason != nullptr) {
    if (x1->root == x2->root) return true;
    const TermPair key = ordered(x1->get_term(), x2->get_term());
    if (eq_reasons.find(key) != eq_reasons.end()) return consistent;
    push_undo(UNDO_EQ, word_of(x1), word_of(x2), 0, 0);
    eq_reasons.insert({key, reason});
    if (proofs_enabled) {
      EqHyp*& slot = hyp_cache[key];
      if (slot == nullptr || slot->get_atom() != reason) {
        // The cache drops its reference to a step for another atom. The slot is cleared before the
        // allocation, so a failure there leaves null and not a dangling pointer.
        proof::release(slot);
        slot = nullptr;
        // The step states the edge it labels: an equality's two sides, or a
        // Boolean atom and the truth value it was asserted with, so that a
        // chain through the node of true or false joins up.
        slot = new EqHyp(x1->get_term(), x2->get_term(), reason);
      }
    }
  }
  pending.push_back(pending_eq{x1, x2});
  bool first = true;
  while (!pending.empty()) {
    const pending_eq p = pending.back();
    pending.pop_back();
    const bool asserted = first && reason != nullptr;
    first = false;
    EqNode* x = p.first;
    EqNode* y = p.second;
    if (x->root == y->root) continue;
    // On a conflict the edge is still added and the merge still done, so both sides are joined in
    // the proof forest; the loop stops only after that.
    if (unmergeable(x, y)) consistent = false;
    // List cells get no edge: proofs speak of terms, and a cell has none.
    if (x->is_term() && y->is_term()) {
      add_edge(x, y);
      push_undo(UNDO_EDGE, word_of(x), word_of(y), 0, 0);
      if (consistent) {
        if (eq_propagator != nullptr && !asserted) {
          EqNode* f = known_false_node();
          EqNode* false_root = f != nullptr ? f->root : nullptr;
          if (x != false_root && y != false_root) {
            // The depth counts one more than the stack holds now, for the record that the merge
            // below pushes.
            eq_propagator->propagate(x->get_term(), y->get_term(), undo.size() + 1);
          }
        }
        // Must come before the merge, while the class joining true or false can still be walked on
        // its own.
        if (reason != nullptr) try_deductions(x, y);
      }
    }
    merge(x->root, y->root);
    if (!consistent) {
      pending.clear();
      return false;
    }
  }
  return consistent;
}

// Absorbs class a into class s. The order matters: signatures are removed from the lookup table
// while the old roots stand, then the roots change, then the signatures go back in. The use lists
// are joined last, because both loops must walk the users of w alone.
void Solver::merge(EqNode* r1, EqNode* r2) {
  ++statistics.merges;
  EqNode* s;
  EqNode* a;
  if (root_selector != nullptr) {
    (*root_selector)(r1, r2);
    s = r1;
    a = r2;
  } else {
    s = r1->id < r2->id ? r1 : r2;
    a = s == r1 ? r2 : r1;
    // Size overrides the identifier, and a numeral overrides size: a numeral alone still becomes
    // the root over a class of five without one.
    if (a->class_size() > s->class_size()) std::swap(s, a);
    // A numeral always represents its class.
    if (a->is_numeral() && !s->is_numeral()) std::swap(s, a);
  }

  if (a->diseqs != nullptr) {
    if (s->diseqs != nullptr) {
      // Exchanging the two next links makes one ring of two: s1 -> s2 and a1 -> a2 become s1 -> a2
      // -> a1 -> s2. The same exchange done again would part them.
      std::swap(s->diseqs->next, a->diseqs->next);
    } else {
      s->diseqs = a->diseqs;
    }
  }

  const bool cons_class = !s->is_term() || !a->is_term();
  // Only the users of the side with fewer of them are rehashed.
  EqNode* w = s->use_count() < a->use_count() ? s : a;
  if (w->uses != nullptr) {
    EqNode* u = w->uses;
    do {
      // Just the nodes that represent their own signature stand in the table; the others lost out
      // to a congruent node.
      if (u->sig_rep == u) lookup.erase(signature(u));
      u = u->use_link(cons_class);
    } while (u != w->uses);
  }

  EqNode* m = a;
  do {
    m->root = s;
    m = m->next;
  } while (m != a);
  std::swap(s->next, a->next);
  s->set_class_size(s->class_size() + a->class_size());

  // The class identifier of the side with more users survives. If s has 2 users and a has 5, s
  // takes over a's identifier, and just the 2 users of s are rehashed.
  if (s->use_count() < a->use_count()) std::swap(s->class_id, a->class_id);

  if (w->uses != nullptr) {
    EqNode* u = w->uses;
    do {
      if (u->sig_rep == u) {
        auto [it, inserted] = lookup.insert({signature(u), u});
        if (!inserted) {
          EqNode* g = it->second;
          // Another node already holds this signature, so the two are congruent. They are queued,
          // and the loop in assert_eq merges them.
          u->sig_rep = g;
          pending.push_back(pending_eq{u, g});
        }
      }
      u = u->use_link(cons_class);
    } while (u != w->uses);
  }

  if (a->uses != nullptr) {
    if (s->uses != nullptr) {
      std::swap(s->uses->use_link(cons_class), a->uses->use_link(cons_class));
    } else {
      s->uses = a->uses;
    }
  }
  s->set_use_count(s->use_count() + a->use_count());

  push_undo(UNDO_MERGE, word_of(s), word_of(a), word_of(w), 0);
}

// Keeps what an explanation starts from. With an atom, the conflict is a violated disequality or,
// if numeric, a false less-or-equal; without one, it is two different numerals or, if not numeric,
// true meeting false.
void Solver::record_conflict(EqNode* lhs, EqNode* rhs, const Term_* atom, bool numeric,
                             const Term_* lhs_number, const Term_* rhs_number) {
  conflict_lhs = lhs;
  conflict_rhs = rhs;
  conflict_atom = atom;
  conflict_numeric = numeric;
  conflict_lhs_number = lhs_number;
  conflict_rhs_number = rhs_number;
}

bool Solver::unmergeable(EqNode* x1, EqNode* x2) {
  EqNode* p = x1->root;
  EqNode* q = x2->root;
  if (p == q) return false;
  if (p->is_term()) {
    if (p->is_numeral() && q->is_numeral()) {
      QNumber vp;
      QNumber vq;
      manager->is_number(p->get_term()->get_symbol(), &vp);
      manager->is_number(q->get_term()->get_symbol(), &vq);
      // Two numeral terms of equal value may be merged.
      if (!(vp == vq)) {
        record_conflict(x1, x2, nullptr, true, p->get_term(), q->get_term());
        return true;
      }
    }
    EqNode* t = known_true_node();
    EqNode* f = known_false_node();
    if (t != nullptr && f != nullptr) {
      EqNode* rt = t->root;
      EqNode* rf = f->root;
      if ((p == rt && q == rf) || (p == rf && q == rt)) {
        EqNode* x = p == rf ? x1 : x2;
        EqNode* y = x == x1 ? x2 : x1;
        // The neighbour of the false node on the path from x to it: its
        // child on that path when it is an ancestor of x, else its parent.
        EqNode* d;
        if (x == f) {
          d = y;
        } else {
          // With parents x -> u -> false the walk stops at below = u, and d is u.
          EqNode* below = x;
          EqNode* up = x->proof_parent;
          while (up != nullptr && up != f) {
            below = up;
            up = up->proof_parent;
          }
          d = up == f ? below : f->proof_parent;
        }
        record_conflict(d, y, nullptr, false, nullptr, nullptr);
        return true;
      }
    }
  }
  DiseqEntry* hp = p->diseqs;
  DiseqEntry* hq = q->diseqs;
  // assert_neq enters a disequality on both sides and merges keep the entries, so one empty side
  // shows that there is none between the two.
  if (hp == nullptr || hq == nullptr) return false;
  DiseqEntry* ep = hp;
  DiseqEntry* eq = hq;
  // Both rings are walked in step until the shorter one ends, which is enough since each
  // disequality is in both: rings of 2 and 100 entries take at most 2 rounds.
  do {
    if (ep->other->root == q) {
      record_conflict(x1, x2, ep->atom, false, nullptr, nullptr);
      return true;
    }
    if (eq->other->root == p) {
      record_conflict(x1, x2, eq->atom, false, nullptr, nullptr);
      return true;
    }
    ep = ep->next;
    eq = eq->next;
  } while (ep != hp && eq != hq);
  return false;
}

void Solver::append_diseq(EqNode* r, DiseqEntry* e) {
  if (r->diseqs == nullptr) {
    e->next = e;
    r->diseqs = e;
  } else {
    e->next = r->diseqs->next;
    r->diseqs->next = e;
  }
}

bool Solver::assert_neq(EqNode* x1, EqNode* x2, const Term_* atom) {
  ++statistics.neqs_asserted;
  if (!consistent) return false;
  EqNode* r1 = x1->root;
  EqNode* r2 = x2->root;
  if (r1 == r2) {
    consistent = false;
    record_conflict(x1, x2, atom, false, nullptr, nullptr);
    return false;
  }
  if (r1->is_numeral() && r2->is_numeral() && atom != nullptr && is_leq(atom)) {
    // a <= b asserted false with a and b equal to numerals: b < a must hold.
    QNumber v1;
    QNumber v2;
    manager->is_number(r1->get_term()->get_symbol(), &v1);
    manager->is_number(r2->get_term()->get_symbol(), &v2);
    // For 3 <= 5 asserted false, 5 < 3 fails and this is a conflict. For 5 <= 3 asserted false, 3
    // < 5 holds and the disequality is recorded below.
    consistent = v2 < v1;
    if (!consistent) {
      record_conflict(x1, x2, atom, true, r1->get_term(), r2->get_term());
      return false;
    }
  }
  auto* in_r2 = static_cast<DiseqEntry*>(diseq_pool.allocate());
  auto* in_r1 = static_cast<DiseqEntry*>(diseq_pool.allocate());
  *in_r2 = DiseqEntry{r1, atom, nullptr};
  *in_r1 = DiseqEntry{r2, atom, nullptr};
  // Each entry names the other side's root of this moment. Later merges do not spoil it, because
  // unmergeable compares other->root.
  append_diseq(r2, in_r2);
  append_diseq(r1, in_r1);
  push_undo(UNDO_NEQ, word_of(r1), word_of(r2), word_of(in_r2), word_of(in_r1));
  return true;
}

// Queues every member of the class that is about to join true, or from level 2 on also false, as
// an implied atom; level 0 queues nothing. The top bit of info marks a negated atom, and
// push_constraint fills in the depth.
void Solver::try_deductions(EqNode* x, EqNode* y) {
  if (deduction_level == 0) return;
  EqNode* rx = x->root;
  EqNode* ry = y->root;
  EqNode* t = known_true_node();
  EqNode* other = nullptr;
  bool negated = false;
  if (t != nullptr && (rx == t->root || ry == t->root)) {
    other = rx == t->root ? ry : rx;
  } else if (deduction_level >= 2) {
    EqNode* f = known_false_node();
    if (f != nullptr && (rx == f->root || ry == f->root)) {
      other = rx == f->root ? ry : rx;
      negated = true;
    }
  }
  if (other == nullptr) return;
  const std::uint64_t info = negated ? std::uint64_t{1} << 63 : 0;
  EqNode* m = other;
  do {
    implied.push_back(Impl{m->get_term(), info});
    m = m->next;
  } while (m != other);
}

bool Solver::push_constraint(const Term_* atom, bool positive) {
  // A constraint of the root or of a backtrack point's depth is recorded,
  // proofs or not: an explanation from an old depth that backtracks below
  // it asserts it again, since the search never takes those depths back
  // before a pop (and asks for their reasons also without proofs, when it
  // keeps theory lemmas for a core). Deeper ones go with the explanation.
  if (keep_told && open_checkpoints <= keep_told_limit) {
    // The lowest bit of the pointer, free through alignment, carries the sign.
    push_undo(UNDO_CONSTRAINT, 0, 0, 0, word_of(atom) | (positive ? 1 : 0));
  }
  // Implications from this index on stem from this constraint and get their depth at the end.
  const std::size_t mark = implied.size();
  const Symbol* sym = atom->get_symbol();
  if (manager->is_equality(sym, nullptr) ||
      (sym->get_output_type() != manager->bool_type && sym->get_arity() == 2)) {
    EqNode* x1 = node_of_term(atom->get_child(0), false);
    EqNode* x2 = node_of_term(atom->get_child(1), false);
    if (positive) {
      assert_eq(x1, x2, atom);
    } else {
      assert_neq(x1, x2, atom);
    }
    EqNode* n = node_of_term(atom, false);
    // The atom is also a term that can occur as an argument, so its own node joins true or false
    // too. If the sides already gave a conflict, this call returns at once.
    assert_eq(n, positive ? true_node() : false_node(), atom);
  } else {
    if (!positive && is_leq(atom)) {
      // If a <= b is false, a and b cannot be equal.
      assert_neq(node_of_term(atom->get_child(0), false), node_of_term(atom->get_child(1), false),
                 atom);
    }
    EqNode* n = node_of_term(atom, false);
    if (positive) {
      assert_eq(n, true_node(), atom);
    } else {
      // Comes first so that an atom already equal to true gives a conflict that names the atom;
      // the next call then does nothing.
      assert_neq(n, true_node(), atom);
      assert_eq(n, false_node(), atom);
    }
  }
  const std::uint64_t depth = undo.size();
  for (std::size_t i = mark; i < implied.size(); ++i) {
    // Keeps the sign bit and sets the rest to the undo depth after the whole constraint: a negated
    // atom at depth 12 has the top bit plus 12.
    implied[i].info = (implied[i].info & (std::uint64_t{1} << 63)) | depth;
  }
  return consistent;
}

// Asserts that a and b are equal or different under an equality atom built here, which serves as
// the reason for both steps. Both terms must have nodes already, or node_of_term throws; the
// atom's node is made if needed.
bool Solver::push_constraint(const Term_* a, const Term_* b, bool positive) {
  EqNode* x1 = node_of_term(a, false);
  EqNode* x2 = node_of_term(b, false);
  const Term_* e = make_interface_equality(manager, a, b);
  EqNode* n = node_of_term(e, true);
  if (positive) {
    assert_eq(x1, x2, e);
  } else {
    assert_neq(x1, x2, e);
  }
  return assert_eq(n, positive ? true_node() : false_node(), e);
}

// Reads the queue from implied_head on, and returns false when nothing is left. Entries are
// dropped together once the last one is read, so reading one moves no others.
bool Solver::get_next_implied(const Term_** atom, bool* negated, std::size_t* depth) {
  if (implied_head == implied.size()) return false;
  const Impl& i = implied[implied_head++];
  *atom = i.atom;
  *negated = (i.info >> 63) != 0;
  if (depth != nullptr) *depth = i.info & ~(std::uint64_t{1} << 63);
  if (implied_head == implied.size()) {
    implied.clear();
    implied_head = 0;
  }
  return true;
}

}  // namespace zelk::euf
