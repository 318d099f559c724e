/*
 * Interpolates a bit-vector conflict by refuting it a second time over single bits.
 * get_interpolant sorts the literals into A and B, blasts the leaves and then each side through a
 * sink that notes the group of what it adds, and solves. bit_conjuncts folds the refutation into a
 * one-bit term, which extract_toplevel_conjuncts splits and simplifies; prune_conjuncts then drops
 * parts that B does not need, and conjunction_of makes the rest Boolean. The walk over the proof
 * reads bit_map_ and classifier_, so both have to be set up before it starts.
 */
#include "solver/bv/bv_bit_interpolator.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sstream>

#include "solver/base/configuration.hpp"
#include "solver/base/logger.hpp"
#include "solver/terms/aig_manager.hpp"
#include "solver/bv/bv_interpolator.hpp"
#include "solver/bv/lazy_bv_solver.hpp"
#include "solver/bv/word_clausifier.hpp"
#include "solver/dpll/dpllproof.hpp"
#include "solver/dpll/dpllsolver.hpp"
#include "solver/classifiers/classifier.hpp"
#include "solver/classifiers/tclassifier.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk {
namespace bv {
namespace lazy {

namespace {

// Bit-level clauses into the private engine, each clause and each variable
// recorded in the classifier's current group.
class DpllResSink : public ClauseSink {
 public:
  DpllResSink(DpllSolver* engine, itp::AtomClassifier* c) : dpll_(engine), classifier_(c) {}
  BvLit new_atom() override { return BvLit::of_var(dpll_->new_var()); }
  bool get_proxy(const Term_*, BvLit*) override { return false; }
  // Simplifies the clause before the engine sees it: false literals are left out, and a true
  // literal drops the whole clause. Variable 5 negated is passed on as 2 * 5 + 1 = 11. After an
  // empty clause nothing more is added, since the contradiction is already known and
  // get_interpolant reads it through consistent().
  void add_clause() override {
    if (consistent_) {
      bool satisfied = false;
      for (BvLit b : clause) {
        if (b == l_true) {
          satisfied = true;
          break;
        }
        if (b == l_false) continue;
        const int v = b.var();
        // Recorded here and not in new_atom, so that a variable takes its groups from the clauses
        // that use it. A leaf bit made before either side can thus end up in both groups.
        classifier_->add_atom(v, -1);
        lits_.push_back(2 * v + (b.negated() ? 1 : 0));
      }
      if (!satisfied) {
        if (lits_.empty()) {
          consistent_ = false;
        } else {
          const dpll::CRef c = dpll_->add_clause_inplace(lits_, false, true);
          if (c != dpll::CRef_Undef) classifier_->add_clause(c, -1);
        }
      }
    }
    // Emptied also after a satisfied clause: lits_ is appended to, and literals read before the
    // true one would otherwise leak into the next clause.
    clause.clear();
    lits_.clear();
  }
  bool consistent() const { return consistent_; }

 private:
  DpllSolver* dpll_;
  itp::AtomClassifier* classifier_;
  std::vector<dpll::Lit> lits_;
  bool consistent_ = true;
};

// Bit-level clauses into an engine without proofs or groups: the check of
// which conjuncts of an interpolant B needs.
class PlainBitSink : public ClauseSink {
 public:
  explicit PlainBitSink(DpllSolver* engine) : dpll_(engine) {}
  BvLit new_atom() override { return BvLit::of_var(dpll_->new_var()); }
  bool get_proxy(const Term_*, BvLit*) override { return false; }
  void add_clause() override {
    bool satisfied = false;
    for (BvLit b : clause) {
      if (b == l_true) {
        satisfied = true;
        break;
      }
      if (b != l_false) lits_.push_back(2 * b.var() + (b.negated() ? 1 : 0));
    }
    if (!satisfied && consistent_) {
      if (lits_.empty()) {
        consistent_ = false;
      } else {
        dpll_->add_clause_inplace(lits_);
      }
    }
    clause.clear();
    lits_.clear();
  }
  bool consistent() const { return consistent_; }

