// The C functions over the assertion stack and the decisions.
#include <sstream>

#include "solver/api/capi_internal.hpp"
#include "solver/api/opt_environment.hpp"

using namespace zelk;
using namespace zelk::capi;

namespace {

// A check's answer as a decision; an unknown answer that has a reason
// leaves it as the last error message.
zelk_result capi_decision(EnvRecord& record, int answer) {
  // Answers other than 1 and 0, such as -1, count as unknown.
  if (answer == 1) return ZELK_SAT;
  if (answer == 0) return ZELK_UNSAT;
  const std::string& reason = record.environment->get_unknown_reason();
  // Stored only when there is a reason, so an unknown answer without one does not put an empty
  // text in place of the message.
  if (!reason.empty()) store_error(&record, reason.c_str());
  return ZELK_UNKNOWN;
}

}  // namespace

extern "C" {

int zelk_assert_formula(zelk_env env, zelk_term f) {
  return with_env_alone(env, -1, "zelk_assert_formula", [&](EnvRecord& record) {
    record.environment->assert_formula(term_of(f));
    return 0;
  });
}

int zelk_push_backtrack_point(zelk_env env) {
  return with_env_alone(env, -1, "zelk_push_backtrack_point", [](EnvRecord& record) {
    // The objectives follow the assertions' backtrack points.
    if (auto* o = dynamic_cast<opt::OptEnvironment*>(record.environment)) {
      o->push_obj_backtrack_point();
    }
    // Runs for both kinds of environment. For an optimising one it completes the pair begun above,
    // so that one pop can later undo a point on both stacks.
    record.environment->push_backtrack_point();
    return 0;
  });
}

int zelk_pop_backtrack_point(zelk_env env) {
  return with_env_alone(env, -1, "zelk_pop_backtrack_point", [](EnvRecord& record) {
    if (auto* o = dynamic_cast<opt::OptEnvironment*>(record.environment)) {
      // Refused before the listeners hear of it: the soft-formula manager
      // would leave its private point (and the check's model) for a pop
      // that then fails.
      if (o->num_caller_backtrack_points() == 0) throw error("no backtrack points to pop");
      // Pops the objectives' point first, then the assertions' point below, in the same order as
      // the push, so the two stacks keep equal depth for the caller.
      o->pop_obj_backtrack_point();
    }
    record.environment->pop_backtrack_point();
    return 0;
  });
}

size_t zelk_num_backtrack_points(zelk_env env) {
  return with_env(env, size_t{0}, [](EnvRecord& record) {
    // Counts the caller's points rather than asking the environment for its own number, since the
    // soft-formula manager can hold a private point that the caller never pushed.
    return opt::num_caller_backtrack_points(record.environment);
  });
}

int zelk_reset_env(zelk_env env) {
  return with_env_alone(env, -1, "zelk_reset_env", [](EnvRecord& record) {
    record.environment->reset_assertions();
    return 0;
  });
}

zelk_term* zelk_get_asserted_formulas(zelk_env env, size_t* out_n) {
  return with_env(env, static_cast<zelk_term*>(nullptr), [&](EnvRecord& record) {
    count_out(out_n);
    std::vector<const Term_*> formulas;
    // Collects the formulas through the opt helper, which works from the caller's view of the
    // stack, as the count of backtrack points does.
    opt::get_caller_asserted_formulas(record.environment, formulas);
    return term_array(formulas, out_n);
  });
}

zelk_result zelk_solve(zelk_env env) {
  return deciding(env, ZELK_UNKNOWN, "zelk_solve", [](EnvRecord& record) {
    // The raw answer passes through settle_ties_away before it is translated; the null pointer
    // says that no assumptions were in force.
    return capi_decision(record, record.environment->settle_ties_away(
                                     record.environment->check(), nullptr));
  });
}

zelk_result zelk_solve_with_assumptions(zelk_env env, zelk_term* assumptions, size_t n) {
  return deciding(env, ZELK_UNKNOWN, "zelk_solve_with_assumptions", [&](EnvRecord& record) {
    const TermManager& tm = record.tm();
    std::vector<TheoryLit> lits;
    lits.reserve(n);
    for (const Term_* t : terms_of(assumptions, n)) {
      // Splits an assumption into atom and sign by peeling one negation: (not a) becomes the pair
      // (a, true) and a becomes (a, false). A double negation loses only its outer not, so its
      // atom is (not a).
      if (t->get_symbol() == tm.not_symbol) {
        lits.emplace_back(t->get_child(0), true);
      } else {
        lits.emplace_back(t, false);
      }
    }
    // Comes after the conversion, so an exception while reading the assumptions leaves the walks
    // as they were, and before the check.
    opt::set_pareto_walks_aside(record.environment);
    // The same literals go to the check and to settle_ties_away, so the second step works under
    // the assumptions the first one answered for.
    return capi_decision(record, record.environment->settle_ties_away(
                                     record.environment->check_with_assumptions(lits), &lits));
  });
}

zelk_term* zelk_get_unsat_assumptions(zelk_env env, size_t* out_n) {
  return with_env(env, static_cast<zelk_term*>(nullptr), [&](EnvRecord& record) {
    count_out(out_n);
    const Environment& e = *record.environment;
    // Must precede the iteration, which relies on the certificate having been kept.
    e.check_certificates_kept(Environment::kAssumptionsCertificate);
    std::vector<const Term_*> terms;
    for (auto it = e.unsat_assumptions_begin(); it != e.unsat_assumptions_end(); ++it) {
      const TheoryLit& l = *it;
      // Reverses the split made in zelk_solve_with_assumptions: (a, true) comes back as (not a),
      // and (a, false) as a.
      terms.push_back(l.sign() ? record.tm().make_not(l.atom()) : l.atom());
    }
    return term_array(terms, out_n);
  });
}

int zelk_add_preferred_for_branching(zelk_env env, zelk_term atom, int value) {
  return with_env_alone(env, -1, "zelk_add_preferred_for_branching", [&](EnvRecord& record) {
    // 1 prefers true and 0 prefers false; other values, such as -1 or 2, are passed on as l_Undef
    // and not refused.
    lbool v = value == 1 ? l_True : value == 0 ? l_False : l_Undef;
    record.environment->add_preferred_for_branching(term_of(atom), v);
    return 0;
  });
}

int zelk_clear_preferred_for_branching(zelk_env env) {
  return with_env_alone(env, -1, "zelk_clear_preferred_for_branching", [](EnvRecord& record) {
    record.environment->clear_preferred_for_branching();
    return 0;
  });
}

char* zelk_get_search_stats(zelk_env env) {
  return with_env(env, static_cast<char*>(nullptr), [](EnvRecord& record) {
    std::ostringstream out;
    record.environment->print_stats(out, "");
    // The stream's string dies with this call, so the caller gets a copy of the text.
    return copy_text(out.str());
  });
}

}  // extern "C"
