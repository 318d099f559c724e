/*
 * Computes interpolants of equality conflicts and splits conflicts over a mixed disequality into
 * an A part and a B part. A proof is first flattened into a graph: a path of edges, where a
 * congruence edge points to the paths of its arguments. That graph is then rebuilt so that its
 * edges belong to A or to B, and the interpolant is read off by walking runs of one colour. The
 * memo tables are keyed by path pointers and so are good for one graph at a time. The solver
 * interface at the end expands lazily kept conflicts before handing them over.
 */
#include "solver/euf/euf_interpolator.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "solver/euf/euf_proof.hpp"
#include "solver/euf/euf_solver.hpp"
#include "solver/euf/euf_solver_interface.hpp"
#include "solver/classifiers/eqitpmap.hpp"
#include "solver/classifiers/tclassifier.hpp"
#include "solver/terms/interface_eq_simplifier.hpp"
#include "solver/terms/signature.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk::euf {

using itp::TheoryAtomClassifier;

// Edges have no direction as keys: ids 7 and 3 give {3, 7} either way round, so both readings
// share one colour and one parent list.
Interpolator::EdgeKey Interpolator::key_of(const Edge& e) {
  const std::uint64_t a = e.first->get_id(), b = e.second->get_id();
  return a < b ? EdgeKey{a, b} : EdgeKey{b, a};
}

Interpolator::Interpolator(TermManager* tm)
    : tm_(tm) {}

// The two private engines are made on their first use: a fresh engine
// fills a whole node chunk (about a megabyte) before its first node, and
// most interpolants never recompute or split a proof.
Solver& Interpolator::private_engine(std::unique_ptr<Solver>& slot) {
  if (slot == nullptr) {
    slot = std::make_unique<Solver>(tm_);
    slot->deduction_level = 0;
    slot->proofs_enabled = true;
  }
  return *slot;
}

// Destroying the engines held by unique_ptr needs the complete Solver type, which the include
// above provides.
Interpolator::~Interpolator() = default;

namespace {

// Every subterm of `t`, not below a term-level if-then-else.
void add_subterms(const TermManager& tm, const Term_* t, hsh::HashSet<const Term_*>& out) {
  // An if-then-else is itself added, but its children are not. A term already in `out` is not
  // expanded again, so one set can collect from several calls.
  std::vector<const Term_*> stack{t};
  while (!stack.empty()) {
    const Term_* u = stack.back();
    stack.pop_back();
    if (!out.insert(u).second) continue;
    if (tm.is_term_ite(u->get_symbol(), nullptr)) continue;
    for (std::uint64_t i = 0; i < u->get_arity(); ++i) stack.push_back(u->get_child(i));
  }
}

// Appends `from` to `to`, reversed with each edge turned round when it
// does not start where `to` ends.
void append_oriented(Interpolator::Path& to, const Interpolator::Path& from, const Term_* end) {
  // For example, with `end` = b the path (d,c),(c,b) starts elsewhere, so (b,c),(c,d) is appended.
  if (from.empty()) return;
  if (from.front().first == end) {
    to.insert(to.end(), from.begin(), from.end());
    return;
  }
  for (auto it = from.rbegin(); it != from.rend(); ++it) to.push_back({it->second, it->first});
}

// The children a walk over an equality proof descends into: a chain's
// steps, a congruence's argument proofs; null for a step of another kind.
const std::vector<EqProof*>* children_of(EqProof* p, std::vector<EqProof*>& scratch) {
  // The result may point into `scratch`, so it holds only until the next call. Null congruence
  // arguments are dropped here, which lets callers treat a null child as an error.
  if (auto* trans = dynamic_cast<EqTrans*>(p)) return &trans->get_steps();
  if (auto* congr = dynamic_cast<EqCongr*>(p)) {
    scratch.clear();
    for (EqProof* a : congr->get_args())
      if (a != nullptr) scratch.push_back(a);
    return &scratch;
  }
  return dynamic_cast<EqHyp*>(p) != nullptr ? &scratch : nullptr;
}

// The atoms of the hypotheses of `p`, each once, in order of first
// appearance; `bad` is the error for a step of another kind.
void collect_hypotheses(EqProof* p, std::vector<const Term_*>& out, const char* bad) {
  std::vector<EqProof*> stack{p}, scratch;
  hsh::HashSet<EqProof*> seen;
  while (!stack.empty()) {
    EqProof* top = stack.back();
    stack.pop_back();
    if (top == nullptr || !seen.insert(top).second) {
      if (top == nullptr) throw Exception(Interpolator::error(bad));
      continue;
    }
    if (auto* hyp = dynamic_cast<EqHyp*>(top)) {
      if (std::find(out.begin(), out.end(), hyp->get_atom()) == out.end()) out.push_back(hyp->get_atom());
      continue;
    }
    const std::vector<EqProof*>* children = children_of(top, scratch);
    if (children == nullptr) throw Exception(Interpolator::error(bad));
    // Pushing in reverse makes the stack hand the children out from left to right, which gives the
    // order of first appearance.
    for (auto it = children->rbegin(); it != children->rend(); ++it) stack.push_back(*it);
  }
}

}  // namespace

