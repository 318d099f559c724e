#include "solver/preprocessing/constraint_encoder.hpp"

#include <algorithm>

#include "solver/base/termination_test.hpp"
#include "solver/preprocessing/internal_symbols.hpp"
#include "solver/preprocessing/operator_encoders.hpp"
#include "solver/simplification/rewrite_stack.hpp"
#include "solver/preprocessing/term_ite_encoder.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk {

namespace {

// The record of one replacement made by the encoder; the replay gives the
// replaced term the value of its replacement.
class ConstrElimRewriteStep : public RewriteStep {
 public:
  ConstrElimRewriteStep(const Term_* src, const Term_* dst) : src_(src), dst_(dst) {}
  void undo() override {}
  const Term_* src() const override { return src_; }
  const Term_* dst() const override { return dst_; }
  RewriteStep* new_copy() const override { return new ConstrElimRewriteStep(src_, dst_); }
  void destroy() override { delete this; }
  bool is_adhoc() const override { return false; }

 private:
  const Term_* src_;
  const Term_* dst_;
};

}  // namespace

ConstraintEncoder::chain_enc::~chain_enc() {
  for (enc_fun* e : encoders_) delete e;
}

bool ConstraintEncoder::chain_enc::operator()(TermManager* tm, const Term_* t, const Term_*& out,
                                              std::vector<const Term_*>& constraints,
                                              hsh::HashSet<const Term_*>& added) {
  bool result = false;
  const Term_* cur = t;
  for (enc_fun* e : encoders_) {
    out = nullptr;
    result = (*e)(tm, cur, out, constraints, added) || result;
    if (out != nullptr) cur = out;
    if (result && apply_all_ == 0) break;
  }
  return result;
}

ConstraintEncoder::ConstraintEncoder(TermManager* tm, config cfg, RewriteStack* stack)
    : tm_(tm), cfg_(cfg), rewrite_stack_(stack) {
  build_table();
}

ConstraintEncoder::~ConstraintEncoder() { destroy_table(); }

void ConstraintEncoder::build_table() {
  ite_encoder_ = new TermIteEncoder(tm_, cfg_.ite_minimization, cfg_.ite_minimization_call_limit,
                                    cfg_.ite_simplifications);
  ite_encoder_->set_termination_test(stop_test_);
  add(ite_encoder_);
  add(new IntModCongrEncoder());
  add(new FloorEncoder());
  if (cfg_.times_zero_line) {
    add(new chain_enc(SymbolTag::TIMES, 0, {new TimesIteEncoder(), new TimesZeroLineEncoder()}));
  } else {
    add(new chain_enc(SymbolTag::TIMES, 0, {new TimesIteEncoder()}));
  }
  add(new DivideEncoder(cfg_.na_div_by_zero_uf));
  add(new IntToBvEncoder());
  add(new IntFromBvEncoder(SymbolTag::INT_FROM_UBV));
  add(new IntFromBvEncoder(SymbolTag::INT_FROM_SBV));
  add(new LogEncoder());
  if (cfg_.fp_to_bv_overflow_uf) {
    add(new FpToBvEncoder(SymbolTag::FP_TO_SBV));
    add(new FpToBvEncoder(SymbolTag::FP_TO_UBV));
  }
  if (cfg_.bv_div_by_zero_uf) {
    for (SymbolTag::tag tag :
         {SymbolTag::BV_UDIV, SymbolTag::BV_SDIV, SymbolTag::BV_UREM, SymbolTag::BV_SREM}) {
      add(new BvDivEncoder(tag));
    }
  }
  if (cfg_.fp_minmax_zero_uf) {
    add(new FpMinMaxEncoder(SymbolTag::FP_MIN));
    add(new FpMinMaxEncoder(SymbolTag::FP_MAX));
  }
  add(new PowEncoder());
  add(new ASinEncoder());
}

void ConstraintEncoder::destroy_table() {
  for (enc_fun*& e : table_) {
    delete e;
    e = nullptr;
  }
  ite_encoder_ = nullptr;
}

