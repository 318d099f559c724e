// The EUF theory solver: models, model queries and statistics.
//
// The model of the equality theory is its congruence classes. Each class gets
// a value term, one of its members: a term shared with another theory when
// the class has one (the theory manager asks with those), else a constant,
// else a term-ite, else the representative. Turning classes into values of
// their sorts is left to the model computer.

#include "solver/euf/euf_solver_interface.hpp"

#include <string>

#include "solver/base/logger.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/term_printing.hpp"

namespace zelk {

void EufSolverInterface::build_model() {}
void EufSolverInterface::build_abstract_model() {}

void EufSolverInterface::build_model(const hsh::HashSet<const Term_*>& preferred) {
  model_values.clear();
  model_classes.clear();
  std::vector<const Term_*>& reps = scratch_terms;
  engine.get_all_representatives(reps);
  const bool trace = logging(2);
  if (trace) log(2) << "build_model - CONGRUENCE CLASSES:" << endlog;
  auto is_preferred = [&](const Term_* t) { return preferred.find(t) != preferred.end(); };
  // Keeps v when it is a constant, else takes a constant, else a term-ite.
  auto better = [&](const Term_* v, const Term_* m) {
    if (v->get_arity() == 0) return v;
    if (m->get_arity() == 0) return m;
    if (term_manager->is_term_ite(m->get_symbol(), nullptr) &&
        !term_manager->is_term_ite(v->get_symbol(), nullptr)) {
      return m;
    }
    return v;
  };
  for (const Term_* r : reps) {
    ClassMembers& members = model_classes[r];
    engine.get_congruence_class(r, members);
    const Term_* v = r;
    bool locked = is_preferred(r);
    for (const Term_* m : members) {
      if (!locked) {
        if (is_preferred(m)) {
          v = m;
          locked = true;
        } else {
          v = better(v, m);
        }
      } else {
        if (v->get_arity() == 0) break;
        if (is_preferred(m)) v = better(v, m);
      }
    }
    for (const Term_* m : members) model_values[m] = ModelEntry{v, &members};
    if (trace) {
      Logger& l = log(2) << "---" << outterm(term_manager, r) << "---"
                         << "\n";
      for (const Term_* m : members) l << "EUF - " << outterm(term_manager, m) << " ";
      l << "EUF - "
        << "\n"
        << "-------------------------" << endlog;
    }
  }
}

const Term_* EufSolverInterface::get_model_value(const Term_* t) {
  auto it = model_values.find(t);
  return it == model_values.end() ? nullptr : it->second.value;
}

const EufSolverInterface::ClassMembers* EufSolverInterface::get_model_congruence_class(
    const Term_* t) const {
  auto it = model_values.find(t);
  return it == model_values.end() ? nullptr : it->second.members;
}

lbool EufSolverInterface::equal_in_model(const Term_* a, const Term_* b) {
  const Term_* ra = engine.get_representative(a);
  const Term_* rb = engine.get_representative(b);
  if (ra == nullptr || rb == nullptr) return l_Undef;
  return ra == rb ? l_True : l_False;
}

const Term_* EufSolverInterface::get_representative(const Term_* t) const {
  const Term_* r = engine.get_representative(t);
  return r == nullptr ? t : r;
}

euf::Solver::congruence_class_iterator EufSolverInterface::congruence_class_begin(
    const Term_* t) const {
  return engine.congruence_class_begin(t);
}

euf::Solver::congruence_class_iterator EufSolverInterface::congruence_class_end(
    const Term_* t) const {
  return engine.congruence_class_end(t);
}

TheorySolver::Stats EufSolverInterface::get_stats() const {
  const euf::Solver::stats& s = engine.get_stats();
  Stats out;
  // clang-format off
  const std::pair<const char*, std::uint64_t> rows[] = {
      {"egraph nodes created", s.nodes_created},
      {"egraph nodes deleted", s.nodes_deleted},
      {"num asserted equalities", s.eqs_asserted},
      {"num asserted inequalities", s.neqs_asserted},
      {"num merges", s.merges},
      {"num merges undone", s.merges_undone},
      {"num atoms retold", s.atoms_retold},
      {"dynamic ackermann lemmas generated", dyn_ack_generated},
      {"dynamic ackermann lemmas deleted", dyn_ack_deleted},
  };
  // clang-format on
  const std::size_t n = config->dyn_ack != 0 ? 9 : 7;
  for (std::size_t i = 0; i < n; ++i)
    out.emplace_back(rows[i].first, std::to_string(rows[i].second));
  return out;
}

}  // namespace zelk