// Walks the proof bottom-up with an explicit stack, giving each step one path in `done`, so shared
// steps are built once. A hypothesis becomes a coloured edge, a chain the joined paths of its
// steps, a congruence one edge with its argument paths as parents. The result is false when a
// congruence uses a term outside the allowed ones: the subterms of `base_terms` if given, else
// those of `term` and of the hypotheses met.
bool Interpolator::do_make_graph(const Term_* term, EqProof* proof, Graph& g,
                                 const std::vector<const Term_*>* base_terms) {
  hsh::HashSet<const Term_*> allowed;
  if (base_terms != nullptr) {
    for (const Term_* t : *base_terms) add_subterms(*tm_, t, allowed);
  } else if (term != nullptr) {
    add_subterms(*tm_, term, allowed);
  }
  std::map<EqProof*, Path*> done;
  std::vector<const Term_*> congruence_ends;
  std::vector<EqProof*> stack{proof}, scratch;
  while (!stack.empty()) {
    EqProof* top = stack.back();
    if (done.count(top) != 0) {
      stack.pop_back();
      continue;
    }
    if (auto* hyp = dynamic_cast<EqHyp*>(top)) {
      Path* p = g.new_path();
      p->push_back({hyp->get_left(), hyp->get_right()});
      if (base_terms == nullptr) add_subterms(*tm_, hyp->get_atom(), allowed);
      const auto s = classifier_->classify_atom(hyp->get_atom());
      if (s == TheoryAtomClassifier::AB_MIXED || s == TheoryAtomClassifier::UNKNOWN)
        throw Exception(error("AB-mixed or UNKNOWN basic edge"));
      // An equality both sides hold is coloured B.
      g.colors[key_of(p->front())] = TheoryAtomClassifier::is_B_colorable(s);
      done[top] = p;
      stack.pop_back();
      continue;
    }
    auto* trans = dynamic_cast<EqTrans*>(top);
    auto* congr = dynamic_cast<EqCongr*>(top);
    const std::vector<EqProof*>* listed = top != nullptr ? children_of(top, scratch) : nullptr;
    if (listed == nullptr) throw Exception(error("Unrecognized proof step"));
    const std::vector<EqProof*> children = *listed;
    bool pushed = false;
    for (EqProof* c : children)
      if (done.count(c) == 0) {
        stack.push_back(c);
        pushed = true;
      }
    if (pushed) continue;
    stack.pop_back();
    Path* p = g.new_path();
    if (trans != nullptr) {
      // Steps of a chain may be proved in either direction, so `end` follows the last term reached
      // and each path is turned to continue from it. An empty path leaves `end` where it is.
      const Term_* end = trans->get_left();
      for (EqProof* c : children) {
        append_oriented(*p, *done[c], end);
        if (!p->empty()) end = p->back().second;
      }
    } else {
      const Edge e{congr->get_left(), congr->get_right()};
      congruence_ends.push_back(e.first);
      congruence_ends.push_back(e.second);
      // One argument path per position: a congruence met twice keeps the
      // list it got first.
      auto& parents = g.parents[key_of(e)];
      if (parents.empty())
        for (EqProof* a : congr->get_args()) parents.push_back(a != nullptr ? done[a] : nullptr);
      p->push_back(e);
    }
    done[top] = p;
  }
  // This has to wait until the walk is over, because a hypothesis met late can still add allowed
  // terms.
  for (const Term_* t : congruence_ends)
    if (allowed.find(t) == allowed.end()) {
      // Emptied so that make_graph can fill the same graph again from a recomputed proof.
      g.path = nullptr;
      g.parents.clear();
      g.colors.clear();
      return false;
    }
  g.path = done[proof];
  return true;
}

// Asserts the proof's hypotheses afresh in a private engine and asks it for a new reason between
// the same two ends, so that the steps can draw on these atoms and `term`. Those are also
// collected in `base` for the second graph attempt. The caller owns one reference to the result.
EqProof* Interpolator::recompute_proof(const Term_* term, EqProof* proof,
                                       std::vector<const Term_*>& base) {
  std::vector<const Term_*> atoms;
  collect_hypotheses(proof, atoms, "Unrecognized proof step");
  Solver& s = private_engine(recompute_solver_);
  s.push_checkpoint();
  EqProof* out = nullptr;
  std::vector<const Term_*> scratch;
  for (const Term_* t : atoms) {
    s.tell_atom(t);
    s.push_constraint(t, true);
    base.push_back(t);
  }
  if (term != nullptr) {
    if (s.find_node(term) == nullptr) s.tell_atom(term);
    base.push_back(term);
  }
  // Hypotheses that clash by themselves, as those of a numeric conflict can, leave no consistent
  // state to explain from; the chain inside the new numeric conflict is used instead.
  if (s.check()) {
    out = s.get_congruence_reason(proof->get_left(), proof->get_right(), scratch);
  } else {
    bool negate_first = false;
    EqProof* conflict = s.get_conflict(scratch, negate_first);
    auto* numeric = dynamic_cast<EqNumericNeq*>(conflict);
    if (numeric != nullptr && numeric->get_proof() != nullptr) {
      out = numeric->get_proof();
      // The chain needs its own reference before the conflict that holds it is released.
      out->keep();
    }
    proof::release(conflict);
  }
  s.backtrack(1);
  if (out == nullptr) throw Exception(error("impossible to build a suitable congruence graph!"));
  return out;
}

// Uses the proof as it stands when its congruences stay within known terms, and otherwise retries
// once with a recomputed proof. A second failure is an error.
void Interpolator::make_graph(const Term_* term, EqProof* proof, Graph& g) {
  if (do_make_graph(term, proof, g, nullptr)) return;
  std::vector<const Term_*> base;
  EqProof* p = recompute_proof(term, proof, base);
  const bool ok = do_make_graph(term, p, g, &base);
  // The graph keeps terms only, never steps.
  p->release();
  if (!ok) throw Exception(error("impossible to build a suitable congruence graph!"));
}

