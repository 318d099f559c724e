#pragma once
// Rewrites a refutation so that resolutions on atoms mixing A-only and
// B-only symbols (such as equalities a theory made between the two sides)
// gather in subproofs over leaves, which the interpolator then treats as a
// whole.
//
// The chains that resolve on a mixed pivot are binarised, their mixed
// steps are pushed towards the leaves by building new one-step chains, and
// the chains above them whose premises changed are rebuilt. No existing
// node is changed: unchanged nodes and every leaf are shared with the
// input. Literal sets (the clause each node proves, as far as tracked)
// decide where a step can go.
#include <string>
#include <vector>

#include "solver/base/exception.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/terms/literals.hpp"
#include "solver/proofs/proof_lit_set.hpp"

namespace zelk {

namespace proof {
class Proof;
}

namespace itp {

class AtomClassifier;

class IeLocalProofBuilder {
 public:
  class error : public Exception {
   public:
    explicit error(const std::string& msg) : Exception(msg, true) {}
  };

  explicit IeLocalProofBuilder(AtomClassifier* classifier) : classifier_(classifier) {}
  ~IeLocalProofBuilder();
  IeLocalProofBuilder(const IeLocalProofBuilder&) = delete;
  IeLocalProofBuilder& operator=(const IeLocalProofBuilder&) = delete;

  // The rewritten refutation with one reference for the caller (the same
  // root, with one more reference, when nothing needs rewriting). Decided
  // here: a rewritten root that is not a resolution chain comes back as it
  // is, never as null.
  proof::Proof* make_ie_local(proof::Proof* root);

  bool must_raise(dpll::Lit pivot) const;

  // Prints the DAG below `p` on standard output, nodes numbered from 2 in
  // the order first met, a node met again by its number only; an aid for
  // debugging, called by nothing in the solver.
  void log_proof(proof::Proof* p, int indent) const;

  // The raised form recorded for p (null when none). A node keeps one
  // raised form: recording another, unless the recorded one is p itself,
  // fails.
  proof::Proof* raised(proof::Proof* p) const;
  void set_raised(proof::Proof* p, proof::Proof* r);

 private:
  enum Cont { TAIL, STITCH, SPLIT };

  void reset();
  void do_log_proof(proof::Proof* p, int depth, hsh::HashMap<proof::Proof*, int>& ids,
                    int& counter) const;
  void log_lit(dpll::Lit l, bool pivot) const;
  proof::Proof* new_res(proof::Proof* start);
  void find_subproofs_to_rewrite(proof::Proof* root, std::vector<proof::Proof*>& out);
  proof::Proof* make_binary(proof::Proof* p);
  void build_lit_set(proof::Proof* p);
  void do_make_ie_local(proof::Proof* c);
  proof::Proof* do_raise(proof::Proof* n);
  proof::Proof* stitch(proof::Proof* p, dpll::Lit l, proof::Proof* q, proof::Proof* hint);
  bool lit_set_contained(proof::Proof* x, proof::Proof* p, dpll::Lit l, proof::Proof* q);
  void update_lit_set(proof::Proof* from, proof::Proof* to);
  void remove_pivot(proof::Proof* p, dpll::Lit l);
  bool has_lit(proof::Proof* p, dpll::Lit l) { return lit_sets_[p].find(l); }

  AtomClassifier* classifier_;
  hsh::HashMap<proof::Proof*, proof::ProofLitSet> lit_sets_;
  hsh::HashMap<proof::Proof*, proof::Proof*> rewrite_;
  hsh::HashMap<proof::Proof*, proof::Proof*> raised_;
  hsh::HashMap<proof::Proof*, proof::Proof*> bin_;
  std::vector<proof::Proof*> created_;
};

}  // namespace itp
}  // namespace zelk