void ConstraintEncoder::reset() {
  // The encoders' caches of function symbols go too: after a collection of
  // the term manager they could name freed symbols. Declaring a name again
  // with the same sort gives back the symbol that still exists.
  destroy_table();
  build_table();
  replacements_.clear();
  marks_.clear();
  marked_.clear();
  added_.clear();
  constraints_.clear();
  eliminated_.clear();
}

void ConstraintEncoder::set_termination_test(const TerminationTest* t) {
  stop_test_ = t;
  ite_encoder_->set_termination_test(t);
}

int ConstraintEncoder::visit(const Term_* t, bool pre) {
  if (!pre) return 2;
  const SymbolTag::tag tag = tm_->get_tag(t->get_symbol());
  if (conversions_replaced_ && (tag == SymbolTag::FP_TO_SBV || tag == SymbolTag::FP_TO_UBV)) {
    return 2;
  }
  enc_fun* e = table_[tag];
  if (e == nullptr) return 2;
  if (stop_test_ != nullptr) (*stop_test_)();
  const Term_* out = nullptr;
  if ((*e)(tm_, t, out, constraints_, added_) && cfg_.eliminate_encoded_terms) {
    eliminated_.push_back(t);
  }
  if (out != nullptr) {
    replacements_[t] = out;
    if (rewrite_stack_ != nullptr) rewrite_stack_->push_rewrite(ConstrElimRewriteStep(t, out));
  }
  return 2;
}

// Offers every distinct subterm of f to visit() once, before its children,
// in the order of the generic walker: children stacked first argument first,
// so entered from the last one back; a term finished (all its children done)
// is not stacked again. The marks are the encoder's own, by term identifier,
// and are cleared at the start of the next walk, so an exception leaves none
// behind that matter.
void ConstraintEncoder::walk(const Term_* f) {
  for (uint64_t id : marked_) marks_[id] = 0;
  marked_.clear();
  std::vector<WalkEntry> stack;
  stack.swap(walk_stack_);
  stack.clear();
  auto done = [this](const Term_* t) {
    const uint64_t id = t->get_id();
    return id < marks_.size() && marks_[id] != 0;
  };
  stack.push_back(WalkEntry{f, false});
  while (!stack.empty()) {
    WalkEntry& e = stack.back();
    const Term_* t = e.t;
    if (done(t)) {
      stack.pop_back();
      continue;
    }
    if (!e.entered) {
      e.entered = true;
      visit(t, true);
      const size_t below = stack.size();
      for (size_t i = 0, n = t->get_arity(); i < n; ++i) {
        const Term_* c = t->get_child(i);
        if (!done(c)) stack.push_back(WalkEntry{c, false});
      }
      if (stack.size() != below) continue;
    }
    stack.pop_back();
    const uint64_t id = t->get_id();
    if (id >= marks_.size()) marks_.resize(std::max<size_t>(id + 1, 2 * marks_.size()), 0);
    marks_[id] = 1;
    marked_.push_back(id);
  }
  stack.swap(walk_stack_);
}