// Tells whether one side can own an edge between the two terms. An A-local and a common term fit
// together, an A-local and a B-local one do not, and a mixed term fits with nothing.
bool Interpolator::are_compatible(const Term_* a, const Term_* b) {
  const auto sa = classifier_->classify(a, true), sb = classifier_->classify(b, true);
  if (sa == TheoryAtomClassifier::UNKNOWN || sb == TheoryAtomClassifier::UNKNOWN)
    throw Exception(error("UKNOWN reported by the classifier"));
  if (sa == TheoryAtomClassifier::AB_MIXED || sb == TheoryAtomClassifier::AB_MIXED) return false;
  return (TheoryAtomClassifier::is_B_colorable(sa) && TheoryAtomClassifier::is_B_colorable(sb)) ||
         (TheoryAtomClassifier::is_A_colorable(sa) && TheoryAtomClassifier::is_A_colorable(sb));
}

// Cuts a non-empty path at its first common term and returns that term. For (a,c),(c,b) with c
// common, the prefix is (a,c) and the suffix (c,b). A common first term leaves the prefix null.
// Only the starts of edges are tested; if none is common, the whole path is the prefix, the suffix
// stays null and the last term is returned.
const Term_* Interpolator::split_path(Graph& g, const Path& p, Path** prefix, Path** suffix) {
  *prefix = nullptr;
  *suffix = nullptr;
  for (std::size_t r = 0; r < p.size(); ++r) {
    const Term_* t = p[r].first;
    const auto s = classifier_->classify(t, true);
    const bool numeral = tm_->is_number(t->get_symbol(), nullptr);
    if (s == TheoryAtomClassifier::AB_COMMON || (s == TheoryAtomClassifier::UNKNOWN && numeral)) {
      if (r > 0) {
        *prefix = g.new_path();
        (*prefix)->assign(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(r));
      }
      *suffix = g.new_path();
      (*suffix)->assign(p.begin() + static_cast<std::ptrdiff_t>(r), p.end());
      return t;
    }
  }
  *prefix = g.new_path();
  **prefix = p;
  return p.back().second;
}

// Builds the term with simplification off, because a simplified form could lose the symbol and
// arguments that a congruence step to it relies on. Where the two forms differ, the pair is
// recorded so that get_interpolant can put the simplified one into its answer. The former setting
// is restored, whatever it was.
const Term_* Interpolator::make_term_nosimpl(const Symbol* s, const std::vector<const Term_*>& args) {
  const Term_* simplified = tm_->make_term(s, args);
  const bool was = tm_->simplification_enabled;
  tm_->simplification_enabled = false;
  const Term_* plain = tm_->make_term(s, args);
  tm_->simplification_enabled = was;
  if (plain != simplified) nosimpl_terms_[plain] = simplified;
  return plain;
}

// Copies the graph bottom-up, argument paths before the paths that use them. Basic edges keep
// their colour. A congruence edge whose ends fit one side is kept, and is B when both ends can be
// B. One that joins an A-local to a B-local term is replaced by two edges through a middle term,
// so that no edge spans both sides.
void Interpolator::make_colored(Graph& g, Graph& colored) {
  std::map<Path*, Path*> mapped;
  std::vector<Path*> stack{g.path};
  while (!stack.empty()) {
    Path* top = stack.back();
    if (mapped.count(top) != 0) {
      stack.pop_back();
      continue;
    }
    bool pushed = false;
    for (const Edge& e : *top) {
      auto it = g.parents.find(key_of(e));
      if (it == g.parents.end()) continue;
      for (Path* q : it->second)
        if (q != nullptr && mapped.count(q) == 0) {
          stack.push_back(q);
          pushed = true;
        }
    }
    if (pushed) continue;
    stack.pop_back();
    Path* out = colored.new_path();
    for (const Edge& e : *top) {
      const EdgeKey k = key_of(e);
      auto it = g.parents.find(k);
      if (it == g.parents.end()) {
        out->push_back(e);
        colored.colors[k] = g.colors[k];
        continue;
      }
      const Term_* a = e.first;
      const Term_* b = e.second;
      if (are_compatible(a, b)) {
        out->push_back(e);
        auto& parents = colored.parents[k];
        if (parents.empty())
          for (Path* q : it->second) parents.push_back(q != nullptr ? mapped[q] : nullptr);
        colored.colors[k] = TheoryAtomClassifier::is_B_colorable(classifier_->classify(a, true)) &&
                            TheoryAtomClassifier::is_B_colorable(classifier_->classify(b, true));
        continue;
      }
      // An A-local and a B-local application: through a middle one whose
      // arguments are common terms of the argument paths.
      std::vector<const Term_*> middle_args;
      // Take f(x) in A and f(y) in B, with argument path x, c, y and c common. The middle term is
      // f(c): the edge f(x) to f(c) gets parent (x,c), and f(c) to f(y) gets parent (c,y).
      std::vector<Path*> left, right;
      for (std::size_t i = 0; i < it->second.size(); ++i) {
        Path* q = it->second[i] != nullptr ? mapped[it->second[i]] : nullptr;
        if (q == nullptr || q->empty()) {
          middle_args.push_back(a->get_child(i));
          left.push_back(nullptr);
          right.push_back(nullptr);
          continue;
        }
        Path *h1, *h2;
        const Term_* c = split_path(colored, *q, &h1, &h2);
        // The argument path may run from b's argument to a's. The halves are then swapped, so that
        // `left` always explains the edge that touches a.
        if (q->front().first != a->get_child(i)) std::swap(h1, h2);
        middle_args.push_back(c);
        left.push_back(h1);
        right.push_back(h2);
      }
      const Term_* c = make_term_nosimpl(a->get_symbol(), middle_args);
      const Edge e1{a, c}, e2{c, b};
      auto& p1 = colored.parents[key_of(e1)];
      if (p1.empty()) p1 = left;
      auto& p2 = colored.parents[key_of(e2)];
      if (p2.empty()) p2 = right;
      out->push_back(e1);
      out->push_back(e2);
      // The middle term is meant to be common, so the outer end alone decides the colour of each
      // half.
      colored.colors[key_of(e1)] = TheoryAtomClassifier::is_B_colorable(classifier_->classify(a, true));
      colored.colors[key_of(e2)] = TheoryAtomClassifier::is_B_colorable(classifier_->classify(b, true));
    }
    mapped[top] = out;
  }
  colored.path = mapped[g.path];
}

