#include "solver/euf/euf_proof.hpp"

#include <algorithm>

#include "solver/euf/euf_solver.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk::euf {

EqTrans::~EqTrans() {
  for (EqProof* p : steps_) proof::release(p);
}

EqCongr::~EqCongr() {
  for (EqProof* p : args_) proof::release(p);
}

EqNeq::~EqNeq() { proof::release(proof_); }

const Term_* EqNeq::get_left() const { return other_ != nullptr ? atom_ : atom_->get_child(0); }

const Term_* EqNeq::get_right() const { return other_ != nullptr ? other_ : atom_->get_child(1); }

EqNumericNeq::~EqNumericNeq() { proof::release(proof_); }

EqNumericRel::~EqNumericRel() {
  proof::release(left_proof_);
  proof::release(right_proof_);
}

EqConflict::EqConflict(Solver* engine, const std::vector<const Term_*>& literals)
    : engine_(engine), literals_(literals) {
  std::swap(literals_.front(), literals_.back());
}

EqConflict::EqConflict(Solver* engine, const Term_* atom, const std::vector<const Term_*>& reasons)
    : engine_(engine), literals_(reasons) {
  literals_.push_back(engine->get_manager()->make_not(atom));
}

EqProof* EqConflict::compute() { return engine_->get_real_proof(this); }

}  // namespace zelk::euf
