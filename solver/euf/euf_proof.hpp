#pragma once
// Proof steps of the congruence closure.
//
// With proofs on, the engine justifies each conflict and each implied atom by
// a tree of these steps. Every step but the two conflict steps proves the
// equality get_left() = get_right(): a hypothesis is an asserted atom itself,
// a transitivity step chains the equalities of its steps (each may be stated
// in either orientation), a congruence step equates two applications of one
// symbol from the equalities of their arguments. The disequality and numeric
// steps close a conflict (or justify an implied atom) from the equality they
// hold.
//
// Steps are reference counted (proof::Proof): a new step carries one
// reference for its creator; a composite step takes over one reference per
// child and releases them in its destructor; the engine's hypothesis cache
// holds one reference per cached step and hands out a new one per use. Terms
// are never owned by steps.

#include <vector>

#include "solver/proofs/proof.hpp"

namespace zelk {

class Term_;

namespace euf {

class Solver;

class EqProof : public proof::Proof {
 public:
  virtual const Term_* get_left() const { return nullptr; }
  virtual const Term_* get_right() const { return nullptr; }

  // Moves the references this step holds to `out`, leaving it without
  // children. Composite steps release their children through it, so that
  // freeing a proof as deep as a deep term does not recurse as deep.
  virtual void take_children(std::vector<EqProof*>& out) { (void)out; }

 protected:
  // Releases the given references and, through take_children, those of
  // every step that goes with them.
  static void release_all(std::vector<EqProof*>& owned);
};

// The asserted atom. For an equality the sides are its two arguments, for
// any other atom the atom and the true term.
class EqHyp : public EqProof {
 public:
  EqHyp(const Term_* left, const Term_* right, const Term_* atom)
      : left_(left), right_(right), atom_(atom) {}
  const Term_* get_left() const override { return left_; }
  const Term_* get_right() const override { return right_; }
  const Term_* get_atom() const { return atom_; }

 private:
  const Term_* left_;
  const Term_* right_;
  const Term_* atom_;
};

class EqTrans : public EqProof {
 public:
  EqTrans(const Term_* left, const Term_* right) : left_(left), right_(right) {}
  ~EqTrans() override;
  const Term_* get_left() const override { return left_; }
  const Term_* get_right() const override { return right_; }
  // The chain from left to right, first step first.
  const std::vector<EqProof*>& get_steps() const { return steps_; }
  // Takes over one reference to `p`.
  void add_step(EqProof* p) { steps_.push_back(p); }
  void take_children(std::vector<EqProof*>& out) override;

 private:
  const Term_* left_;
  const Term_* right_;
  std::vector<EqProof*> steps_;
};

class EqCongr : public EqProof {
 public:
  EqCongr(const Term_* left, const Term_* right) : left_(left), right_(right) {}
  ~EqCongr() override;
  const Term_* get_left() const override { return left_; }
  const Term_* get_right() const override { return right_; }
  // Entry i proves the equality of the i-th arguments; null where the two
  // arguments are the same term.
  const std::vector<EqProof*>& get_args() const { return args_; }
  // Takes over one reference to `p` (which may be null).
  void add_arg(EqProof* p) { args_.push_back(p); }
  void take_children(std::vector<EqProof*>& out) override;

 private:
  const Term_* left_;
  const Term_* right_;
  std::vector<EqProof*> args_;
};

// The two sides of `atom` (or `atom` and `other`) are equal by the proof.
class EqNeq : public EqProof {
 public:
  // Takes over one reference to `proof`.
  EqNeq(const Term_* atom, EqProof* proof, const Term_* other)
      : atom_(atom), proof_(proof), other_(other) {}
  ~EqNeq() override;
  const Term_* get_left() const override;
  const Term_* get_right() const override;
  const Term_* get_atom() const { return atom_; }
  EqProof* get_proof() const { return proof_; }
  const Term_* get_other() const { return other_; }
  void take_children(std::vector<EqProof*>& out) override;

 private:
  const Term_* atom_;
  EqProof* proof_;
  const Term_* other_;
};

// Two distinct numerals are equal by the proof (which may be absent).
class EqNumericNeq : public EqProof {
 public:
  EqNumericNeq(const Term_* left, const Term_* right, EqProof* proof)
      : left_(left), right_(right), proof_(proof) {}
  ~EqNumericNeq() override;
  const Term_* get_left() const override { return left_; }
  const Term_* get_right() const override { return right_; }
  EqProof* get_proof() const { return proof_; }
  void take_children(std::vector<EqProof*>& out) override;

 private:
  const Term_* left_;
  const Term_* right_;
  EqProof* proof_;
};

// A less-or-equal atom asserted false against the numerals its sides equal:
// the left proof equates the atom's first argument with the left numeral, the
// right proof its second argument with the right numeral (either absent when
// the argument is the numeral itself).
class EqNumericRel : public EqProof {
 public:
  EqNumericRel(const Term_* left, const Term_* right, const Term_* atom, EqProof* left_proof,
               EqProof* right_proof)
      : left_(left),
        right_(right),
        atom_(atom),
        left_proof_(left_proof),
        right_proof_(right_proof) {}
  ~EqNumericRel() override;
  const Term_* get_left() const override { return left_; }
  const Term_* get_right() const override { return right_; }
  const Term_* get_atom() const { return atom_; }
  EqProof* get_left_proof() const { return left_proof_; }
  EqProof* get_right_proof() const { return right_proof_; }
  void take_children(std::vector<EqProof*>& out) override;

 private:
  const Term_* left_;
  const Term_* right_;
  const Term_* atom_;
  EqProof* left_proof_;
  EqProof* right_proof_;
};

// A conflict whose proof is computed on request by replaying its literals
// (each an atom under zero or more negations) in the engine.
class EqConflict : public EqProof {
 public:
  // Copies the literals and exchanges the first and the last one.
  EqConflict(Solver* engine, const std::vector<const Term_*>& literals);
  // The reasons followed by the negation of `atom`.
  EqConflict(Solver* engine, const Term_* atom, const std::vector<const Term_*>& reasons);
  const std::vector<const Term_*>& get_literals() const { return literals_; }
  // A new proof of the conflict, owned by the caller.
  EqProof* compute();

 private:
  Solver* engine_;
  std::vector<const Term_*> literals_;
};

// The two applications whose dynamic Ackermann lemma was added.
class EqDynAck : public EqProof {
 public:
  EqDynAck(const Term_* left, const Term_* right) : left_(left), right_(right) {}
  const Term_* get_left() const override { return left_; }
  const Term_* get_right() const override { return right_; }

 private:
  const Term_* left_;
  const Term_* right_;
};

}  // namespace euf
}  // namespace zelk