bool Interpolator::is_b(Graph& g, const Edge& e) {
  auto it = g.colors.find(key_of(e));
  if (it != g.colors.end()) return it->second;
  g.colors[key_of(e)] = false;
  return false;
}

// Splits a path into its longest runs of one colour, in path order. Colours A A B give edges 0 to
// 1 as an A run and edge 2 as a B run. An empty path has no runs.
const std::vector<std::pair<Interpolator::Path*, bool>>& Interpolator::factorization(Graph& g,
                                                                                       Path* p) {
  auto found = factorizations_.find(p);
  if (found != factorizations_.end()) return found->second;
  std::vector<std::pair<Path*, bool>>& f = factorizations_[p];
  if (p->empty()) return f;
  bool c = is_b(g, p->front());
  std::size_t start = 0;
  for (std::size_t i = 1; i < p->size(); ++i) {
    const bool ci = is_b(g, (*p)[i]);
    if (ci == c) continue;
    Path* run = g.new_path();
    run->assign(p->begin() + static_cast<std::ptrdiff_t>(start), p->begin() + static_cast<std::ptrdiff_t>(i));
    f.emplace_back(run, c);
    start = i;
    c = ci;
  }
  if (start == 0) {
    // With no change of colour the run is the path itself. It is entered as null rather than
    // copied, so users must test for a single run before following the pointer.
    f.emplace_back(nullptr, c);
  } else {
    Path* run = g.new_path();
    run->assign(p->begin() + static_cast<std::ptrdiff_t>(start), p->end());
    f.emplace_back(run, c);
  }
  return f;
}

// What a path rests on directly: its runs when it has several, otherwise the argument paths of its
// congruence edges. Testing for one run first keeps the null placeholder out of the result.
void Interpolator::dependencies(Graph& g, Path* p, std::vector<Path*>& out) {
  out.clear();
  const auto& f = factorization(g, p);
  if (f.size() == 1) {
    for (const Edge& e : *p) {
      auto it = g.parents.find(key_of(e));
      if (it == g.parents.end()) continue;
      for (Path* q : it->second)
        if (q != nullptr) out.push_back(q);
    }
    return;
  }
  for (const auto& run : f) out.push_back(run.first);
}

// Collects the B paths that a path rests on, found by descending through A runs and their
// arguments. A path wholly in B is its own premise and is not opened further. For an A run whose
// congruence has the B argument path q, followed by a B run r, the premises are q and r.
// Duplicates are dropped.
const std::vector<Interpolator::Path*>& Interpolator::premises(Graph& g, Path* p) {
  std::vector<Path*> stack{p}, deps;
  while (!stack.empty()) {
    Path* top = stack.back();
    if (premise_sets_.count(top) != 0) {
      stack.pop_back();
      continue;
    }
    const auto& f = factorization(g, top);
    const bool single_b = f.size() == 1 && f[0].second;
    if (single_b) {
      deps.clear();
    } else {
      dependencies(g, top, deps);
    }
    bool pushed = false;
    for (Path* d : deps)
      if (premise_sets_.count(d) == 0) {
        stack.push_back(d);
        pushed = true;
      }
    if (pushed) continue;
    stack.pop_back();
    std::vector<Path*> set;
    if (single_b) {
      set.push_back(top);
    } else {
      for (Path* d : deps)
        for (Path* q : premise_sets_[d])
          if (std::find(set.begin(), set.end(), q) == set.end()) set.push_back(q);
    }
    premise_sets_[top] = std::move(set);
  }
  return premise_sets_[p];
}

// The equality a path proves, between its first and last term. A null or empty path proves nothing
// new and gives true.
const Term_* Interpolator::eq_of(const Path* p) {
  if (p == nullptr || p->empty()) return tm_->true_term;
  const Term_* a = p->front().first;
  const Term_* b = p->back().second;
  if (TermManager::sort_of(a) == tm_->bool_type) return tm_->make_iff(a, b);
  return make_interface_equality(tm_, a, b);
}

// States what an A path contributes: if the equalities of its B premises hold, so does its own.
// With premise c = d and path u to v this is (not c = d) or u = v.
const Term_* Interpolator::a_justification(Graph& g, Path* p) {
  const Term_* c = tm_->true_term;
  for (Path* q : premises(g, p)) c = tm_->make_and(c, eq_of(q));
  const Term_* conclusion = eq_of(p);
  return tm_->make_or(tm_->make_not(c), conclusion);
}

