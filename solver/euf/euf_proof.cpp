/*
 * Releases proof trees without recursing down chains and argument lists, and sets up the conflict
 * steps. The destructors of transitivity and congruence steps hand their children to release_all,
 * which empties each dying step into one work list through take_children before letting it go.
 * Steps with one or two fixed children release them directly. Conflict steps hold only literals
 * until compute asks the engine for a proof.
 */
#include "solver/euf/euf_proof.hpp"

#include <algorithm>

#include "solver/euf/euf_solver.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk::euf {

void EqProof::release_all(std::vector<EqProof*>& owned) {
  std::vector<EqProof*> work;
  work.swap(owned);
  while (!work.empty()) {
    EqProof* p = work.back();
    work.pop_back();
    if (p == nullptr) continue;
    // Only a step about to die gives up its children. With a count of 2 the release below just
    // leaves 1, and the other holder still needs them.
    if (p->refcount() == 1) {
      try {
        p->take_children(work);
      } catch (...) {
        // No room to take them over: the step releases its own children.
      }
    }
    p->release();
  }
}

// Each taker first makes room, so an allocation failure moves nothing.
void EqTrans::take_children(std::vector<EqProof*>& out) {
  out.reserve(out.size() + steps_.size());
  out.insert(out.end(), steps_.begin(), steps_.end());
  steps_.clear();
}

void EqCongr::take_children(std::vector<EqProof*>& out) {
  out.reserve(out.size() + args_.size());
  out.insert(out.end(), args_.begin(), args_.end());
  args_.clear();
}

void EqNeq::take_children(std::vector<EqProof*>& out) {
  out.push_back(proof_);
  proof_ = nullptr;
}

void EqNumericNeq::take_children(std::vector<EqProof*>& out) {
  out.push_back(proof_);
  proof_ = nullptr;
}

void EqNumericRel::take_children(std::vector<EqProof*>& out) {
  out.reserve(out.size() + 2);
  out.push_back(left_proof_);
  out.push_back(right_proof_);
  left_proof_ = nullptr;
  right_proof_ = nullptr;
}

EqTrans::~EqTrans() { release_all(steps_); }

EqCongr::~EqCongr() { release_all(args_); }

// A single child: its own destructor takes care of what lies below.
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
  // Literals a, b, c become c, b, a; a single literal stays where it is.
  if (!literals_.empty()) std::swap(literals_.front(), literals_.back());
}

EqConflict::EqConflict(Solver* engine, const Term_* atom, const std::vector<const Term_*>& reasons)
    : engine_(engine), literals_(reasons) {
  literals_.push_back(engine->get_manager()->make_not(atom));
}

EqProof* EqConflict::compute() { return engine_->get_real_proof(this); }

}  // namespace zelk::euf
