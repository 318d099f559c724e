#pragma once
// The constraint encoder: the last rewriting stage before clauses.
//
// The theory solvers and the CNF converter take neither term if-then-else
// nor a handful of arithmetic, conversion and floating-point operators as
// they stand. For each occurrence of such an operator a per-operator encoder
// (enc_fun) appends defining constraints over the occurrence itself, fresh
// constants and fresh uninterpreted functions; the encoder conjoins them to
// the formula. An encoder may also report a term that replaces the
// occurrence (the floating-point to bit-vector encoder does: those
// replacements are made first, innermost first, so that every other encoder
// and every defining constraint sees the formula as it is decided), and with
// `eliminate_encoded_terms` every encoded occurrence is replaced by a fresh
// constant named after it. Each replacement is recorded on the rewrite stack.
//
// Encoders are found by the tag of the occurrence's symbol in an array
// indexed by tag: tags are small and dense, so a lookup is one load. The walk
// visits each distinct term once (marks by term identifier, cleared when the
// next walk starts).

#include <cstdint>
#include <string>
#include <vector>

#include "solver/base/exception.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/terms/signature.hpp"
#include "solver/terms/term.hpp"

namespace zelk {

class RewriteStack;
class TermIteEncoder;
class TermManager;
class TerminationTest;

class ConstraintEncoder {
 public:
  class error : public Exception {
   public:
    explicit error(const std::string& msg) : Exception(msg, true) {}
  };

  struct config {
    bool eliminate_encoded_terms = false;
    bool ite_simplifications = false;
    bool ite_minimization = false;
    int64_t ite_minimization_call_limit = 0;
    bool bv_div_by_zero_uf = false;
    bool fp_minmax_zero_uf = false;
    bool times_zero_line = false;
    bool na_div_by_zero_uf = false;
    bool fp_to_bv_overflow_uf = false;
  };

  // One operator's encoder. It receives one occurrence t, appends defining
  // constraints, inserts the fresh constants it makes into `added`, may set
  // `out` (null on entry) to a term replacing t, and answers true when its
  // constraints define t itself.
  class enc_fun {
   public:
    virtual ~enc_fun() = default;
    virtual SymbolTag::tag get_tag() const = 0;
    virtual bool operator()(TermManager* tm, const Term_* t, const Term_*& out,
                            std::vector<const Term_*>& constraints,
                            hsh::HashSet<const Term_*>& added) = 0;
  };

  // Encoders applied in list order to one occurrence; with apply_all 0 the
  // first one that defines the occurrence ends the chain.
  class chain_enc : public enc_fun {
   public:
    chain_enc(SymbolTag::tag tag, int apply_all, std::vector<enc_fun*> encoders)
        : tag_(tag), apply_all_(apply_all), encoders_(std::move(encoders)) {}
    ~chain_enc() override;
    SymbolTag::tag get_tag() const override { return tag_; }
    bool operator()(TermManager* tm, const Term_* t, const Term_*& out,
                    std::vector<const Term_*>& constraints,
                    hsh::HashSet<const Term_*>& added) override;

   private:
    SymbolTag::tag tag_;
    int apply_all_;
    std::vector<enc_fun*> encoders_;
  };

  ConstraintEncoder(TermManager* tm, config cfg, RewriteStack* stack);
  ~ConstraintEncoder();
  ConstraintEncoder(const ConstraintEncoder&) = delete;
  ConstraintEncoder& operator=(const ConstraintEncoder&) = delete;

  // Encodes one asserted formula; its defining constraints are conjoined.
  const Term_* operator()(const Term_* f);
  // Encodes f, appends its defining constraints to *constraints and returns
  // f without them.
  const Term_* encode(const Term_* f, std::vector<const Term_*>* constraints);
  // Called on every pop, reset and re-initialisation: a new term if-then-else
  // encoder, no added constants. Every other encoder is rebuilt as well, so
  // that no cached symbol outlives a collection of the term manager.
  void reset();
  // The rewrite stack the replacements are recorded on (null: none). The
  // environment rebuilds its stack on every reset and collection while the
  // encoder stays: each rebuild hands over the new one, and the old one is
  // withdrawn before it is destroyed.
  void set_rewrite_stack(RewriteStack* stack) { rewrite_stack_ = stack; }

  // The interpolation group written after "@" in fresh constant names is
  // read from the classifier's get_current_group(); null for none.
  void clear_classifier() {
    classifier_ = nullptr;
    group_of_ = nullptr;
  }
  template <class Classifier>
  void set_classifier(const Classifier* c) {
    classifier_ = c;
    group_of_ = nullptr;
    if (c != nullptr) {
      group_of_ = [](const void* p) {
        return static_cast<const Classifier*>(p)->get_current_group();
      };
    }
  }
  void set_termination_test(const TerminationTest* t);
  const hsh::HashSet<const Term_*>& get_added_constants() const { return added_; }

  int visit(const Term_* t, bool pre);
  const Term_* make_constr_const(const Term_* t);

  const config& get_config() const { return cfg_; }
  TermIteEncoder* get_ite_encoder() const { return ite_encoder_; }
  bool has_encoder(SymbolTag::tag tag) const { return table_[tag] != nullptr; }

 private:
  static constexpr size_t kTags = SymbolTag::EXISTS + 1;

  void build_table();
  void destroy_table();
  void add(enc_fun* e) { table_[e->get_tag()] = e; }
  void walk(const Term_* f);
  const Term_* replace_conversions(const Term_* f);
  const Term_* eliminate(const Term_* f, std::vector<const Term_*>* constraints, size_t first);

  TermManager* tm_;
  config cfg_;
  RewriteStack* rewrite_stack_;
  const TerminationTest* stop_test_ = nullptr;
  std::vector<const Term_*> constraints_;
  hsh::HashMap<const Term_*, const Term_*> replacements_;
  enc_fun* table_[kTags] = {};
  TermIteEncoder* ite_encoder_ = nullptr;
  const void* classifier_ = nullptr;
  int (*group_of_)(const void*) = nullptr;
  hsh::HashSet<const Term_*> added_;
  // walk()'s reused stack (`entered`: children stacked) and its finished
  // marks by term identifier, with the identifiers marked.
  struct WalkEntry {
    const Term_* t;
    bool entered;
  };
  std::vector<WalkEntry> walk_stack_;
  std::vector<uint8_t> marks_;
  std::vector<uint64_t> marked_;
  std::vector<const Term_*> eliminated_;
  // Set while operator() walks a formula whose conversions to bit-vectors
  // are replaced already: their encoders are not called again.
  bool conversions_replaced_ = false;
  std::string name_;
};

}  // namespace zelk