// The interpolant for a path that B needs as a fact: a conjunction of what A contributes along it.
// An A path adds its justification and then continues at its B premises, since the A steps between
// are covered by that implication. Other paths pass on to their runs or argument paths, so a B
// path without congruences gives just true. Results are memoised bottom-up.
const Term_* Interpolator::b_interpolant(Graph& g, Path* p) {
  std::vector<Path*> stack{p}, deps;
  auto deps_of = [&](Path* x) {
    const auto& f = factorization(g, x);
    if (f.size() == 1 && !f[0].second) {
      deps = premises(g, x);
    } else {
      dependencies(g, x, deps);
    }
  };
  while (!stack.empty()) {
    Path* top = stack.back();
    if (b_memo_.count(top) != 0) {
      stack.pop_back();
      continue;
    }
    deps_of(top);
    bool pushed = false;
    for (Path* d : deps)
      if (b_memo_.count(d) == 0) {
        stack.push_back(d);
        pushed = true;
      }
    if (pushed) continue;
    stack.pop_back();
    const auto& f = factorization(g, top);
    const Term_* out = f.size() == 1 && !f[0].second ? a_justification(g, top) : tm_->true_term;
    deps_of(top);
    for (Path* d : deps) out = tm_->make_and(out, b_memo_[d]);
    b_memo_[top] = out;
  }
  return b_memo_[p];
}

// The interpolant when the clash at the ends of the path belongs to A. The path is cut into an A
// prefix, a middle that starts and ends with a B edge, and an A suffix. The answer joins what A
// contributes to the middle and to the premises of the outer parts with the implication that,
// given those premises, the middle's ends differ.
const Term_* Interpolator::a_interpolant(Graph& g) {
  Path* path = g.path;
  const std::size_t n = path->size();
  // Here B can derive the equality of the ends itself, given A's contributions, so A just adds
  // that the ends differ.
  if (n == 0 || (is_b(g, path->front()) && is_b(g, path->back()))) {
    const Term_* differ = tm_->make_not(eq_of(path));
    return tm_->make_and(b_interpolant(g, path), differ);
  }
  // i and j become the first and last B edge. For colours A B A B A they are 1 and 3, so the
  // middle keeps the A edge between them. Without a B edge, i stays n and the prefix is the whole
  // path.
  std::size_t i = n, j = 0;
  for (std::size_t k = 0; k < n; ++k)
    if (is_b(g, (*path)[k])) {
      if (i == n) i = k;
      j = k;
    }
  auto cut = [&](std::size_t from, std::size_t to) -> Path* {
    if (from >= to) return nullptr;
    Path* p = g.new_path();
    p->assign(path->begin() + static_cast<std::ptrdiff_t>(from), path->begin() + static_cast<std::ptrdiff_t>(to));
    return p;
  };
  Path* prefix = cut(0, i);
  Path* middle = i == n ? nullptr : cut(i, j + 1);
  Path* suffix = i == n ? nullptr : cut(j + 1, n);
  const Term_* ib = middle != nullptr ? b_interpolant(g, middle) : tm_->true_term;
  const Term_* jb = tm_->true_term;
  const Term_* eq = tm_->true_term;
  for (Path* side : {prefix, suffix}) {
    if (side == nullptr) continue;
    for (Path* q : premises(g, side)) {
      jb = tm_->make_and(jb, b_interpolant(g, q));
      eq = tm_->make_and(eq, eq_of(q));
    }
  }
  // Without a middle, eq_of gives true and this is false, leaving just the negated premises. If
  // there are none either, the answer is false: A is contradictory alone.
  const Term_* middle_differs = tm_->make_not(eq_of(middle));
  return tm_->make_and(ib, tm_->make_and(jb, tm_->make_or(tm_->make_not(eq), middle_differs)));
}

// Decides which side owns the clash at the ends, builds the coloured graph and starts the matching
// walk. A disequality goes to B whenever B can colour its atom; a numeric clash goes to B only if
// both numerals can. The proof is read, not consumed.
const Term_* Interpolator::get_interpolant(TheoryAtomClassifier* c, EqProof* proof) {
  classifier_ = c;
  // Cleared at the start as well as at the end, because a call that threw may have left entries
  // whose path pointers belong to a graph that is gone.
  nosimpl_terms_.clear();
  factorizations_.clear();
  premise_sets_.clear();
  b_memo_.clear();
  const Term_* extra = nullptr;
  EqProof* chain = nullptr;
  bool on_b = false;
  if (auto* neq = dynamic_cast<EqNeq*>(proof)) {
    extra = neq->get_atom();
    const auto s = c->classify_atom(extra);
    if (s == TheoryAtomClassifier::AB_MIXED || s == TheoryAtomClassifier::UNKNOWN)
      throw Exception(error("AB-mixed term in get_interpolant"));
    on_b = TheoryAtomClassifier::is_B_colorable(s);
    chain = neq->get_proof();
  } else if (auto* num = dynamic_cast<EqNumericNeq*>(proof)) {
    on_b = TheoryAtomClassifier::is_B_colorable(c->classify(num->get_left(), true)) &&
           TheoryAtomClassifier::is_B_colorable(c->classify(num->get_right(), true));
    chain = num->get_proof();
  } else if (dynamic_cast<EqNumericRel*>(proof) != nullptr) {
    throw Exception(error("EqNumericRel unsupported"));
  } else {
    throw Exception(error("unrecognized proof"));
  }
  Graph g, colored;
  if (chain != nullptr) {
    make_graph(extra, chain, g);
    make_colored(g, colored);
  } else {
    // Both sides are one term: the path is empty.
    colored.path = colored.new_path();
  }
  const Term_* out = on_b ? b_interpolant(colored, colored.path) : a_interpolant(colored);
  factorizations_.clear();
  premise_sets_.clear();
  b_memo_.clear();
  // Middle terms were built unsimplified for the sake of the congruence steps; the finished
  // formula gets their simplified forms.
  if (!nosimpl_terms_.empty()) {
    std::vector<const Term_*> from, to;
    for (const auto& [plain, simplified] : nosimpl_terms_) {
      from.push_back(plain);
      to.push_back(simplified);
    }
    out = tm_->substitute(out, from, to);
    nosimpl_terms_.clear();
  }
  return out;
}

