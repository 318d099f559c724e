// The list of theories a sequence draws from. Its order is part of every
// seed's meaning: a theory is appended, never inserted.
#include "seq_check.hpp"

namespace seqc {

std::vector<Theory> make_theories() {
  std::vector<Theory> ts;
  const std::vector<Decl> bools = consts("b", 3, "Bool");
  add_uf_theories(ts, bools);
  add_arithmetic_theories(ts, bools);
  add_lira_theories(ts, bools);
  add_array_theories(ts, bools);
  add_bv_theories(ts, bools);
  add_array_bv_theories(ts, bools);
  add_fp_theories(ts, bools);
  add_nra_theories(ts, bools);
  add_finite_sort_theories(ts, bools);
  add_bool_argument_theories(ts);
  add_zero_and_ray_theories(ts, bools);
  add_mixed_objective_theories(ts, bools);
  return ts;
}

// ---- Findings: cut down and saved. -----------------------------------------

const Theory* theory_named(const std::vector<Theory>& ts, const std::string& name) {
  for (const Theory& t : ts)
    if (t.name == name) return &t;
  return nullptr;
}

}  // namespace seqc
