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

#include "solver/euf/euf_solver_interface.hpp"

#include "solver/terms/term_manager.hpp"

namespace zelk {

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

bool EufSolverInterface::has_lemmas() { return !dyn_ack_queue.empty() || !prepared_lemma.empty(); }

TheorySolver::LemmaDesc EufSolverInterface::get_lemma(std::vector<TheoryLit>& out) {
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
  LemmaDesc d;
  d.handle = reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
  d.flags = 2;
  return d;
}

proof::Proof* EufSolverInterface::get_lemma_proof(void* handle) {
  const auto id = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
  const TermPair& pair = dyn_ack_lemmas.find(id)->second;
  return new euf::EqDynAck(pair.first, pair.second);
}

void EufSolverInterface::retract_lemma(void* handle) {
  const auto id = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
  auto it = dyn_ack_lemmas.find(id);
  dyn_ack_info.erase(it->second);
  dyn_ack_lemmas.erase(it);
  --active_dyn_ack;
  ++dyn_ack_deleted;
}

}  // namespace zelk
