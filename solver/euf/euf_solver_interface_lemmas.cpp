// The EUF theory solver: dynamic Ackermann expansion.
//
// The engine records the congruence pairs each explanation used (lower term
// id first). After a conflict of an approximate check the pairs of the last
// explanation are counted; a pair of uninterpreted applications (or of an
// operator whose tag was added) whose count reaches the threshold is queued,
// and each get_lemma turns the oldest queued pair into the clause
//   a1 != b1 or ... or an != bn or f(a..) = f(b..)
// (for a predicate, the two clauses of not p(a..) or p(b..) and back). A
// record per pair says whether its lemma is alive; the number alive at once
// is bounded, and retracting a lemma forgets its pair's count.
//
// Transitivity lemmas work the same way on the chains of explanations. A
// chain t0 = t1 = ... = tk proves t0 = tk in one piece, so the SAT engine
// sees only its atoms and, on a family of alternative chains (equality
// diamonds), meets each combination of alternatives in a conflict of its
// own. Chains are counted by their two ends; once chains between the same
// ends recur, each step j of each of them becomes the clause
//   t0 != t(j-1) or t(j-1) != tj or t0 = tj
// over the new atoms t0 = tj, through which one learnt clause covers every
// chain that reaches tj. Only terms of uninterpreted sorts qualify, and only
// without proofs, which have no step for such a clause. At the limit of
// lemmas alive the engine stops recording chains until one is retracted.

#include "solver/euf/euf_solver_interface.hpp"

#include "solver/terms/term_manager.hpp"

