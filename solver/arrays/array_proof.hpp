#pragma once
// Proof nodes of array lemmas.
//
// With proofs on, every array lemma carries one of these counted nodes (the
// counted base is zelk::proof::Proof). An array lemma is an axiom instance,
// so its node records only what names the instance: the write and index of a
// write lemma, the two equalities of a constant-array lemma, the two arrays
// and the witness index of an extensionality lemma, and the literals of a
// read-over-write lemma. Terms are not owned. Readers tell the nodes apart by
// their run-time type.
#include <vector>

#include "solver/proofs/proof.hpp"
#include "solver/terms/theory_lit.hpp"

namespace zelk {
class Term_;
}

namespace zelk::arr {

class LemmaProof : public proof::Proof {
 public:
  ~LemmaProof() override = default;
};

// read(write, index) = the written element.
class WriteProof : public LemmaProof {
 public:
  WriteProof(const Term_* write, const Term_* index) : write(write), index(index) {}
  const Term_* const write;
  const Term_* const index;
};

// not e1 or e2: arrays equal over constant arrays have equal defaults.
class ConstProof : public LemmaProof {
 public:
  ConstProof(const Term_* e1, const Term_* e2) : e1(e1), e2(e2) {}
  const Term_* const e1;
  const Term_* const e2;
};

// a = b or read(a, k) != read(b, k); `k` may be null when the engine that
// made the lemma names its witness elsewhere: it then gives the lemma's two
// equalities instead, the one between the arrays and the one between the
// witness reads.
class ExtProof : public LemmaProof {
 public:
  ExtProof(const Term_* a, const Term_* b, const Term_* k) : a(a), b(b), k(k) {}
  ExtProof(const Term_* a, const Term_* b, const Term_* array_eq, const Term_* read_eq)
      : a(a), b(b), k(nullptr), array_eq(array_eq), read_eq(read_eq) {}
  const Term_* const a;
  const Term_* const b;
  const Term_* const k;
  const Term_* const array_eq = nullptr;
  const Term_* const read_eq = nullptr;
};

// A read-over-write clause, kept literal by literal.
class RoWProof : public LemmaProof {
 public:
  explicit RoWProof(std::vector<TheoryLit> lits) : lits(std::move(lits)) {}
  const std::vector<TheoryLit> lits;
};

}  // namespace zelk::arr