// Rewrites a conflict so that no mixed equality is left in it. Hypotheses split earlier are
// replaced by their two halves from `map`. A mixed violated equality is itself cut: for x = y with
// x in A, y in B and a chain through c, the result is one conflict against x = c and one against y
// = c. The second proof is null when no such cut was needed. The caller owns the proofs returned.
std::pair<EqProof*, EqProof*> Interpolator::split_mixed_proof(TheoryAtomClassifier* c, EqProof* proof,
                                                              itp::EqItpMap& map) {
  classifier_ = c;
  nosimpl_terms_.clear();
  EqProof* chain = nullptr;
  const Term_* violated = nullptr;
  bool mixed = false;
  if (auto* neq = dynamic_cast<EqNeq*>(proof)) {
    violated = neq->get_atom();
    const auto s = c->classify(violated, false);
    if (s == TheoryAtomClassifier::UNKNOWN) throw Exception(error("UNKNOWN status returned by the classifier"));
    mixed = s == TheoryAtomClassifier::AB_MIXED;
    if (mixed && !tm_->is_equality(violated->get_symbol(), nullptr))
      throw Exception(error("only equalities can be split"));
    // An atom whose terms fit one side but which was not registered yet is assigned there, so that
    // later classify_atom calls have an answer.
    if (!mixed && c->classify_atom(violated) == TheoryAtomClassifier::UNKNOWN) {
      if (TheoryAtomClassifier::is_B_colorable(s)) {
        c->add_B_atom(violated);
      } else {
        c->add_A_atom(violated);
      }
    }
    chain = neq->get_proof();
  } else if (auto* num = dynamic_cast<EqNumericNeq*>(proof)) {
    chain = num->get_proof();
  } else {
    throw Exception(error("unkown proof step"));
  }
  // The hypotheses, in order of first appearance.
  std::vector<const Term_*> hyps;
  if (chain != nullptr) collect_hypotheses(chain, hyps, "unexpected proof step in extract_constraints");
  bool any_split = false;
  for (const Term_* h : hyps) any_split = any_split || map.find(h) != nullptr;
  // Nothing to rewrite: the same proof goes back with a reference added for the caller.
  if (!mixed && !any_split) {
    proof->keep();
    return {proof, nullptr};
  }
  Solver& s = private_engine(split_solver_);
  s.push_checkpoint();
  // The engine goes back to where it was on every way out.
  struct Backtrack {
    Solver& s;
    ~Backtrack() { s.backtrack(1); }
  } backtrack{s};
  auto tell = [&](const Term_* t) {
    // Hypotheses and halves can share terms, and the engine may know one already, so a term is
    // told only if it has no node.
    if (s.find_node(t) == nullptr) s.tell_atom(t);
  };
  for (const Term_* h : hyps) {
    if (const itp::EqItpInfo* i = map.find(h)) {
      tell(i->a);
      tell(i->b);
      tell(i->c);
    } else {
      tell(h);
    }
  }
  for (const Term_* h : hyps) {
    if (const itp::EqItpInfo* i = map.find(h)) {
      s.push_constraint(i->a, i->c, true);
      s.push_constraint(i->b, i->c, true);
    } else {
      s.push_constraint(h, true);
    }
  }
  const bool consistent = s.check();
  if (violated != nullptr) tell(violated);
  std::vector<const Term_*> scratch;
  // A clash among the hypotheses is expected only for a numeric conflict, and the engine's new
  // proof of it replaces the old one.
  if (!consistent) {
    if (mixed) throw Exception(error("unexpected conflict in splitting a proof"));
    bool negate_first = false;
    EqProof* conflict = s.get_conflict(scratch, negate_first);
    if (dynamic_cast<EqNumericNeq*>(conflict) == nullptr) {
      proof::release(conflict);
      throw Exception(error("unexpected conflict in splitting a proof"));
    }
    return {conflict, nullptr};
  }
  auto* neq = static_cast<EqNeq*>(proof);
  // `violated` is set only for an EqNeq. A numeric conflict whose hypotheses turn out consistent
  // has nothing left to explain.
  if (violated == nullptr) throw Exception(error("unexpected conflict in splitting a proof"));
  EqProof* reason = s.get_congruence_reason(neq->get_left(), neq->get_right(), scratch);
  // The disequality itself fits one side, so only the reason behind it changes, now resting on the
  // halves.
  if (!mixed) return {new EqNeq(violated, reason, neq->get_other()), nullptr};
  const Term_* x = violated->get_child(0);
  const Term_* y = violated->get_child(1);
  Graph g, colored;
  try {
    make_graph(violated, reason, g);
    make_colored(g, colored);
  } catch (...) {
    reason->release();
    throw;
  }
  reason->release();
  const Path& p = *colored.path;
  const Term_* a_end = nullptr;
  const Term_* b_end = nullptr;
  const Term_* middle = nullptr;
  // Picks the ends and the first B-colourable term after the A end, reading
  // interpreted symbols as sided or not.
  auto cut = [&](bool interpreted_too) {
    const bool x_is_b = TheoryAtomClassifier::is_B_colorable(c->classify(x, interpreted_too));
    a_end = x_is_b ? y : x;
    b_end = x_is_b ? x : y;
    middle = nullptr;
    auto try_term = [&](const Term_* t) {
      if (middle == nullptr && TheoryAtomClassifier::is_B_colorable(c->classify(t, interpreted_too)))
        middle = t;
    };
    // The colored path may run either way, but the search starts at the A end and skips that end
    // itself. For u, m, v with u in A it tries m, then v; for v, m, u it reads the first terms
    // backwards and tries the same.
    if (!p.empty() && p.front().first == a_end) {
      for (const Edge& e : p) try_term(e.second);
    } else {
      for (auto it = p.rbegin(); it != p.rend(); ++it) try_term(it->first);
    }
  };
  cut(true);
  // Decided here: arithmetic sides such as (-1 * u) = (-1 * v) carry
  // interpreted symbols that only one side's atoms happened to mention, so
  // read sided they look mixed or one-sided and leave no place to cut. Such
  // a chain is cut again with interpreted symbols read as common, which is
  // what they are to an interpolant; only a chain that has no place then
  // either is reported rather than guessed.
  if (middle == nullptr) cut(false);
  if (middle == nullptr) throw Exception(error("no common term to split a mixed equality at"));
  const Term_* eq_a = make_interface_equality(tm_, a_end, middle);
  const Term_* eq_b = make_interface_equality(tm_, b_end, middle);
  // From now on a proof that has this equality as a hypothesis gets the two halves in its place,
  // so both uses agree on the middle term.
  map.insert(violated, {a_end, b_end, middle});
  // The middle term may have been made by make_colored and be new to the engine, which needs a
  // node for it before it can explain the halves.
  tell(middle);
  EqProof* reason_a = s.get_congruence_reason(a_end, middle, scratch);
  EqProof* reason_b = s.get_congruence_reason(b_end, middle, scratch);
  c->add_A_atom(eq_a);
  c->add_B_atom(eq_b);
  return {new EqNeq(eq_a, reason_a, nullptr), new EqNeq(eq_b, reason_b, nullptr)};
}

