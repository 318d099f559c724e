/*
 * Rewrites a resolution proof so that resolutions on mixed atoms move towards the leaves.
 * make_ie_local lists the chains with such a pivot, do_make_ie_local splits each into one-step
 * chains and raises the mixed steps, and the rest of the proof is then rebuilt over the results.
 * lit_sets_ tracks the clause of each node involved, which lets resolutions that have become
 * needless be dropped. The maps hold uncounted pointers, and new nodes live through created_ until
 * reset, so a result has to be kept before reset runs. The log functions print a proof as text.
 */
#include "solver/refutations/ielocalproofbuilder.hpp"

#include "solver/dpll/dpllproof.hpp"
#include "solver/dpll/dpllsolver.hpp"
#include "solver/classifiers/classifier.hpp"
#include "solver/terms/term_printing.hpp"

#include <iostream>

namespace zelk::itp {

using dpll::Lit;
using dpll::neg;
using dpll::proof::BooleanResolutionChain;
using dpll::proof::ClauseHyp;
using dpll::proof::TheoryLemma;
using proof::Proof;

namespace {

BooleanResolutionChain* as_chain(Proof* p) { return dynamic_cast<BooleanResolutionChain*>(p); }

// The clause of a leaf, or null.
const dpll::Clause* leaf_clause(Proof* p) {
  if (auto* h = dynamic_cast<ClauseHyp*>(p)) return &h->clause();
  if (auto* t = dynamic_cast<TheoryLemma*>(p)) return &t->clause();
  return nullptr;
}

// The premises of a chain, start first.
void premises_of(BooleanResolutionChain* c, std::vector<Proof*>& out) {
  out.clear();
  out.push_back(c->start());
  for (const auto& s : c->steps()) out.push_back(s.second);
}

// Post-order over a proof DAG without recursion: a chain is visited once
// every premise is done, any other node (null included) at once; `visit`
// must make its node done, so a shared node is visited once.
template <class Done, class Visit>
void post_order(Proof* root, Done done, Visit visit) {
  std::vector<Proof*> stack{root}, prem;
  while (!stack.empty()) {
    Proof* x = stack.back();
    // Several parents may push a node before its turn comes; the later copies find it done and are
    // dropped here.
    if (done(x)) {
      stack.pop_back();
      continue;
    }
    BooleanResolutionChain* c = x != nullptr ? as_chain(x) : nullptr;
    if (c != nullptr) {
      premises_of(c, prem);
      bool pushed = false;
      for (Proof* q : prem)
        if (!done(q)) {
          stack.push_back(q);
          pushed = true;
        }
      // The chain stays on the stack below its premises and is looked at again once they are done.
      if (pushed) continue;
    }
    stack.pop_back();
    visit(x, c);
  }
}

}  // namespace

IeLocalProofBuilder::~IeLocalProofBuilder() { reset(); }

// A variable without an atom counts as not mixed, so a step on it is not raised.
bool IeLocalProofBuilder::must_raise(Lit pivot) const {
  const Term_* atom = classifier_->get_dpll()->var_term(dpll::var(pivot));
  return atom != nullptr && classifier_->term_is_mixed(atom);
}

// The maps must not outlast the nodes they point to, so they are emptied along with created_.
// Releasing runs from newest to oldest, which lets a chain go before the premises made earlier for
// it.
void IeLocalProofBuilder::reset() {
  rewrite_.clear();
  lit_sets_.clear();
  raised_.clear();
  bin_.clear();
  for (auto it = created_.rbegin(); it != created_.rend(); ++it) (*it)->release();
  created_.clear();
}

// Uses up one reference to `start`, which callers take with keep() beforehand. The new chain's
// first reference belongs to created_, so callers must not release the returned pointer unless
// they keep it themselves.
Proof* IeLocalProofBuilder::new_res(Proof* start) {
  auto* r = new BooleanResolutionChain(start);
  created_.push_back(r);
  return r;
}

// Unites the set of `from` into that of `to`. The pivot literals are still in the union, so a
// resolution step has to call remove_pivot afterwards.
void IeLocalProofBuilder::update_lit_set(Proof* from, Proof* to) {
  if (lit_sets_[to].empty()) {
    // Shares the representation rather than copying literal by literal.
    lit_sets_[to] = lit_sets_[from];
  } else {
    lit_sets_[to].insert(lit_sets_[from]);
  }
}

// Both signs go, since the premises bring one each: {5, 8} and {4, 10} unite to {4, 5, 8, 10}, and
// l = 4 leaves the resolvent {8, 10}.
void IeLocalProofBuilder::remove_pivot(Proof* p, Lit l) {
  proof::ProofLitSet& s = lit_sets_[p];
  s.erase(l);
  s.erase(neg(l));
}

Proof* IeLocalProofBuilder::raised(Proof* p) const {
  auto it = raised_.find(p);
  return it == raised_.end() ? nullptr : it->second;
}

// A node met again must come to the same raised form (or be its own, which
// any later form may replace): two different results for one node would
// leave its users resolving against two proofs of different clauses.
void IeLocalProofBuilder::set_raised(Proof* p, Proof* r) {
  auto it = raised_.find(p);
  if (it == raised_.end()) {
    raised_[p] = r;
    return;
  }
  if (it->second != r && it->second != p) throw error("set_raised on an already-raised proof");
  it->second = r;
}

// Lists the chains that have a mixed pivot, premises before their users. rewrite_ serves only as
// the visited mark here and is emptied at the end, because make_ie_local later takes an entry in
// it for a finished result.
void IeLocalProofBuilder::find_subproofs_to_rewrite(Proof* root, std::vector<Proof*>& out) {
  post_order(
      root, [&](Proof* x) { return rewrite_.find(x) != rewrite_.end(); },
      [&](Proof* x, BooleanResolutionChain* c) {
        rewrite_[x] = x;
        if (c == nullptr) return;
        for (auto it = c->steps().rbegin(); it != c->steps().rend(); ++it)
          if (must_raise(it->first)) {
            out.push_back(x);
            break;
          }
      });
  rewrite_.clear();
}

// Turns a chain into nested one-step chains: start s with steps (p1, q1) and (p2, q2) becomes a
// chain of s and q1, which is the start of a second chain that adds q2. bin_ is kept between
// calls, so a subproof shared by two listed chains is converted once. The caller receives a
// reference of its own and has to release it.
Proof* IeLocalProofBuilder::make_binary(Proof* p) {
  post_order(
      p, [&](Proof* x) { return bin_.find(x) != bin_.end(); },
      [&](Proof* x, BooleanResolutionChain* c) {
        if (c == nullptr) {
          bin_[x] = x;
          // A node of unknown kind gets no literals here, whereas build_lit_set throws on one.
          if (const dpll::Clause* cl = x != nullptr ? leaf_clause(x) : nullptr)
            for (Lit l : *cl) lit_sets_[x].insert(l);
          return;
        }
        Proof* start = bin_[c->start()];
        start->keep();
        auto* cur = new BooleanResolutionChain(start);
        update_lit_set(start, cur);
        const std::size_t n = c->steps().size();
        for (std::size_t i = 0; i < n; ++i) {
          const auto& [pivot, q] = c->steps()[i];
          Proof* b = bin_[q];
          b->keep();
          cur->add_to_chain(pivot, b);
          update_lit_set(b, cur);
          remove_pivot(cur, pivot);
          if (i + 1 < n) {
            // The first reference to cur passes to next, so only the outermost chain needs an
            // entry in created_.
            auto* next = new BooleanResolutionChain(cur);
            update_lit_set(cur, next);
            cur = next;
          }
        }
        created_.push_back(cur);
        bin_[x] = cur;
      });
  Proof* out = bin_[p];
  out->keep();
  return out;
}

// Computes missing sets by replaying each chain: unite with the next premise, then drop the pivot.
// The walk stops at nodes that already have a set.
void IeLocalProofBuilder::build_lit_set(Proof* p) {
  post_order(
      p, [&](Proof* x) { return lit_sets_.find(x) != lit_sets_.end(); },
      [&](Proof* x, BooleanResolutionChain* c) {
        if (c == nullptr) {
          const dpll::Clause* cl = x != nullptr ? leaf_clause(x) : nullptr;
          if (cl == nullptr) throw Exception(error("unrecognized proof step"));
          for (Lit l : *cl) lit_sets_[x].insert(l);
          return;
        }
        update_lit_set(c->start(), c);
        for (const auto& [pivot, q] : c->steps()) {
          update_lit_set(q, c);
          remove_pivot(c, pivot);
        }
      });
}

// Resolves p, which should hold neg(l), with q, which should hold l. A side lacking its pivot
// literal is returned as it is, because its clause already does without the resolution; callers
// therefore cannot count on a new node. `hint` is a node expected to derive the same clause, whose
// literal record is then shared instead of built again.
Proof* IeLocalProofBuilder::stitch(Proof* p, Lit l, Proof* q, Proof* hint) {
  const bool p_lacks = !has_lit(p, neg(l));
  const bool q_lacks = !has_lit(q, l);
  if (p_lacks) return p;
  if (q_lacks) return q;
  p->keep();
  Proof* r = new_res(p);
  q->keep();
  static_cast<BooleanResolutionChain*>(r)->add_to_chain(l, q);
  if (hint != nullptr) {
    lit_sets_[r] = lit_sets_[hint];
    if (lit_set_contained(r, p, l, q)) return r;
    // Drops the borrowed set, so that the updates below start from an empty one.
    lit_sets_[r].clear();
  }
  update_lit_set(p, r);
  update_lit_set(q, r);
  remove_pivot(r, l);
  return r;
}

// Matches x against p and q in one pass, skipping the pivot literals. A literal in both p and q
// advances only p's index: with x {2, 8, 10}, p {2, 5, 8}, q {2, 4, 10} and l = 4, the final 10 is
// compared with q's 2 and the answer is false. True means every literal of x was found; false
// makes stitch compute the set itself.
bool IeLocalProofBuilder::lit_set_contained(Proof* x, Proof* p, Lit l, Proof* q) {
  const std::vector<Lit> xs = lit_sets_[x].to_vector();
  const std::vector<Lit> ps = lit_sets_[p].to_vector();
  const std::vector<Lit> qs = lit_sets_[q].to_vector();
  std::size_t pi = 0, qi = 0;
  for (Lit v : xs) {
    if (pi < ps.size() && ps[pi] == neg(l)) ++pi;
    if (qi < qs.size() && qs[qi] == l) ++qi;
    const bool p_in = pi < ps.size(), q_in = qi < qs.size();
    if (p_in && ps[pi] == v) {
      ++pi;
    } else if (q_in && qs[qi] == v) {
      ++qi;
    } else {
      return false;
    }
  }
  return true;
}

// Pushes the resolution of a one-step chain on a mixed pivot towards the
// leaves. Written as a loop over frames (a frame waits for the raised form
// of one node, or two for a split) with a memo, so a deep subproof needs no
// deep call stack and a node shared by several parents is raised once.
Proof* IeLocalProofBuilder::do_raise(Proof* start) {
  // `cont` says what becomes of a child's result: TAIL passes it on, STITCH resolves it with y on
  // lit, and SPLIT has `second` raised too and resolves the two results on lit.
  struct Frame {
    Proof* n;
    int phase;  // 0 deciding, 1 waiting for the first result, 2 the second
    Cont cont;
    Lit lit;
    Proof* y;
    Proof* second;
    Proof* first_result;
  };
  std::vector<Frame> stack;
  stack.push_back({start, 0, TAIL, 0, nullptr, nullptr, nullptr});
  // Nodes whose raising is under way: meeting one again is its own form,
  // so the walk ends.
  hsh::HashSet<Proof*> open;
  open.insert(start);
  Proof* ret = nullptr;
  // Stores the form of the top node and hands it through `ret` to the frame below.
  auto finish = [&](Proof* r) {
    set_raised(stack.back().n, r);
    open.erase(stack.back().n);
    ret = r;
    stack.pop_back();
  };
  while (!stack.empty()) {
    // A copy, since a push may move the frames; changes meant to last go through stack.back().
    Frame f = stack.back();
    if (f.phase == 1 || f.phase == 2) {
      if (f.cont == TAIL) {
        finish(ret);
      } else if (f.cont == STITCH) {
        finish(stitch(ret, f.lit, f.y, f.n));
      } else if (f.phase == 1) {
        stack.back().first_result = ret;
        stack.back().phase = 2;
        // A second child already under way stands for itself, and with phase 2 set the next turn
        // stitches it.
        if (open.find(f.second) != open.end()) {
          ret = f.second;
          continue;
        }
        open.insert(f.second);
        stack.push_back({f.second, 0, TAIL, 0, nullptr, nullptr, nullptr});
      } else {
        finish(stitch(f.first_result, f.lit, ret, f.n));
      }
      continue;
    }
    Proof* n = f.n;
    if (Proof* r = raised(n); r != nullptr && n != start) {
      ret = r;
      open.erase(n);
      stack.pop_back();
      continue;
    }
    BooleanResolutionChain* chain = n != nullptr ? as_chain(n) : nullptr;
    if (chain == nullptr || chain->steps().empty()) {
      finish(n);
      continue;
    }
    Proof* first = chain->start();
    const Lit d = chain->steps()[0].first;
    Proof* second = chain->steps()[0].second;
    // a holds the negation of e, c holds e, and e is positive.
    const Lit e = dpll::sign(d) ? neg(d) : d;
    Proof* a = dpll::sign(d) ? second : first;
    Proof* c = dpll::sign(d) ? first : second;
    BooleanResolutionChain* ac = as_chain(a);
    BooleanResolutionChain* cc = as_chain(c);
    if (ac == nullptr && cc == nullptr) {
      // Between two leaves there is no step to pass, so only the order is settled: the side with
      // neg(e) becomes the start. Premises {2, 8} and {3, 10} with d = 3 turn into start {3, 10}
      // and a step on 2.
      if (!dpll::sign(d)) {
        finish(n);
      } else {
        a->keep();
        Proof* r = new_res(a);
        c->keep();
        static_cast<BooleanResolutionChain*>(r)->add_to_chain(e, c);
        update_lit_set(n, r);
        finish(r);
      }
      continue;
    }
    // What to raise next and what to do with its result.
    Proof* child = nullptr;
    Frame next = f;
    next.phase = 1;
    Proof *pair_first = nullptr, *pair_second = nullptr, *other = nullptr;
    Lit outer = 0;
    bool split = false;
    if (ac != nullptr && !ac->steps().empty() && !must_raise(ac->steps()[0].first)) {
      const Lit fl = ac->steps()[0].first;
      Proof* h = ac->start();
      Proof* g = ac->steps()[0].second;
      // Both premises of a need the mixed step, so it is done once for each: h {3, 5}, g {3, 4}
      // and c {2, 12} with e = 2 give {5, 12} and {4, 12}, which fl = 4 later resolves to {12}.
      if (has_lit(h, neg(e)) && has_lit(g, neg(e))) {
        split = true;
        pair_first = stitch(h, e, c, nullptr);
        pair_second = stitch(g, e, c, nullptr);
        other = c;
        outer = fl;
      } else {
        Proof* x = has_lit(h, neg(e)) ? h : g;
        Proof* y = x == h ? g : h;
        // The literal of fl's variable that x holds: a start premise has neg(fl), a step premise
        // fl itself.
        const Lit k = x == g ? fl : neg(fl);
        // k reaches the conclusion through c anyway, so it need not be resolved away and y drops
        // out.
        if (has_lit(c, k)) {
          child = stitch(x, e, c, nullptr);
          next.cont = TAIL;
        } else if (has_lit(c, neg(k))) {
          // c brings neg(k) into the conclusion and y has no neg(e), so y alone proves enough.
          child = y;
          next.cont = TAIL;
        } else {
          // The two steps change places. With e = 2, h {3, 5, 8}, g {4, 10}, c {2, 12} and fl = 4,
          // x is h and k is 5; the child derives {5, 8, 12}, and stitching its raised form with g
          // on 4 gives {8, 10, 12}, the clause n had.
          child = stitch(x, e, c, nullptr);
          next.cont = STITCH;
          next.lit = neg(k);
          next.y = y;
        }
      }
    } else {
      // When a offers no step to pass, the step of c is taken in the same way; if c has none
      // either, n stays as it is.
      if (cc == nullptr || cc->steps().empty()) {
        finish(n);
        continue;
      }
      const Lit fl = cc->steps()[0].first;
      Proof* c1 = cc->start();
      Proof* c2 = cc->steps()[0].second;
      if (has_lit(c1, e) && has_lit(c2, e)) {
        split = true;
        pair_first = stitch(a, e, c1, nullptr);
        pair_second = stitch(a, e, c2, nullptr);
        other = a;
        outer = fl;
      } else {
        Proof* x = has_lit(c1, e) ? c1 : c2;
        Proof* y = x == c1 ? c2 : c1;
        const Lit k = x == c1 ? neg(fl) : fl;
        if (has_lit(a, k)) {
          child = stitch(a, e, x, nullptr);
          next.cont = TAIL;
        } else if (has_lit(a, neg(k))) {
          child = y;
          next.cont = TAIL;
        } else {
          child = stitch(a, e, x, nullptr);
          next.cont = STITCH;
          next.lit = neg(k);
          next.y = y;
        }
      }
    }
    if (split) {
      // If the side used twice already holds one literal of the outer pivot, the conclusion holds
      // it too, and the half carrying that literal is enough.
      if (has_lit(other, neg(outer))) {
        child = pair_first;
        next.cont = TAIL;
      } else if (has_lit(other, outer)) {
        child = pair_second;
        next.cont = TAIL;
      } else {
        child = pair_first;
        next.cont = SPLIT;
        next.lit = outer;
        next.second = pair_second;
      }
    }
    // Written back before the child is pushed, so that this frame resumes with the right
    // continuation.
    stack.back() = next;
    if (open.find(child) != open.end()) {
      // Raising a node met on the way into itself would not end: it is
      // its own form.
      ret = child;
      continue;
    }
    open.insert(child);
    stack.push_back({child, 0, TAIL, 0, nullptr, nullptr, nullptr});
  }
  return ret;
}

// Premises are visited before their users, so both raised forms exist when a resolution is rebuilt
// from them. raised_ is kept from one listed chain to the next, which spares shared nodes a second
// raising.
void IeLocalProofBuilder::do_make_ie_local(Proof* c) {
  Proof* b = make_binary(c);
  post_order(
      b, [&](Proof* x) { return raised_.find(x) != raised_.end(); },
      [&](Proof* x, BooleanResolutionChain* n) {
        if (n == nullptr) {
          set_raised(x, x);
        } else if (n->steps().empty()) {
          // Proves what its start proves.
          set_raised(n, raised(n->start()));
        } else {
          Proof* f = n->start();
          Proof* s = n->steps()[0].second;
          const Lit l = n->steps()[0].first;
          Proof* fr = raised(f);
          Proof* sr = raised(s);
          Proof* d;
          if (must_raise(l)) {
            d = stitch(fr, l, sr, n);
            // When stitch returns one of its premises the mixed resolution is gone, and nothing is
            // left to raise.
            if (d != fr && d != sr) d = do_raise(d);
          } else if (fr == f && sr == s) {
            d = n;
          } else {
            d = stitch(fr, l, sr, n);
          }
          set_raised(n, d);
        }
      });
  rewrite_[c] = raised(b);
  // Only the reference from make_binary goes; created_ still holds the converted chain.
  b->release();
}

// The caller gets one reference to the result, even when that is root itself. Listed chains are
// rewritten first, so the later walk finds them done and does not go below them.
Proof* IeLocalProofBuilder::make_ie_local(Proof* root) {
  reset();
  std::vector<Proof*> listed;
  find_subproofs_to_rewrite(root, listed);
  if (listed.empty()) {
    root->keep();
    return root;
  }
  for (Proof* c : listed) do_make_ie_local(c);
  std::vector<Proof*> prem;
  post_order(
      root, [&](Proof* x) { return rewrite_.find(x) != rewrite_.end(); },
      [&](Proof* x, BooleanResolutionChain* c) {
        if (c == nullptr) {
          if (x == nullptr || leaf_clause(x) == nullptr) throw Exception(error("unrecognized proof rule"));
          rewrite_[x] = x;
          return;
        }
        premises_of(c, prem);
        std::vector<Proof*> k;
        bool same = true;
        for (Proof* q : prem) {
          k.push_back(rewrite_[q]);
          same = same && k.back() == q;
        }
        if (same) {
          rewrite_[x] = x;
          return;
        }
        // A rewritten premise may derive fewer literals than before, so once one of them has a
        // set, all get one and each step is checked against the running clause.
        bool tracking = false;
        for (Proof* q : k) tracking = tracking || lit_sets_.find(q) != lit_sets_.end();
        if (tracking)
          for (Proof* q : k) build_lit_set(q);
        k[0]->keep();
        auto* r = static_cast<BooleanResolutionChain*>(new_res(k[0]));
        if (tracking) update_lit_set(k[0], r);
        for (std::size_t i = 1; i < k.size(); ++i) {
          const Lit pivot = c->steps()[i - 1].first;
          if (!tracking) {
            k[i]->keep();
            r->add_to_chain(pivot, k[i]);
          } else if (!has_lit(r, neg(pivot))) {
            // The literal to be removed is not there, so the step is dropped: with pivot 4 and
            // clause {8, 12} there is no 5 to resolve on.
            continue;
          } else if (!has_lit(k[i], pivot)) {
            // This premise does without the pivot, so the chain starts afresh from it; the
            // abandoned one stays in created_ until reset.
            k[i]->keep();
            r = static_cast<BooleanResolutionChain*>(new_res(k[i]));
            update_lit_set(k[i], r);
          } else {
            k[i]->keep();
            r->add_to_chain(pivot, k[i]);
            update_lit_set(k[i], r);
            remove_pivot(r, pivot);
          }
        }
        // If every step fell away, the start itself is the result rather than a chain without
        // steps.
        rewrite_[x] = r->steps().empty() ? r->start() : r;
      });
  Proof* t = rewrite_[root];
  // Has to precede reset, whose releases could otherwise delete the result.
  t->keep();
  reset();
  return t;
}

void IeLocalProofBuilder::log_lit(Lit l, bool pivot) const {
  const DpllSolver* dpll = classifier_->get_dpll();
  // Without a solver or an atom the variable's number is printed instead, so literal 7 shows as
  // <~3>.
  const Term_* atom = dpll == nullptr ? nullptr : dpll->var_term(dpll::var(l));
  const char* neg_mark = dpll::sign(l) ? "~" : "";
  if (pivot) {
    // A pivot's sign shows only when it has no atom.
    if (atom != nullptr)
      std::cout << " [" << outshallowterm(dpll->get_term_manager(), atom) << "]\n";
    else
      std::cout << " [<" << neg_mark << dpll::var(l) << ">]\n";
  } else if (atom != nullptr) {
    std::cout << (dpll::sign(l) ? "!" : "") << outshallowterm(dpll->get_term_manager(), atom) << ' ';
  } else {
    std::cout << '<' << neg_mark << dpll::var(l) << "> ";
  }
}

// Numbers are given per call, and the first node prints as @2 because the counter is raised before
// use. A node met again prints only # and its number.
void IeLocalProofBuilder::log_proof(Proof* p, int indent) const {
  hsh::HashMap<Proof*, int> ids;
  int counter = 1;
  do_log_proof(p, indent, ids, counter);
  std::cout << '\n' << std::flush;
}

void IeLocalProofBuilder::do_log_proof(Proof* p, int depth, hsh::HashMap<Proof*, int>& ids,
                                       int& counter) const {
  // Printed with a stack of open chains rather than by recursion, so that a
  // refutation as deep as the engine makes can be printed: a frame's `next`
  // is 0 before its start proof, k after its k-th premise.
  struct Frame {
    const BooleanResolutionChain* chain;
    int depth;
    std::size_t next;
  };
  std::vector<Frame> open;
  // Prints a node's head; a chain is left open for its premises.
  auto enter = [&](Proof* n, int d) {
    std::cout << std::string(static_cast<std::size_t>(d), ' ');
    auto seen = ids.find(n);
    if (seen != ids.end()) {
      std::cout << '#' << seen->second;
      return;
    }
    ids[n] = ++counter;
    std::cout << '@' << counter;
    if (const auto* hyp = dynamic_cast<const ClauseHyp*>(n)) {
      std::cout << "(HYP: ";
      for (Lit l : hyp->clause()) log_lit(l, false);
    } else if (const auto* chain = dynamic_cast<const BooleanResolutionChain*>(n)) {
      std::cout << "(RES:\n";
      // Returns without the closing bracket, which the loop below prints after the last premise.
      open.push_back({chain, d, 0});
      return;
    } else if (const auto* lemma = dynamic_cast<const TheoryLemma*>(n)) {
      std::cout << "(TLEMMA: ";
      for (Lit l : lemma->clause()) log_lit(l, false);
    } else {
      std::cout << "(PROOF: " << static_cast<const void*>(n);
    }
    std::cout << ')' << std::flush;
  };
  enter(p, depth);
  while (!open.empty()) {
    Frame& f = open.back();
    // k and d are copied out because enter may grow `open` and leave f dangling. With two steps, k
    // = 0 prints the start, 1 and 2 the steps, and 3 closes the chain.
    const std::size_t k = f.next++;
    const int d = f.depth + 1;
    if (k == 0) {
      enter(f.chain->start(), d);
    } else if (k <= f.chain->steps().size()) {
      const auto& step = f.chain->steps()[k - 1];
      log_lit(step.first, true);
      enter(step.second, d);
    } else {
      open.pop_back();
      std::cout << ')' << std::flush;
    }
  }
}

}  // namespace zelk::itp