namespace zelk {

namespace {

// A chain's steps become lemmas once chains between its two ends have taken
// part in this many explanations: each lemma adds an atom that every later
// merge of its sides has to tell, which pays only for chains the search
// keeps coming back to.
constexpr std::uint32_t chain_threshold = 8;
// Chain lemmas alive or queued at the same time.
constexpr std::uint64_t chain_limit = 4000;

}  // namespace

void EufSolverInterface::add_dyn_ack_tag(SymbolTag::tag tag) {
  dyn_ack_tags.insert(static_cast<int>(tag));
}

void EufSolverInterface::enqueue_dyn_ack_lemmas() {
  const std::uint32_t limit = dyn_ack_limit();
  if (limit != 0 && active_dyn_ack >= limit) return;
  const std::vector<TermPair>& pairs = engine.dyn_ack_pairs;
  std::size_t n = config->dyn_ack == 1 ? (engine.dyn_ack_flag ? 1 : 0) : pairs.size();
  if (n > pairs.size()) n = pairs.size();
  const std::uint32_t threshold = dyn_ack_threshold();
  for (std::size_t i = 0; i < n; ++i) {
    const TermPair& pair = pairs[i];
    DynAckInfo& info = dyn_ack_record(pair);
    if (info.active) continue;
    if (++info.use_count != threshold) continue;
    const Symbol* s = pair.first->get_symbol();
    const bool qualifies =
        term_manager->is_uninterpreted_function(s) ||
        (!dyn_ack_tags.empty() &&
         dyn_ack_tags.find(static_cast<int>(term_manager->get_tag(s))) != dyn_ack_tags.end());
    if (qualifies && !differs_in_boolean_argument(pair)) dyn_ack_queue.push_back(pair);
  }
}

// The term manager builds no equality of two Boolean terms, so the lemma of
// a pair whose Boolean arguments differ cannot be stated.
bool EufSolverInterface::differs_in_boolean_argument(const TermPair& pair) const {
  const Term_* s = pair.first;
  const Term_* t = pair.second;
  for (std::size_t i = 0; i < s->get_arity(); ++i) {
    if (s->get_child(i) != t->get_child(i) &&
        TermManager::sort_of(s->get_child(i)) == term_manager->bool_type) {
      return true;
    }
  }
  return false;
}

std::uint64_t EufSolverInterface::make_dyn_ack_lemma(const TermPair& pair,
                                                     std::vector<TheoryLit>& out) {
  const Term_* s = pair.first;
  const Term_* t = pair.second;
  const std::uint64_t id = new_dyn_ack_id();
  DynAckInfo& info = dyn_ack_record(pair);
  info.active = true;
  dyn_ack_lemmas[id] = pair;
  // A position whose two arguments are one term contributes nothing.
  for (std::size_t i = 0; i < s->get_arity(); ++i) {
    if (s->get_child(i) == t->get_child(i)) continue;
    const Term_* e = term_manager->make_equal(s->get_child(i), t->get_child(i));
    if (e != term_manager->true_term) out.push_back(TheoryLit(e, true));
  }
  if (TermManager::sort_of(s) == term_manager->bool_type) {
    prepared_lemma = out;
    prepared_lemma_id = new_dyn_ack_id();
    out.push_back(TheoryLit(s, true));
    out.push_back(TheoryLit(t));
    prepared_lemma.push_back(TheoryLit(t, true));
    prepared_lemma.push_back(TheoryLit(s));
    DynAckInfo& back = dyn_ack_record(TermPair{t, s});
    back.active = true;
    back.use_count = info.use_count;
    dyn_ack_lemmas[prepared_lemma_id] = TermPair{t, s};
  } else {
    out.push_back(TheoryLit(term_manager->make_equal(s, t)));
  }
  return id;
}

bool EufSolverInterface::chains_sort(const Term_* t) const {
  const Type* s = TermManager::sort_of(t);
  return s->is_simple() && s != term_manager->bool_type && s != term_manager->int_type &&
         s != term_manager->real_type && !term_manager->is_finite_domain_type(s, nullptr);
}

const Term_* EufSolverInterface::chain_equality(const Term_* a, const Term_* b) {
  const Term_* e = term_manager->make_equal(a, b);
  if (!term_manager->is_equality(e->get_symbol(), nullptr)) return nullptr;
  const Term_* l = e->get_child(0);
  const Term_* r = e->get_child(1);
  return (l == a && r == b) || (l == b && r == a) ? e : nullptr;
}

bool EufSolverInterface::learn_chain(const std::vector<const Term_*>& chain) {
  for (std::size_t j = 2; j < chain.size(); ++j) {
    if (active_chain_lemmas + chain_queue.size() >= chain_limit) return false;
    const ChainStep step{chain[0], chain[j - 1], chain[j]};
    if (chain_steps.find(step) != chain_steps.end()) continue;
    const ChainLemma lemma{step,
                           {chain_equality(step.anchor, step.mid),
                            chain_equality(step.mid, step.last),
                            chain_equality(step.anchor, step.last)},
                           chain.back()};
    if (lemma.eqs[0] == nullptr || lemma.eqs[1] == nullptr || lemma.eqs[2] == nullptr) continue;
    chain_steps.insert(step);
    chain_queue.push_back(lemma);
  }
  return true;
}

void EufSolverInterface::follow_chains() {
  chains_recorded = chains_enabled && active_chain_lemmas + chain_queue.size() < chain_limit;
}

void EufSolverInterface::enqueue_chain_lemmas() {
  for (const TermPair& ends : engine.chains) {
    if (!chains_sort(ends.first)) continue;
    // One count per chain, so that long chains cost little until they
    // recur. Implication reasons are explained in an earlier state, so the
    // path is read in the present one, which joins the two ends as well.
    std::uint32_t& seen = chain_ends[ends];
    if (seen < chain_threshold) ++seen;
    if (seen < chain_threshold ||
        !engine.asserted_path(ends.first, ends.second, chain_path)) {
      continue;
    }
    if (!learn_chain(chain_path)) {
      follow_chains();
      return;
    }
  }
}

bool EufSolverInterface::has_lemmas() {
  return !dyn_ack_queue.empty() || !prepared_lemma.empty() || !chain_queue.empty();
}

TheorySolver::LemmaDesc EufSolverInterface::get_lemma(std::vector<TheoryLit>& out) {
  LemmaDesc d;
  d.flags = 2;
  if (prepared_lemma.empty() && dyn_ack_queue.empty()) {
    const ChainLemma& lemma = chain_queue.front();
    out.push_back(TheoryLit(lemma.eqs[0], true));
    out.push_back(TheoryLit(lemma.eqs[1], true));
    out.push_back(TheoryLit(lemma.eqs[2]));
    const std::uint64_t id = next_chain_lemma_id++;
    chain_lemmas[id] = lemma;
    chain_queue.pop_front();
    ++active_chain_lemmas;
    d.handle = reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
    return d;
  }
  std::uint64_t id;
  if (!prepared_lemma.empty()) {
    out.swap(prepared_lemma);
    prepared_lemma.clear();
    id = prepared_lemma_id;
    prepared_lemma_id = 0;
  } else {
    id = make_dyn_ack_lemma(dyn_ack_queue.front(), out);
    dyn_ack_queue.pop_front();
  }
  ++dyn_ack_generated;
  ++active_dyn_ack;
  if (active_dyn_ack >= dyn_ack_limit()) dyn_ack_queue.clear();
  d.handle = reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
  return d;
}

proof::Proof* EufSolverInterface::get_lemma_proof(void* handle) {
  const auto id = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
  // Chain lemmas are made only without proofs.
  if (is_chain_lemma_id(id)) return nullptr;
  const TermPair& pair = dyn_ack_lemmas.find(id)->second;
  return new euf::EqDynAck(pair.first, pair.second);
}

void EufSolverInterface::retract_lemma(void* handle) {
  const auto id = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
  if (is_chain_lemma_id(id)) {
    // Forgotten, the step is learnt again once its chain recurs as often
    // as the first time.
    auto chain = chain_lemmas.find(id);
    chain_steps.erase(chain->second.step);
    chain_ends.erase(TermPair{chain->second.step.anchor, chain->second.end});
    chain_lemmas.erase(chain);
    --active_chain_lemmas;
    follow_chains();
    return;
  }
  auto it = dyn_ack_lemmas.find(id);
  dyn_ack_info.erase(it->second);
  dyn_ack_lemmas.erase(it);
  --active_dyn_ack;
  ++dyn_ack_deleted;
}

}  // namespace zelk