 private:
  DpllSolver* dpll_;
  std::vector<dpll::Lit> lits_;
  bool consistent_ = true;
};

// Bounds of the pruning of conjuncts: conflicts per check, and the number
// of conjuncts tried one by one after the first core.
constexpr std::uint64_t kPruneConflicts = 10000;
constexpr std::size_t kPruneSingly = 64;

// Terms at which the descent stops. An ITE, a read or a write is taken as a whole, so nothing
// below it is collected.
bool is_leaf_tag(SymbolTag::tag t) {
  return t == SymbolTag::UNKNOWN || t == SymbolTag::ITE || t == SymbolTag::ARRAY_READ ||
         t == SymbolTag::ARRAY_WRITE;
}

}  // namespace

BitInterpolator::BitInterpolator(TermManager* tm, AtomMap*, bool proof_simplification,
                                 Configuration::Theory::Bv* settings)
    : tm_(tm), proof_simplification_(proof_simplification), settings_(settings) {}

void BitInterpolator::log_lit(TheoryLit l, const char* side) {
  if (logger_ == nullptr) return;
  (*logger_)("BV") << loglevel(4) << "TLIT: " << outtlit(tm_, l) << side << endlog;
}

// Appends the atom's leaves from left to right, using an explicit stack. visit_marks_ is kept
// between calls, so a leaf shared by several literals is listed once; get_interpolant clears the
// marks before the first literal and after the last.
void BitInterpolator::collect_leaves(const Term_* atom, std::vector<const Term_*>& leaves) {
  work_.assign(1, atom);
  while (!work_.empty()) {
    const Term_* t = work_.back();
    work_.pop_back();
    const std::size_t slot = 2 * static_cast<std::size_t>(t->get_id());
    if (visit_marks_.size() <= slot + 1) visit_marks_.resize(slot + 2, false);
    if (visit_marks_[slot]) continue;
    visit_marks_[slot] = true;
    if (is_leaf_tag(tm_->get_tag(t->get_symbol()))) {
      leaves.push_back(t);
      continue;
    }
    for (std::size_t i = t->get_arity(); i > 0; --i) work_.push_back(t->get_child(i - 1));
  }
}

const Term_* BitInterpolator::get_interpolant(itp::TheoryAtomClassifier* classifier,
                                              BvProof* proof) {
  // The engine gets a pointer into this configuration, so it is declared first and outlives the
  // engine.
  Configuration config;
  config.proof_generation = true;
  config.interpolation = true;
  if (proof_simplification_) config.dpll.proof_simplification = true;
  auto engine = std::make_unique<DpllSolver>(&config.dpll, tm_);
  auto groups = std::make_unique<itp::AtomClassifier>();
  groups->set_dpll(engine.get());
  classifier_ = groups.get();
  // The call's objects go in reverse order of making, whatever leaves.
  struct Reset {
    itp::AtomClassifier*& member;
    ~Reset() { member = nullptr; }
  } reset{classifier_};

  std::vector<TheoryLit> a_lits, b_lits;
  std::vector<const Term_*> leaves;
  visit_marks_.clear();
  for (TheoryLit l : proof->lits()) {
    collect_leaves(l.atom(), leaves);
    const auto status = classifier->classify_atom(l.atom());
    // B is tested first, so a literal that fits both sides goes to B and adds nothing to the A
    // clauses, from which the interpolant takes its literals.
    if (itp::TheoryAtomClassifier::is_B_colorable(status)) {
      b_lits.push_back(l);
      log_lit(l, " B");
    } else if (itp::TheoryAtomClassifier::is_A_colorable(status)) {
      a_lits.push_back(l);
      log_lit(l, " A");
    } else {
      std::ostringstream msg;
      msg << "Bad classification for lit " << outtlit(tm_, l) << ": "
          << itp::TheoryAtomClassifier::to_str(status);
      throw Exception(msg.str(), true);
    }
  }
  visit_marks_.clear();

  DpllResSink sink(engine.get(), groups.get());
  WordClausifier clausifier(tm_, settings_);
  if (logger_ != nullptr) engine->set_logger(logger_, "BVITP", "");

  bit_map_.clear();
  BvLitList bits;
  // Leaves are blasted before either side, so that A and B find the same bit variables for them.
  // bit_map_ keeps the leaf and position of each variable, which make_global turns back into an
  // extract; a constant bit has no variable to record.
  for (const Term_* leaf : leaves) {
    clausifier.bit_blast(leaf, &sink);
    bits.clear();
    if (!clausifier.get_bits(leaf, bits)) continue;
    for (std::size_t i = 0; i < bits.size(); ++i) {
      if (!bits[i].is_const()) bit_map_[bits[i].var()] = {leaf, static_cast<int>(i)};
    }
  }

  const int gA = groups->new_group_index();
  const int gB = groups->new_group_index();
  groups->set_current_group(gA);
  // Asserts each literal as a unit clause on the output of its circuit. The circuit's own clauses
  // go through the same sink during bit_blast, and so into the same group.
  auto add_side = [&](const std::vector<TheoryLit>& lits) {
    for (TheoryLit l : lits) {
      BvLit b = clausifier.bit_blast(l.atom(), &sink);
      if (l.sign()) b = -b;
      sink.clause.assign(1, b);
      sink.add_clause();
    }
  };
  add_side(a_lits);
  const Term_* result = nullptr;
  // Blasting alone can yield an empty clause when constants fold. If A is refuted this way, false
  // is an interpolant: A implies it, and it contradicts B.
  if (!sink.consistent()) {
    result = tm_->false_term;
  } else {
    // Forgets the circuits made from the first A literal on, while the leaves blasted earlier keep
    // their variables. Without this step a gate variable of A could occur in B's clauses, and
    // make_global would find no leaf for it.
    if (!a_lits.empty()) clausifier.retract_upto(a_lits.front().atom());
    groups->set_current_group(gB);
    add_side(b_lits);
    // A was consistent so far, so the empty clause came from B; true is implied by A and already
    // inconsistent with such a B.
    if (!sink.consistent()) {
      result = tm_->true_term;
    } else {
      // The conflict was unsatisfiable in the solver; a model here means the
      // circuits disagree, which no interpolant can repair.
      if (engine->solve()) throw Interpolator::error("bit-level conflict is satisfiable");
      // The questions asked of the classifier during the proof walk are relative to this frontier,
      // so it is set first.
      groups->set_frontier(gA);
      proof::Proof* refutation = engine->get_unsat_proof();
      if (refutation == nullptr) throw Interpolator::error("no bit-level refutation");
      std::vector<const Term_*> conjuncts;
      bit_conjuncts(refutation, conjuncts);
      prune_conjuncts(b_lits, conjuncts);
      result = conjunction_of(conjuncts);
    }
  }
  return result;
}

bool BitInterpolator::on_B_side(int var) const { return classifier_->atom_is_of_B(var); }

const Term_* BitInterpolator::find_in_cache(proof::Proof* p) const {
  auto it = partial_.find(p);
  return it == partial_.end() ? nullptr : it->second;
}

// Gives the partial interpolant of an A clause: the disjunction of its literals over variables
// that B uses too. Bit 3 of x together with the negated bit 0 of y gives x[3:3] | ~y[0:0].
// Literals local to A are skipped, and if none remain the result is 0, the empty disjunction.
const Term_* BitInterpolator::make_global(dpll::proof::ClauseHyp* hyp) {
  const Term_* out = nullptr;
  const dpll::Clause& c = hyp->clause();
  for (std::size_t i = 0; i < c.size(); ++i) {
    const dpll::Lit l = c[i];
    const int v = dpll::var(l);
    if (!on_B_side(v)) continue;
    auto it = bit_map_.find(v);
    // A variable used by both sides has to be a leaf bit, since gates are built separately for
    // each side; any other could not be written over the query's terms.
    if (it == bit_map_.end()) {
      throw Exception("Unknown bit variable in hypothesis: " + std::to_string(v), true);
    }
    const auto idx = static_cast<unsigned long>(it->second.second);
    const Term_* bit = tm_->make_bv_extract(idx, idx, it->second.first);
    if (dpll::sign(l)) bit = tm_->make_bv_not(bit);
    out = out == nullptr ? bit : tm_->make_bv_or(out, bit);
  }
  return out == nullptr ? tm_->make_bv_number(0, 1) : out;
}

// Folds the proof bottom up, computing a shared node once. Take A clauses {a, x} and {-a} and B
// clause {-x}, with a local to A. The hypotheses give x, 0 and 1; resolving on a gives x | 0, and
// resolving on x gives (x | 0) & 1, which is x. A implies x, and x contradicts B.
void BitInterpolator::bit_conjuncts(proof::Proof* refutation,
                                    std::vector<const Term_*>& out) {
  refutation->keep();
  struct Hold {
    proof::Proof* p;
    ~Hold() { proof::release(p); }
  } hold{refutation};
  const Term_* one = tm_->make_bv_number(1, 1);
  partial_.clear();
  std::vector<proof::Proof*> stack{refutation};
  while (!stack.empty()) {
    proof::Proof* p = stack.back();
    if (find_in_cache(p) != nullptr) {
      stack.pop_back();
      continue;
    }
    if (auto* hyp = dynamic_cast<dpll::proof::ClauseHyp*>(p)) {
      stack.pop_back();
      if (classifier_->is_of_A(hyp->cref())) {
        partial_[p] = make_global(hyp);
      } else if (classifier_->is_of_B(hyp->cref())) {
        partial_[p] = one;
      } else {
        throw Interpolator::error("Hypothesis belongs neither to A nor to B");
      }
      continue;
    }
    auto* chain = dynamic_cast<dpll::proof::BooleanResolutionChain*>(p);
    if (chain == nullptr) throw Interpolator::error("Unknown proof step in resolution");
    // The chain stays on the stack until its start and its antecedents have terms, and is folded
    // when it is met again.
    bool pending = false;
    if (find_in_cache(chain->start()) == nullptr) {
      stack.push_back(chain->start());
      pending = true;
    }
    for (const auto& step : chain->steps()) {
      if (find_in_cache(step.second) == nullptr) {
        stack.push_back(step.second);
        pending = true;
      }
    }
    if (pending) continue;
    stack.pop_back();
    const Term_* cur = find_in_cache(chain->start());
    // The pivot's variable decides the operation and its sign does not matter: a conjunction if B
    // uses the variable, a disjunction if it is local to A.
    for (const auto& step : chain->steps()) {
      const int v = dpll::var(step.first);
      const Term_* other = find_in_cache(step.second);
      if (on_B_side(v)) {
        cur = tm_->make_bv_and(cur, other);
      } else if (classifier_->atom_is_of_A(v)) {
        cur = tm_->make_bv_or(cur, other);
      } else {
        throw Interpolator::error("Unclassified pivot variable");
      }
    }
    partial_[p] = cur;
  }
  const Term_* root = find_in_cache(refutation);
  partial_.clear();
  extract_toplevel_conjuncts(root, out);
}

const Term_* BitInterpolator::get_bit_interpolant(proof::Proof* refutation) {
  std::vector<const Term_*> conjuncts;
  bit_conjuncts(refutation, conjuncts);
  return conjunction_of(conjuncts);
}

// A negated bit reads as its equality with 0, so that a conjunct on one
// bit is an extract beside a constant.
const Term_* BitInterpolator::conjunction_of(const std::vector<const Term_*>& conjuncts) {
  const Term_* one = tm_->make_bv_number(1, 1);
  const Term_* zero = tm_->make_bv_number(0, 1);
  const Term_* out = tm_->true_term;
  for (const Term_* c : conjuncts) {
    const Term_* eq = tm_->get_tag(c->get_symbol()) == SymbolTag::BV_NOT
                          ? tm_->make_equal(c->get_child(0), zero)
                          : tm_->make_equal(c, one);
    out = tm_->make_and(out, eq);
  }
  return out;
}

// A implies every conjunct, so any subset is still implied by A; keeps a
// subset that is still inconsistent with the B literals. The first check
// gives a core of the conjuncts; the first kPruneSingly of it are then
// dropped one at a time where B stays refuted. A check that runs out of
// conflicts keeps what it was asked about.
void BitInterpolator::prune_conjuncts(const std::vector<TheoryLit>& b_lits,
                                      std::vector<const Term_*>& conjuncts) {
  if (conjuncts.size() < 2) return;
  Configuration config;
  DpllSolver engine(&config.dpll, tm_);
  PlainBitSink sink(&engine);
  WordClausifier clausifier(tm_, settings_);
  // The B literals become permanent clauses while the conjuncts are just assumed, so each check
  // can pick its own subset in the same engine.
  for (TheoryLit l : b_lits) {
    BvLit b = clausifier.bit_blast(l.atom(), &sink);
    if (l.sign()) b = -b;
    sink.clause.assign(1, b);
    sink.add_clause();
  }
  if (!sink.consistent()) {
    conjuncts.clear();
    return;
  }
  const Term_* one = tm_->make_bv_number(1, 1);
  std::vector<dpll::Lit> selector;
  std::vector<const Term_*> kept;
  for (const Term_* c : conjuncts) {
    const Term_* eq = tm_->make_equal(c, one);
    const BvLit b = clausifier.bit_blast(eq, &sink);
    // A conjunct that folds to true restricts nothing and gets no selector. For the others the
    // output literal of the circuit is itself the selector: assuming it asserts the conjunct.
    if (b == l_true) continue;
    if (b == l_false) {
      // A constant false conjunct refutes B alone.
      conjuncts.assign(1, c);
      return;
    }
    kept.push_back(c);
    selector.push_back(2 * b.var() + (b.negated() ? 1 : 0));
  }
  // Which assumptions the last refutation used, by variable.
  std::vector<bool> used;
  // An undecided check answers false, just as a model does, and leaves `used` as it was. The marks
  // go by variable, so the sign in which the conflict reports an assumption does not matter.
  auto refuted = [&](const std::vector<dpll::Lit>& assumptions) {
    if (!(engine.solve_limited(assumptions, kPruneConflicts, 0, 0) == l_False)) return false;
    used.assign(static_cast<std::size_t>(engine.num_vars()), false);
    for (dpll::Lit l : engine.get_conflict()) used[static_cast<std::size_t>(dpll::var(l))] = true;
    return true;
  };
  if (!refuted(selector)) return;
  std::vector<const Term_*> core;
  std::vector<dpll::Lit> core_sel;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (!used[static_cast<std::size_t>(dpll::var(selector[i]))]) continue;
    core.push_back(kept[i]);
    core_sel.push_back(selector[i]);
  }
  const std::size_t singly = std::min(core.size(), kPruneSingly);
  std::vector<dpll::Lit> trial;
  // The index moves on only past a conjunct that is needed, because after a drop the next one has
  // slid into its place. With core {p, q, r} and only q spare, p stays and i becomes 1, q is
  // erased, and r is tried at i = 1.
  for (std::size_t i = 0, tried = 0; i < core.size() && tried < singly; ++tried) {
    trial.clear();
    for (std::size_t j = 0; j < core.size(); ++j)
      if (j != i) trial.push_back(core_sel[j]);
    if (refuted(trial)) {
      core.erase(core.begin() + static_cast<std::ptrdiff_t>(i));
      core_sel.erase(core_sel.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  conjuncts = std::move(core);
}

// Splits a nested conjunction and appends its parts to `out`, then rewrites those parts through
// the graph, first from terms to edges and then back. Entries that were in `out` before the call
// are left alone.
void BitInterpolator::extract_toplevel_conjuncts(const Term_* t, std::vector<const Term_*>& out) {
  const std::size_t first = out.size();
  seen_.clear();
  work_.assign(1, t);
  while (!work_.empty()) {
    const Term_* u = work_.back();
    work_.pop_back();
    if (seen_.find(u) != seen_.end()) {
      out.push_back(u);
      continue;
    }
    seen_.insert(u);
    if (tm_->get_tag(u->get_symbol()) == SymbolTag::BV_AND) {
      for (std::size_t i = 0; i < u->get_arity(); ++i) work_.push_back(u->get_child(i));
    } else {
      out.push_back(u);
    }
  }

  // Each conjunct goes through one and-inverter graph, shared by the call,
  // and comes back with its gates hashed and its constants folded.
  AigManager aig;
  const Term_* one = tm_->make_bv_number(1, 1);
  const Term_* zero = tm_->make_bv_number(0, 1);
  hsh::HashMap<const Term_*, AigManager::Edge> to_aig;
  hsh::HashMap<int, const Term_*> input_term;
  hsh::HashMap<const Term_*, int> term_input;
  to_aig[one] = aig.aig_true();
  to_aig[zero] = aig.aig_false();
  auto n = [](AigManager::Edge e) { return AigManager::aig_not(e); };
  std::vector<std::pair<const Term_*, bool>> stack;
  for (std::size_t k = first; k < out.size(); ++k) {
    stack.assign(1, {out[k], false});
    while (!stack.empty()) {
      auto [u, expanded] = stack.back();
      stack.pop_back();
      if (to_aig.find(u) != to_aig.end()) continue;
      const SymbolTag::tag tag = tm_->get_tag(u->get_symbol());
      unsigned long w = 0;
      // An equality of one-bit terms is a gate too; a wider one stays an opaque input, because its
      // sides are not single bits.
      const bool bit_eq = tag == SymbolTag::EQ &&
                          tm_->is_bv_type(u->get_child(0)->get_symbol()->get_output_type(), &w) &&
                          w == 1;
      const bool gate = tag == SymbolTag::BV_NOT || tag == SymbolTag::BV_AND ||
                        tag == SymbolTag::BV_OR || bit_eq;
      if (!gate) {
        auto it = term_input.find(u);
        int index = 0;
        if (it == term_input.end()) {
          // Input numbers start at 1 because read_back takes a non-gate node whose first field is
          // 0 for the constant.
          index = static_cast<int>(term_input.size()) + 1;
          term_input[u] = index;
          input_term[index] = u;
        } else {
          index = it->second;
        }
        to_aig[u] = aig.aig_var(index);
        continue;
      }
      if (!expanded) {
        stack.push_back({u, true});
        for (std::size_t i = 0; i < u->get_arity(); ++i) stack.push_back({u->get_child(i), false});
        continue;
      }
      const AigManager::Edge x = to_aig[u->get_child(0)];
      if (tag == SymbolTag::BV_NOT) {
        to_aig[u] = n(x);
        continue;
      }
      const AigManager::Edge y = to_aig[u->get_child(1)];
      if (tag == SymbolTag::BV_AND) {
        to_aig[u] = aig.aig_and(x, y);
      } else if (tag == SymbolTag::BV_OR) {
        to_aig[u] = n(aig.aig_and(n(x), n(y)));
      } else {
        // Equality as (x & y) | (~x & ~y), with the disjunction written by De Morgan. For x = 1
        // and y = 0 both conjunctions are 0, their negations give 1, and the outer negation makes
        // the result 0.
        to_aig[u] = n(aig.aig_and(n(aig.aig_and(x, y)), n(aig.aig_and(n(x), n(y)))));
      }
    }
  }

  // Back to one-bit terms, by node.
  hsh::HashMap<const Aig_*, const Term_*> node_term;
  // Turns an edge back into a term. node_term is keyed by node without polarity and shared by the
  // conjuncts, while edge_term applies the negation at each use.
  auto read_back = [&](AigManager::Edge root) -> const Term_* {
    if (root == aig.aig_true()) return one;
    if (root == aig.aig_false()) return zero;
    std::vector<std::pair<const Aig_*, bool>> todo{{AigManager::node(root), false}};
    auto edge_term = [&](AigManager::Edge e) -> const Term_* {
      if (e == aig.aig_true()) return one;
      if (e == aig.aig_false()) return zero;
      const Term_* t = node_term[AigManager::node(e)];
      if (!AigManager::is_negated(e)) return t;
      // A negated conjunction of two negations reads as the disjunction.
      if (tm_->get_tag(t->get_symbol()) == SymbolTag::BV_AND) {
        const Term_* l = t->get_child(0);
        const Term_* r = t->get_child(1);
        if (tm_->get_tag(l->get_symbol()) == SymbolTag::BV_NOT &&
            tm_->get_tag(r->get_symbol()) == SymbolTag::BV_NOT) {
          // This undoes the encoding of disjunctions made on the way in: ~(~p & ~q) reads p | q.
          return tm_->make_bv_or(l->get_child(0), r->get_child(0));
        }
      }
      return tm_->make_bv_not(t);
    };
    while (!todo.empty()) {
      auto [node, expanded] = todo.back();
      todo.pop_back();
      if (node_term.find(node) != node_term.end()) continue;
      if (!AigManager::is_gate(node)) {
        if (node->first == 0) {
          node_term[node] = AigManager::edge_of(node) == aig.aig_true() ? one : zero;
        } else {
          node_term[node] = input_term[static_cast<int>(node->first)];
        }
        continue;
      }
      if (!expanded) {
        todo.push_back({node, true});
        todo.push_back({AigManager::node(node->first), false});
        todo.push_back({AigManager::node(node->second), false});
        continue;
      }
      node_term[node] = tm_->make_bv_and(edge_term(node->first), edge_term(node->second));
    }
    return edge_term(root);
  };
  // Parts are replaced in place, so one that folded to a constant remains in the list as 1 or 0.
  for (std::size_t k = first; k < out.size(); ++k) out[k] = read_back(to_aig[out[k]]);
}

}  // namespace lazy
}  // namespace bv
}  // namespace zelk