// Replaces every conversion of a floating-point value to a bit-vector by
// its encoder's replacement, innermost first: a conversion is encoded over
// its arguments with their conversions already replaced, so its defining
// constraint and its replacement read the same operand as the formula
// does. The defining constraints are conjoined to the result, where the
// walk that follows encodes what they hold (if-then-else terms, other
// operators) like the rest of the formula. Replacing afterwards instead
// would leave an encoded term that holds a conversion (an if-then-else
// over a comparison of one) defined by constraints over its old form while
// the formula reads its new one, free.
const Term_* ConstraintEncoder::replace_conversions(const Term_* f) {
  enc_fun* sbv = table_[SymbolTag::FP_TO_SBV];
  enc_fun* ubv = table_[SymbolTag::FP_TO_UBV];
  if (sbv == nullptr && ubv == nullptr) return f;
  hsh::HashMap<const Term_*, const Term_*> image;
  std::vector<const Term_*> defining;
  std::vector<WalkEntry> stack{WalkEntry{f, false}};
  std::vector<const Term_*> args;
  while (!stack.empty()) {
    WalkEntry& e = stack.back();
    const Term_* t = e.t;
    if (image.find(t) != image.end()) {
      stack.pop_back();
      continue;
    }
    if (!e.entered) {
      e.entered = true;
      const size_t below = stack.size();
      for (size_t i = 0, n = t->get_arity(); i < n; ++i) {
        const Term_* c = t->get_child(i);
        if (image.find(c) == image.end()) stack.push_back(WalkEntry{c, false});
      }
      if (stack.size() != below) continue;
    }
    stack.pop_back();
    args.clear();
    bool changed = false;
    for (size_t i = 0, n = t->get_arity(); i < n; ++i) {
      args.push_back(image.find(t->get_child(i))->second);
      changed = changed || args.back() != t->get_child(i);
    }
    const Term_* u = changed ? tm_->make_term(t->get_symbol(), args) : t;
    const SymbolTag::tag tag = tm_->get_tag(u->get_symbol());
    enc_fun* conv = tag == SymbolTag::FP_TO_SBV ? sbv : tag == SymbolTag::FP_TO_UBV ? ubv : nullptr;
    if (conv != nullptr) {
      if (stop_test_ != nullptr) (*stop_test_)();
      const Term_* out = nullptr;
      (*conv)(tm_, u, out, defining, added_);
      if (out != nullptr) {
        replacements_[t] = out;
        if (rewrite_stack_ != nullptr) rewrite_stack_->push_rewrite(ConstrElimRewriteStep(t, out));
        u = out;
      }
    }
    image.insert({t, u});
  }
  const Term_* g = image.find(f)->second;
  for (const Term_* c : defining) g = tm_->make_and(g, c);
  return g;
}

const Term_* ConstraintEncoder::operator()(const Term_* f) {
  f = ite_encoder_->simplify(f);
  replacements_.clear();
  constraints_.clear();
  eliminated_.clear();
  f = replace_conversions(f);
  struct Replaced {
    bool& flag;
    explicit Replaced(bool& b) : flag(b) { flag = true; }
    ~Replaced() { flag = false; }
  } replaced{conversions_replaced_};
  walk(f);
  for (const Term_* c : constraints_) f = tm_->make_and(f, c);
  constraints_.clear();
  if (!cfg_.eliminate_encoded_terms) return f;
  return eliminate(f, nullptr, 0);
}

const Term_* ConstraintEncoder::encode(const Term_* f, std::vector<const Term_*>* constraints) {
  f = ite_encoder_->simplify(f);
  constraints_.clear();
  eliminated_.clear();
  walk(f);
  size_t first = constraints->size();
  constraints->insert(constraints->end(), constraints_.begin(), constraints_.end());
  constraints_.clear();
  if (cfg_.eliminate_encoded_terms) f = eliminate(f, constraints, first);
  return f;
}

// Replaces every term on the elimination list by its fresh constant in f and
// in the constraints from index `first` on.
const Term_* ConstraintEncoder::eliminate(const Term_* f, std::vector<const Term_*>* constraints,
                                          size_t first) {
  hsh::HashMap<const Term_*, const Term_*> map;
  for (const Term_* u : eliminated_) {
    const Term_* k = make_constr_const(u);
    map[u] = k;
    if (rewrite_stack_ != nullptr) rewrite_stack_->push_rewrite(ConstrElimRewriteStep(u, k));
  }
  eliminated_.clear();
  if (map.empty()) return f;
  // The map gains the images of the terms substituted, so one map serves f
  // and every constraint.
  f = tm_->substitute(f, map, tm_->visit_bits, false);
  if (constraints != nullptr) {
    for (size_t i = first; i < constraints->size(); ++i) {
      (*constraints)[i] = tm_->substitute((*constraints)[i], map, tm_->visit_bits, false);
    }
  }
  return f;
}

const Term_* ConstraintEncoder::make_constr_const(const Term_* t) {
  name_ = ".constr";
  name_ += std::to_string(t->get_id());
  if (group_of_ != nullptr) {
    name_ += '@';
    name_ += std::to_string(group_of_(classifier_));
  }
  const Term_* k =
      tm_->make_constant(declare_internal_symbol(tm_, name_, t->get_symbol()->get_output_type()));
  added_.insert(k);
  return k;
}

}  // namespace zelk