// The conflict's literals go to the side their atom can be coloured,
// B first as the interpolant itself colours them; an atom of neither side
// is left out.
void Interpolator::debug_dump_interpolation_check(EqProof* proof, const Term_* interpolant,
                                                  const CheckWriter& write) {
  // Numbered per process, so that the files of one run never collide.
  static std::atomic<int> counter{0};
  if (classifier_ == nullptr) return;
  std::vector<const Term_*> literals;
  const char* bad = "unexpected proof step in extract_constraints";
  if (auto* neq = dynamic_cast<EqNeq*>(proof)) {
    if (neq->get_proof() != nullptr) collect_hypotheses(neq->get_proof(), literals, bad);
    // The violated equality enters negated, as it is in the conflict; the loop below strips the
    // negation again to classify the atom.
    literals.push_back(tm_->make_not(neq->get_atom()));
  } else if (auto* num = dynamic_cast<EqNumericNeq*>(proof)) {
    if (num->get_proof() != nullptr) collect_hypotheses(num->get_proof(), literals, bad);
  }
  const Term_* a = tm_->true_term;
  const Term_* b = tm_->true_term;
  for (const Term_* l : literals) {
    const Term_* atom = l;
    while (atom->get_symbol() == tm_->not_symbol) atom = atom->get_child(0);
    const auto s = classifier_->classify_atom(atom);
    if (TheoryAtomClassifier::is_B_colorable(s)) {
      b = tm_->make_and(b, l);
    } else if (TheoryAtomClassifier::is_A_colorable(s)) {
      a = tm_->make_and(a, l);
    }
  }
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%03d.smt", counter.fetch_add(1));
  // Both formulas written, A with the negated interpolant and B with the interpolant, must be
  // unsatisfiable if the interpolant is right.
  const Term_* not_itp = tm_->make_not(interpolant);
  write(std::string("euf_a_imp_itp") + suffix, tm_->make_and(a, not_itp), true);
  write(std::string("euf_b_and_itp") + suffix, tm_->make_and(b, interpolant), true);
}

void Interpolator::dump_edge(const Edge& e, std::ostream& out) const {
  out << '(' << tm_->to_shallow_str_literal(e.first) << " -- "
      << tm_->to_shallow_str_literal(e.second) << ')';
}

void Interpolator::dump_path(const Path* p, std::ostream& out) const {
  out << "[ ";
  if (p != nullptr)
    for (const Edge& e : *p) {
      dump_edge(e, out);
      out << ' ';
    }
  out << ']';
}

void Interpolator::dump_graph(const Graph& g, std::ostream& out) const {
  // Keys hold term ids only, so the terms are looked up again; an edge prints with the smaller id
  // first.
  auto edge_of = [this](const EdgeKey& k) {
    return Edge{tm_->debug_get_term(k.first), tm_->debug_get_term(k.second)};
  };
  out << "BEGIN GRAPH\n";
  dump_path(g.path, out);
  out << "\nPARENTS\n";
  for (const auto& [key, paths] : g.parents) {
    dump_edge(edge_of(key), out);
    out << " := {\n";
    for (const Path* p : paths) {
      out << "    ";
      dump_path(p, out);
      out << '\n';
    }
    out << "  }\n";
  }
  out << "EDGE COLORS\n";
  for (const auto& [key, b] : g.colors) {
    dump_edge(edge_of(key), out);
    out << ' ' << (b ? 'B' : 'A') << '\n';
  }
  out << "END GRAPH" << std::endl;
}

std::string Interpolator::edge_to_str(const Edge& e) const {
  std::ostringstream out;
  dump_edge(e, out);
  return out.str();
}

std::string Interpolator::path_to_str(const Path* p) const {
  std::ostringstream out;
  dump_path(p, out);
  return out.str();
}

std::string Interpolator::graph_to_str(const Graph& g) const {
  std::ostringstream out;
  dump_graph(g, out);
  return out.str();
}

void Interpolator::dump_proof(EqProof* proof) const {
  do_dump_proof(proof, 0);
  std::cout << std::endl;
}

// Prints depth-first, one more space of indent per level. Steps already printed are not
// remembered, so a shared one appears in full at each use and the output can far outgrow the
// proof.
void Interpolator::do_dump_proof(EqProof* proof, int indent) const {
  std::cout << std::string(static_cast<std::size_t>(indent), ' ');
  // Null stands for a congruence argument that is the same on both sides, or a conflict without a
  // chain.
  if (proof == nullptr) {
    std::cout << "(REFL)";
    return;
  }
  auto head = [&](const char* name) {
    std::cout << name << tm_->to_shallow_str_literal(proof->get_left()) << " : "
              << tm_->to_shallow_str_literal(proof->get_right()) << '>';
  };
  auto children = [&](const std::vector<EqProof*>& kids) {
    for (EqProof* c : kids) {
      std::cout << '\n';
      do_dump_proof(c, indent + 1);
    }
  };
  if (auto* h = dynamic_cast<EqHyp*>(proof)) {
    std::cout << "(EQHYP: (= " << tm_->to_shallow_str_literal(h->get_left()) << ' '
              << tm_->to_shallow_str_literal(h->get_right()) << "))";
  } else if (auto* t = dynamic_cast<EqTrans*>(proof)) {
    head("(EQTRANS: <");
    children(t->get_steps());
    std::cout << ')';
  } else if (auto* c = dynamic_cast<EqCongr*>(proof)) {
    head("(EQCONGR: <");
    children(c->get_args());
    std::cout << ')';
  } else if (auto* n = dynamic_cast<EqNeq*>(proof)) {
    head("(EQNEQ: <");
    std::cout << '\n';
    do_dump_proof(n->get_proof(), indent + 1);
    std::cout << ')';
  } else if (auto* nn = dynamic_cast<EqNumericNeq*>(proof)) {
    head("(EQNUMNEQ: <");
    std::cout << '\n';
    do_dump_proof(nn->get_proof(), indent + 1);
    std::cout << ')';
  } else {
    std::cout << "(UNKNOWN: " << static_cast<const void*>(proof) << ')';
  }
  std::cout << std::flush;
}

}  // namespace zelk::euf

namespace zelk {

// A conflict kept for computing on request is computed first; a dynamic
// Ackermann lemma is an instance of congruence with no conflict of its own
// to interpolate, and is refused rather than answered wrongly.
const Term_* EufSolverInterface::get_theory_interpolant(itp::TheoryAtomClassifier* c,
                                                        proof::Proof* p) {
  if (dynamic_cast<euf::EqDynAck*>(p) != nullptr)
    throw error("interpolation of dynamic Ackermann lemmas is not supported");
  if (interpolator == nullptr) interpolator = std::make_unique<euf::Interpolator>(term_manager);
  if (auto* lazy = dynamic_cast<euf::EqConflict*>(p)) {
    // compute() hands over a reference, which is released on the normal way out and when the
    // interpolator throws.
    euf::EqProof* computed = lazy->compute();
    try {
      const Term_* out = interpolator->get_interpolant(c, computed);
      proof::release(computed);
      return out;
    } catch (...) {
      proof::release(computed);
      throw;
    }
  }
  // A proof of another kind becomes null in the cast, and get_interpolant then reports it as
  // unrecognized.
  return interpolator->get_interpolant(c, dynamic_cast<euf::EqProof*>(p));
}

std::pair<proof::Proof*, proof::Proof*> EufSolverInterface::split_mixed_proof(
    itp::TheoryAtomClassifier* c, proof::Proof* p, itp::EqItpMap& split) {
  if (interpolator == nullptr) interpolator = std::make_unique<euf::Interpolator>(term_manager);
  euf::EqProof* own = dynamic_cast<euf::EqProof*>(p);
  euf::EqProof* computed = nullptr;
  if (auto* lazy = dynamic_cast<euf::EqConflict*>(p)) own = computed = lazy->compute();
  try {
    auto out = interpolator->split_mixed_proof(c, own, split);
    // When nothing was split the result is `computed` itself, kept alive by the reference
    // split_mixed_proof added. The caller's own `p` is not released here.
    proof::release(computed);
    return {out.first, out.second};
  } catch (...) {
    proof::release(computed);
    throw;
  }
}

}  // namespace zelk
