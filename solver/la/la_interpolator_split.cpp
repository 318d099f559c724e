// Splitting arithmetic proofs over equalities that mix A and B terms.
//
// Theory combination may make the arithmetic solver prove a = b with a an
// A term and b a B term; no interpolant may speak of that equality. Its
// refutation (a disequality split whose two branches each use one half of
// a = b) is rewritten through a common term c made of the A part of the
// first branch: an A-side refutation of a = c and a B-side one of b = c.
// When the two sides meet a and b at different common terms, each half's
// second branch also takes the other side's bounds (split_equality_across).
// Later proofs that assume a = b assume a = c and c = b instead.

#include <algorithm>
#include <cstdio>
#include <set>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "solver/la/la_interpolator.hpp"
#include "solver/la/la_itp_mapper.hpp"
#include "solver/la/la_itp_numbers.hpp"
#include "solver/la/la_proof.hpp"
#include "solver/la/la_simplification_off.hpp"
#include "solver/la/laz_proof.hpp"
#include "solver/classifiers/eqitpmap.hpp"
#include "solver/terms/interface_eq_simplifier.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk::la {

namespace {
using Status = itp::TheoryAtomClassifier::status;
using itp::TheoryAtomClassifier;

QNumber* split_copy_coeff(const QNumber* q) { return q != nullptr ? new QNumber(*q) : nullptr; }

proof::Proof* split_kept(proof::Proof* p) {
  p->keep();
  return p;
}
}  // namespace

LaHyp* Interpolator::get_zero_proof() {
  if (zero_proof_ == nullptr) zero_proof_ = new LaHyp(zero_constraint_, 0);
  return zero_proof_;
}

void Interpolator::clear_split_cache() {
  for (auto& entry : split_cache_) {
    proof::release(entry.second.a_proof);
    proof::release(entry.second.b_proof);
  }
  split_cache_.clear();
}

Interpolator::SplitData* Interpolator::split_data(proof::Proof* p) {
  auto it = split_cache_.find(p);
  return it != split_cache_.end() ? &it->second : nullptr;
}

Equation* Interpolator::writable(Equation* e) {
  if (e != &zero_) return e;
  Equation* copy = zero_.new_copy();
  owned_.push_back(copy);
  return copy;
}

void Interpolator::do_make_linear_expr(const Term_* term, Equation& out) {
  QNumber constant(0);
  std::vector<std::pair<const Term_*, QNumber>> work{{term, QNumber(1)}};
  while (!work.empty()) {
    auto [t, k] = work.back();
    work.pop_back();
    if (const int v = mapper_->to_variable(t, false); v != 0) {
      out.add_var(k, v);
      continue;
    }
    const SymbolTag::tag tag = tm_->get_tag(t->get_symbol());
    QNumber n;
    if (tag == SymbolTag::PLUS) {
      for (std::size_t i = t->get_arity(); i-- > 0;) work.push_back({t->get_child(i), k});
      continue;
    }
    if (tag == SymbolTag::TIMES && t->get_arity() == 2) {
      if (tm_->is_number(t->get_child(0)->get_symbol(), &n)) {
        work.push_back({t->get_child(1), itp_numbers::mul(n, k)});
        continue;
      }
      if (tm_->is_number(t->get_child(1)->get_symbol(), &n)) {
        work.push_back({t->get_child(0), itp_numbers::mul(n, k)});
        continue;
      }
    }
    if (tm_->is_number(t->get_symbol(), &n)) {
      constant += itp_numbers::mul(n, k);
      continue;
    }
    // A product of two unknown factors, or any other term the solver never
    // saw, stands for itself behind a fake variable.
    out.add_var(k, mapper_->get_fake_variable(t));
  }
  if (constant != 0) out.add_const(constant);
}

bool Interpolator::make_linear_exprs(const Term_* a_term, const Term_* b_term,
                                     const LinearTerm& lt, Equation& xa, Equation& xb) {
  do_make_linear_expr(a_term, xa);
  do_make_linear_expr(b_term, xb);
  LinearTerm t;
  t.relation = lt.relation;
  t.constant = QNumber(0);
  add_to_linear(t, xa, true);
  add_to_linear(t, xb, false);
  return linear_equal(t, lt);
}

std::pair<LaFakeHyp*, LaFakeHyp*> Interpolator::make_fake_hyp(const Term_* a_term,
                                                              const Term_* b_term, const Term_* c,
                                                              LaHyp* hyp, const Equation* ea,
                                                              const Equation* eb) {
  const LinearTerm lt = linear_term(hyp->constraint);
  Equation xa, xb;
  const bool r = make_linear_exprs(a_term, b_term, lt, xa, xb);
  const int ka = mapper_->new_fake_constraint(TheoryLit(make_interface_equality(tm_, a_term, c)));
  const int kb = mapper_->new_fake_constraint(TheoryLit(make_interface_equality(tm_, b_term, c)));
  const Equation* base = r ? ea : eb;
  auto* e_a = base->new_copy();
  auto* e_b = base->new_copy();
  auto* fa = new LaFakeHyp(ka, hyp->side, e_a);
  auto* fb = new LaFakeHyp(kb, hyp->side, e_b);
  const bool s = (r && hyp->side >= 0) || (!r && hyp->side < 0);
  if (s) {
    sub_equation(e_a, xa);
    e_b->mult(QNumber(-1));
    add_equation(e_b, QNumber(1), xb);
  } else {
    e_a->mult(QNumber(-1));
    add_equation(e_a, QNumber(1), xa);
    sub_equation(e_b, xb);
  }
  if (lt.relation == LinearTerm::NE) {
    e_a->add_var(QNumber(-1), epsilon_var_);
    e_b->add_var(QNumber(-1), epsilon_var_);
  }
  return {fa, fb};
}

std::pair<proof::Proof*, proof::Proof*> Interpolator::split_mixed_proof(
    TheoryAtomClassifier* classifier, proof::Proof* proof, itp::EqItpMap& map) {
  classifier_ = classifier;
  clear_split_cache();
  clear_cache();
  stack_.clear();
  split_h1_ = split_h2_ = nullptr;
  split_k1_ = split_k2_ = nullptr;
  TheoryLit split_lit = tlit_Undef;
  bool flag = false;
  auto* root_neq = dynamic_cast<LaNeq*>(proof);
  if (root_neq != nullptr) {
    const TheoryLit l = to_lit(root_neq->constraint);
    if (l.is_undef()) throw error("atom unknown to the classifier");
    const Term_* atom = l.atom();
    const Status s = classify(atom);
    if (s == TheoryAtomClassifier::UNKNOWN) throw error("atom unknown to the classifier");
    if (s == TheoryAtomClassifier::AB_MIXED) {
      if (!tm_->is_equality(atom->get_symbol(), nullptr))
        throw error("Only AB-mixed equalities can be split");
      flag = true;
      split_lit = l;
    } else if (classifier_->classify_atom(atom) == TheoryAtomClassifier::UNKNOWN) {
      if (TheoryAtomClassifier::is_B_colorable(s)) {
        classifier_->add_B_atom(atom);
      } else {
        classifier_->add_A_atom(atom);
      }
    }
    stack_.push_back(root_neq->proof1);
    stack_.push_back(root_neq->proof2);
  } else {
    stack_.push_back(proof);
  }
  if (map.empty() && !flag) {
    for (proof::Proof* n : stack_) {
      if (split_data(n) == nullptr && n != nullptr) split_cache_[n].a_proof = split_kept(n);
    }
    stack_.clear();
  }
  while (!stack_.empty()) {
    proof::Proof* n = stack_.back();
    if (n != nullptr && split_data(n) != nullptr) {
      stack_.pop_back();
      continue;
    }
    if (auto* comb = dynamic_cast<LaComb*>(n)) {
      if (flag) {
        for (const auto& [child, coeff] : {std::pair{comb->proof1, comb->coeff1},
                                           std::pair{comb->proof2, comb->coeff2}}) {
          if (child == split_h1_ && split_h1_ != nullptr) {
            split_k1_ = coeff;
          } else if (child == split_h2_ && split_h2_ != nullptr) {
            split_k2_ = coeff;
          }
        }
      }
      split_mixed_handle_comb(comb, split_lit, flag, map);
    } else if (auto* hyp = dynamic_cast<LaHyp*>(n)) {
      if (flag && !is_zero_constr(hyp->constraint)) {
        const TheoryLit l = to_lit(hyp->constraint);
        if (!l.is_undef() && l.atom() == split_lit.atom()) {
          if (split_h2_ == nullptr) {
            split_h2_ = hyp;
          } else {
            split_h1_ = hyp;
          }
        }
      }
      split_mixed_handle_hyp(hyp, split_lit, flag, map);
    } else if (auto* fake = dynamic_cast<LaFakeHyp*>(n)) {
      split_mixed_handle_fakehyp(fake, split_lit, flag, map);
    } else if (auto* imp = dynamic_cast<LaCombImp*>(n)) {
      split_mixed_handle_comb_imp(imp, split_lit, flag, map);
    } else {
      const char* name = n != nullptr ? typeid(*n).name() : typeid(proof::Proof).name();
      throw error(std::string("Unexpected proof rule to split: ") + name);
    }
  }
  std::pair<proof::Proof*, proof::Proof*> out{nullptr, nullptr};
  if (flag) {
    out = split_equality(root_neq, split_lit, map);
  } else if (root_neq != nullptr) {
    if (root_neq->proof1 == nullptr || root_neq->proof2 == nullptr)
      throw error(std::string("Unexpected proof rule to split: ") + typeid(proof::Proof).name());
    out.first = new LaNeq(root_neq->constraint, split_kept(split_data(root_neq->proof1)->a_proof),
                          split_kept(split_data(root_neq->proof2)->a_proof));
  } else {
    out.first = split_kept(split_data(proof)->a_proof);
  }
  clear_split_cache();
  clear_cache();
  return out;
}

// Whether e1 and e2 are opposite once the term x, subtracted from each,
// is added back: e1 + e2 + 2x has no variable and no constant left.
bool Interpolator::opposite_summaries(const Equation& e1, const Equation& e2, const Equation& x) {
  Equation sum(e1);
  add_equation(&sum, QNumber(1), e2);
  add_equation(&sum, QNumber(2), x);
  return sum.empty() && sum.get_const() == 0;
}

std::pair<proof::Proof*, proof::Proof*> Interpolator::split_equality(LaNeq* root, TheoryLit l,
                                                                     itp::EqItpMap& map) {
  const Term_* atom = l.atom();
  // Decided here: the two branches must each hold their own hypothesis on
  // the equality; a proof of another shape cannot be split.
  if (split_h1_ == nullptr || split_h2_ == nullptr)
    throw error("can't split an AB-mixed equality without a hypothesis in each branch");
  const Term_* t0 = atom->get_child(0);
  const Term_* t1 = atom->get_child(1);
  const Term_* a = t1;
  const Term_* b = t0;
  if (TheoryAtomClassifier::is_B_colorable(classify(t1))) std::swap(a, b);
  SplitData* s1 = split_data(root->proof1);
  SplitData* s2 = split_data(root->proof2);
  for (SplitData* s : {s1, s2}) {
    s->a_sum = writable(s->a_sum);
    s->b_sum = writable(s->b_sum);
  }
  const LinearTerm lt = linear_term(split_h1_->constraint);
  Equation xa, xb;
  const bool r = make_linear_exprs(a, b, lt, xa, xb);
  (r ? xa : xb).mult(QNumber(-1));
  if (split_k1_ != nullptr) {
    const QNumber inv = itp_numbers::inverse(*split_k1_);
    s1->a_sum->mult(inv);
    s1->b_sum->mult(inv);
  }
  if (split_k2_ != nullptr) {
    const QNumber inv = itp_numbers::inverse(*split_k2_);
    s2->a_sum->mult(inv);
    s2->b_sum->mult(inv);
  }
  for (SplitData* s : {s1, s2}) {
    sub_equation(s->a_sum, xa);
    sub_equation(s->b_sum, xb);
  }
  // One common term c serves both directions only when each side's two
  // summaries are opposite: then A alone proves a = c and B alone b = c.
  // Otherwise A holds a between two different common terms (c1 <= a <= c2,
  // the equality following only with B's help), and fake hypotheses built
  // from the first direction would not refute the second: the "A proof" of
  // a = c would rest on B, and so would its interpolant.
  if (!opposite_summaries(*s1->a_sum, *s2->a_sum, xa) ||
      !opposite_summaries(*s1->b_sum, *s2->b_sum, xb))
    return split_equality_across(root, atom, a, b, map);
  const Term_* c = build_leq_term(s1->a_sum, false);
  if (!r) {
    LaSimplificationOff off(tm_);
    c = tm_->make_times(tm_->make_number(-1), c);
  }
  auto [fa1, fb1] = make_fake_hyp(a, b, c, split_h1_, s1->a_sum, s1->b_sum);
  auto [fa2, fb2] = make_fake_hyp(a, b, c, split_h2_, s1->a_sum, s1->b_sum);
  proof::Proof* first = new LaNeq(
      fa1->constraint, new LaComb(nullptr, fa1, nullptr, split_kept(s1->a_proof), 0, 0, 0),
      new LaComb(nullptr, fa2, nullptr, split_kept(s2->a_proof), 0, 0, 0));
  proof::Proof* second = new LaNeq(
      fb1->constraint, new LaComb(nullptr, fb1, nullptr, split_kept(s1->b_proof), 0, 0, 0),
      new LaComb(nullptr, fb2, nullptr, split_kept(s2->b_proof), 0, 0, 0));
  map.insert(atom, itp::EqItpInfo{a, b, c});
  classifier_->add_A_atom(make_interface_equality(tm_, a, c));
  classifier_->add_B_atom(make_interface_equality(tm_, b, c));
  return {first, second};
}

namespace {
const char* const kSplitAcrossRefused =
    "no common term splits the AB-mixed equality: its two directions meet different terms";

// The part of e over the variables of `vars` (inside), or the rest with
// the constant (outside).
Equation split_restricted(const Equation& e, const Equation& vars, bool inside) {
  Equation out;
  for (const auto& vc : e)
    if ((vars.get_coeff(vc.var).sign() != 0) == inside) out.add_var(vc.coeff, vc.var);
  if (!inside && e.has_const()) out.add_const(e.get_const());
  return out;
}

// The factor f with e = f * x, when x is not empty and there is one.
bool split_factor(const Equation& e, const Equation& x, QNumber& f) {
  if (x.empty() || e.size() != x.size() || e.has_const() || x.has_const()) return false;
  f = e.get_coeff(x.begin()->var);
  f /= x.begin()->coeff;
  if (f.sign() == 0) return false;
  for (const auto& vc : x)
    if (e.get_coeff(vc.var) != itp_numbers::mul(f, vc.coeff)) return false;
  return true;
}
}  // namespace

bool Interpolator::is_contradiction(const Equation& e) const {
  QNumber eps(0);
  for (const auto& vc : e) {
    if (vc.var != epsilon_var_) return false;
    eps = vc.coeff;
  }
  const int c = e.get_const().sign();
  return c < 0 || (c == 0 && eps.sign() < 0);
}

bool Interpolator::proof_sum(proof::Proof* p, Equation& out) {
  // Looked up by node only, never walked in address order.
  std::unordered_map<proof::Proof*, Equation> done;
  std::vector<proof::Proof*> work{p};
  while (!work.empty()) {
    proof::Proof* n = work.back();
    if (done.find(n) != done.end()) {
      work.pop_back();
      continue;
    }
    if (auto* comb = dynamic_cast<LaComb*>(n)) {
      const auto i1 = done.find(comb->proof1);
      const auto i2 = done.find(comb->proof2);
      if (i1 == done.end() || i2 == done.end()) {
        if (i1 == done.end()) work.push_back(comb->proof1);
        if (i2 == done.end()) work.push_back(comb->proof2);
        continue;
      }
      Equation e(i1->second);
      e.mult(comb->factor1());
      add_equation(&e, comb->factor2(), i2->second);
      done.emplace(n, std::move(e));
    } else if (auto* hyp = dynamic_cast<LaHyp*>(n)) {
      done.emplace(n, *get_as_rhs(hyp->constraint, hyp->side));
    } else if (auto* fake = dynamic_cast<LaFakeHyp*>(n)) {
      done.emplace(n, *fake->equation);
    } else {
      return false;
    }
    work.pop_back();
  }
  out = done.at(p);
  return true;
}

// A proves p1 <= a <= p2 and B proves p2 <= b <= p1 for two different
// common terms (say A: s1 <= a <= s0, B: s0 <= s1 and b = s0): neither side
// alone proves its end equal to one common term, so no split keeps each
// half on its own side. With c = p1 (met by the first direction), A proves
// a = c once B's p2 <= p1 is granted, and B proves b = c once A's p1 <= p2
// is: the first direction of each half stays on its side, the second
// takes the other side's bounds of both directions too. Both halves are
// still arithmetic refutations over atoms that one side owns (a = c for A,
// b = c for B), so they interpolate as any lemma does, and the resolutions
// on a = c and b = c join them soundly.
//
// In sums (each E standing for E >= 0): direction i proves K_i =
// A_i + B_i + k_i h_i, a contradiction, from the A part A_i, the B part
// B_i and k_i times the strict side h_i of a != b. Write h_i = ha_i + hb_i
// + e_i (a's variables, b's, epsilon), hb_i = s_i xb with s_2 = -s_1, and
// W_1 = k_1 ha_1 + A_1 (no variable of a left). The common term is
// c = -W_1 / (k_1 s_1) without epsilon; the fake sides are fa_i = ha_i +
// s_i c + e_i and fb_i = hb_i - s_i c + e_i. Then k_1 fa_1 + A_1 and
// k_1 fb_1 + B_1 are contradictions, and so are k_2 fa_2 + A_2 +
// (k_2/k_1) B_1 + B_2 and k_2 fb_2 + B_2 + (k_2/k_1) A_1 + A_2; the second
// directions go without the other side whenever their own sum already is
// one. Every sum is checked before anything is built.
std::pair<proof::Proof*, proof::Proof*> Interpolator::split_equality_across(
    LaNeq* root, const Term_* atom, const Term_* a, const Term_* b, itp::EqItpMap& map) {
  SplitData* s[2] = {split_data(root->proof1), split_data(root->proof2)};
  LaHyp* const hyps[2] = {split_h1_, split_h2_};
  Equation total[2], sum_a[2], sum_b[2];
  for (int i = 0; i < 2; ++i) {
    if (!proof_sum(i == 0 ? root->proof1 : root->proof2, total[i]) ||
        !proof_sum(s[i]->a_proof, sum_a[i]) || !proof_sum(s[i]->b_proof, sum_b[i]) ||
        !is_contradiction(total[i]))
      throw error(kSplitAcrossRefused);
  }
  const LinearTerm lt = linear_term(split_h1_->constraint);
  Equation xa, xb;
  make_linear_exprs(a, b, lt, xa, xb);
  for (const auto& vc : xa)
    if (xb.get_coeff(vc.var).sign() != 0) throw error(kSplitAcrossRefused);
  QNumber k[2], side[2];
  Equation ha[2], hb[2], rest[2];
  for (int i = 0; i < 2; ++i) {
    const Equation h(*get_as_rhs(hyps[i]->constraint, hyps[i]->side));
    // k_i h_i is what the hypothesis adds to the direction's sum.
    Equation g(total[i]);
    sub_equation(&g, sum_a[i]);
    sub_equation(&g, sum_b[i]);
    ha[i] = split_restricted(h, xa, true);
    hb[i] = split_restricted(h, xb, true);
    Equation xs(xa);
    add_equation(&xs, QNumber(1), xb);
    rest[i] = split_restricted(h, xs, false);
    QNumber minus_side;
    if (!split_factor(g, h, k[i]) || k[i].sign() <= 0 || !split_factor(hb[i], xb, side[i]) ||
        !split_factor(ha[i], xa, minus_side) || minus_side != side[i].neg() ||
        rest[i].get_const().sign() != 0)
      throw error(kSplitAcrossRefused);
    for (const auto& vc : rest[i])
      if (vc.var != epsilon_var_) throw error(kSplitAcrossRefused);
  }
  if (side[1] != side[0].neg()) throw error(kSplitAcrossRefused);
  // The common term, from the first direction's A part.
  Equation w(sum_a[0]);
  add_equation(&w, k[0], ha[0]);
  for (const auto& vc : xa)
    if (w.get_coeff(vc.var).sign() != 0) throw error(kSplitAcrossRefused);
  Equation c_eq;
  for (const auto& vc : w)
    if (vc.var != epsilon_var_) c_eq.add_var(vc.coeff, vc.var);
  if (w.has_const()) c_eq.add_const(w.get_const());
  c_eq.mult(itp_numbers::inverse(itp_numbers::mul(k[0], side[0])).neg());
  Equation fa[2], fb[2];
  for (int i = 0; i < 2; ++i) {
    fa[i] = ha[i];
    add_equation(&fa[i], side[i], c_eq);
    add_equation(&fa[i], QNumber(1), rest[i]);
    fb[i] = hb[i];
    add_equation(&fb[i], side[i].neg(), c_eq);
    add_equation(&fb[i], QNumber(1), rest[i]);
  }
  // The two directions' sums, each half with and without the other side.
  const QNumber ratio = itp_numbers::mul(k[1], itp_numbers::inverse(k[0]));
  auto direction_sum = [&](const Equation& fake, int i, const Equation& own) {
    Equation e(fake);
    e.mult(k[i]);
    add_equation(&e, QNumber(1), own);
    return e;
  };
  Equation first_a = direction_sum(fa[0], 0, sum_a[0]);
  Equation first_b = direction_sum(fb[0], 0, sum_b[0]);
  Equation second_a = direction_sum(fa[1], 1, sum_a[1]);
  Equation second_b = direction_sum(fb[1], 1, sum_b[1]);
  if (!is_contradiction(first_a) || !is_contradiction(first_b)) throw error(kSplitAcrossRefused);
  const bool a_alone = is_contradiction(second_a);
  const bool b_alone = is_contradiction(second_b);
  if (!a_alone) {
    add_equation(&second_a, ratio, sum_b[0]);
    add_equation(&second_a, QNumber(1), sum_b[1]);
  }
  if (!b_alone) {
    add_equation(&second_b, ratio, sum_a[0]);
    add_equation(&second_b, QNumber(1), sum_a[1]);
  }
  if (!is_contradiction(second_a) || !is_contradiction(second_b))
    throw error(kSplitAcrossRefused);
  const Term_* c = build_leq_term(&c_eq, false);
  const Term_* a_eq = make_interface_equality(tm_, a, c);
  const Term_* b_eq = make_interface_equality(tm_, b, c);
  LaFakeHyp* fake_a[2];
  LaFakeHyp* fake_b[2];
  for (int i = 0; i < 2; ++i) {
    const int ka = mapper_->new_fake_constraint(TheoryLit(a_eq));
    const int kb = mapper_->new_fake_constraint(TheoryLit(b_eq));
    fake_a[i] = new LaFakeHyp(ka, hyps[i]->side, fa[i].new_copy());
    fake_b[i] = new LaFakeHyp(kb, hyps[i]->side, fb[i].new_copy());
  }
  // The other side's parts of both directions, scaled as the sums above.
  auto others = [&](bool a_side) -> proof::Proof* {
    proof::Proof* p0 = a_side ? s[0]->a_proof : s[0]->b_proof;
    proof::Proof* p1 = a_side ? s[1]->a_proof : s[1]->b_proof;
    return new LaComb(new QNumber(ratio), split_kept(p0), nullptr, split_kept(p1), 0, 0, 0);
  };
  auto half = [&](LaFakeHyp* const* fakes, bool a_side, bool alone) -> proof::Proof* {
    proof::Proof* own0 = split_kept(a_side ? s[0]->a_proof : s[0]->b_proof);
    proof::Proof* own1 = split_kept(a_side ? s[1]->a_proof : s[1]->b_proof);
    if (!alone) {
      proof::Proof* other = others(!a_side);
      own1 = new LaComb(nullptr, own1, nullptr, other, 0, 0, 0);
    }
    auto* d0 = new LaComb(new QNumber(k[0]), fakes[0], nullptr, own0, 0, 0, 0);
    auto* d1 = new LaComb(new QNumber(k[1]), fakes[1], nullptr, own1, 0, 0, 0);
    return new LaNeq(fakes[0]->constraint, d0, d1);
  };
  proof::Proof* first = half(fake_a, true, a_alone);
  proof::Proof* second = half(fake_b, false, b_alone);
  map.insert(atom, itp::EqItpInfo{a, b, c});
  classifier_->add_A_atom(a_eq);
  classifier_->add_B_atom(b_eq);
  return {first, second};
}

void Interpolator::split_mixed_handle_hyp(LaHyp* hyp, TheoryLit l, bool flag,
                                          itp::EqItpMap& map) {
  stack_.pop_back();
  SplitData& s = split_cache_[hyp];
  if (is_zero_constr(hyp->constraint)) {
    s.a_proof = split_kept(hyp);
    s.a_sum = get_zero();
    return;
  }
  const TheoryLit lit = to_lit(hyp->constraint);
  if (lit.is_undef()) throw error("unknown constraint in LaHyp");
  const Term_* t = lit.atom();
  if (!l.is_undef() && t == l.atom()) {
    if (flag) {
      s.a_proof = split_kept(get_zero_proof());
      s.b_proof = split_kept(get_zero_proof());
      s.a_sum = s.b_sum = get_zero();
    } else {
      s.a_proof = split_kept(hyp);
      s.a_sum = get_as_rhs(hyp->constraint, hyp->side);
    }
    return;
  }
  if (const itp::EqItpInfo* info = map.empty() ? nullptr : map.find(t)) {
    if (lit.sign()) throw error("can't handle negated AB-mixed equality");
    Equation e;
    e.add_var(QNumber(1), mapper_->get_fake_variable(info->c));
    auto [fa, fb] = make_fake_hyp(info->a, info->b, info->c, hyp, &e, &e);
    if (flag) {
      s.a_proof = fa;
      s.b_proof = fb;
      s.a_sum = fa->equation;
      s.b_sum = fb->equation;
    } else {
      s.a_proof = new LaComb(nullptr, fa, nullptr, fb, 0, 0, 0);
      s.a_sum = get_comb(nullptr, fa->equation, nullptr, fb->equation);
    }
    return;
  }
  const Status st = classify(t);
  if (flag) {
    if (TheoryAtomClassifier::is_B_colorable(st)) {
      s.a_proof = split_kept(get_zero_proof());
      s.b_proof = split_kept(hyp);
      s.a_sum = get_zero();
      s.b_sum = get_as_rhs(hyp->constraint, hyp->side);
    } else if (TheoryAtomClassifier::is_A_colorable(st)) {
      s.a_proof = split_kept(hyp);
      s.b_proof = split_kept(get_zero_proof());
      s.a_sum = get_as_rhs(hyp->constraint, hyp->side);
      s.b_sum = get_zero();
    } else {
      throw error("AB-mixed term not found in eq_itp map");
    }
    return;
  }
  if (st == TheoryAtomClassifier::AB_MIXED || st == TheoryAtomClassifier::UNKNOWN)
    throw error("AB-mixed term not found in eq_itp map");
  s.a_proof = split_kept(hyp);
  s.a_sum = get_as_rhs(hyp->constraint, hyp->side);
}

void Interpolator::split_mixed_handle_fakehyp(LaFakeHyp* fh, TheoryLit, bool flag,
                                              itp::EqItpMap&) {
  stack_.pop_back();
  SplitData& s = split_cache_[fh];
  const TheoryLit lit = to_lit(fh->constraint);
  const Status st =
      lit.is_undef() ? TheoryAtomClassifier::UNKNOWN : classify(lit.atom());
  if (flag) {
    if (TheoryAtomClassifier::is_B_colorable(st)) {
      s.a_proof = split_kept(fh);
      s.b_proof = split_kept(fh);
      s.a_sum = get_zero();
      s.b_sum = fh->equation;
    } else if (TheoryAtomClassifier::is_A_colorable(st)) {
      s.a_proof = split_kept(fh);
      s.b_proof = split_kept(fh);
      s.a_sum = fh->equation;
      s.b_sum = get_zero();
    } else {
      throw error("AB-mixed term in a LaFakeHyp");
    }
    return;
  }
  if (st == TheoryAtomClassifier::AB_MIXED || st == TheoryAtomClassifier::UNKNOWN)
    throw error("AB-mixed term in a LaFakeHyp");
  s.a_proof = split_kept(fh);
  s.a_sum = fh->equation;
}

void Interpolator::split_mixed_handle_comb(LaComb* comb, TheoryLit, bool flag,
                                           itp::EqItpMap&) {
  bool pushed = false;
  if (split_data(comb->proof1) == nullptr) {
    stack_.push_back(comb->proof1);
    pushed = true;
  }
  if (split_data(comb->proof2) == nullptr) {
    stack_.push_back(comb->proof2);
    pushed = true;
  }
  if (pushed) return;
  stack_.pop_back();
  // Copies: the cache's entries may move while this one is inserted.
  const SplitData c1 = *split_data(comb->proof1);
  const SplitData c2 = *split_data(comb->proof2);
  SplitData s;
  s.a_proof = new LaComb(split_copy_coeff(comb->coeff1), split_kept(c1.a_proof), split_copy_coeff(comb->coeff2),
                         split_kept(c2.a_proof), 0, 0, 0);
  s.a_sum = get_comb(comb->coeff1, c1.a_sum, comb->coeff2, c2.a_sum);
  if (flag) {
    s.b_proof = new LaComb(split_copy_coeff(comb->coeff1), split_kept(c1.b_proof), split_copy_coeff(comb->coeff2),
                           split_kept(c2.b_proof), 0, 0, 0);
    s.b_sum = get_comb(comb->coeff1, c1.b_sum, comb->coeff2, c2.b_sum);
  }
  split_cache_[comb] = s;
}

void Interpolator::split_mixed_handle_comb_imp(LaCombImp* imp, TheoryLit, bool flag,
                                               itp::EqItpMap& map) {
  if (flag) throw error("can't split a LaCombImp");
  SplitData* reason = split_data(imp->reason);
  if (reason == nullptr) {
    stack_.push_back(imp->reason);
    return;
  }
  stack_.pop_back();
  const TheoryLit lit = to_lit(imp->constraint);
  if (!map.empty() && !lit.is_undef() && map.find(lit.atom()) != nullptr)
    throw error("constraint implied by LaCombImp is in the EqItpMap");
  proof::Proof* a = new LaCombImp(imp->constraint, imp->side, split_kept(reason->a_proof));
  // Decided here: the summary of an implied bound is never read without
  // a split, so it is the zero equation rather than none.
  SplitData& s = split_cache_[imp];
  s.a_proof = a;
  s.a_sum = get_zero();
}

}  // namespace zelk::la

namespace zelk::la {

void Interpolator::debug_dump_interpolation_check(
    proof::Proof* proof, const Term_* itp,
    const std::function<void(const std::string&, const Term_*, bool)>& write) {
  const Term_* a = tm_->true_term;
  const Term_* b = tm_->true_term;
  auto add = [&](TheoryLit l) {
    if (l.is_undef()) return;
    const Term_* t = l.sign() ? tm_->make_not(l.atom()) : l.atom();
    const Status s = classify(l.atom());
    if (TheoryAtomClassifier::is_B_colorable(s)) {
      b = tm_->make_and(b, t);
    } else if (TheoryAtomClassifier::is_A_colorable(s)) {
      a = tm_->make_and(a, t);
    }
  };
  // A disequality split states not e for its whole proof; the hypotheses
  // on e below it (real ones, or the fake ones of a split mixed equality)
  // are its two strict cases, not e itself, so they add nothing. Taking
  // their literal as it stands would put e and not e on one side and make
  // both checks hold whatever the interpolant.
  std::vector<const Term_*> neq_atoms;
  auto hyp_lit = [&](int constraint) {
    const TheoryLit l = to_lit(constraint);
    if (l.is_undef()) return;
    if (std::find(neq_atoms.begin(), neq_atoms.end(), l.atom()) != neq_atoms.end()) return;
    add(l);
  };
  stack_.clear();
  std::set<proof::Proof*> seen;
  stack_.push_back(proof);
  while (!stack_.empty()) {
    proof::Proof* n = stack_.back();
    stack_.pop_back();
    if (n == nullptr || !seen.insert(n).second) continue;
    if (auto* hyp = dynamic_cast<LaHyp*>(n)) {
      if (!is_zero_constr(hyp->constraint)) hyp_lit(hyp->constraint);
    } else if (auto* comb = dynamic_cast<LaComb*>(n)) {
      stack_.push_back(comb->proof1);
      stack_.push_back(comb->proof2);
    } else if (auto* imp = dynamic_cast<LaCombImp*>(n)) {
      stack_.push_back(imp->reason);
      const TheoryLit l = to_lit(imp->constraint);
      if (!l.is_undef()) add(~l);
    } else if (auto* tight = dynamic_cast<laz::LaZTighteningProof*>(n)) {
      for (int c : tight->sources) add(to_lit(c));
    } else if (auto* fake = dynamic_cast<LaFakeHyp*>(n)) {
      hyp_lit(fake->constraint);
    } else if (auto* neq = dynamic_cast<LaNeq*>(n)) {
      stack_.push_back(neq->proof1);
      stack_.push_back(neq->proof2);
      const TheoryLit l = to_lit(neq->constraint);
      if (!l.is_undef()) {
        neq_atoms.push_back(l.atom());
        add(TheoryLit(l.atom(), true));
      }
    } else if (auto* split = dynamic_cast<LaEqSplitLemma*>(n)) {
      const Status s = classify(split->eq_atom);
      if (TheoryAtomClassifier::is_B_colorable(s)) {
        b = tm_->false_term;
      } else if (TheoryAtomClassifier::is_A_colorable(s)) {
        a = tm_->false_term;
      }
    }
  }
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%03d.smt2", dump_counter_++);
  write(std::string("la_a_imp_itp") + suffix, tm_->make_and(a, tm_->make_not(itp)), true);
  write(std::string("la_b_and_itp") + suffix, tm_->make_and(b, itp), true);
  write(std::string("la_a") + suffix, a, false);
  write(std::string("la_b") + suffix, b, false);
  write(std::string("la_itp") + suffix, itp, false);
}

}  // namespace zelk::la

namespace zelk::la {

namespace {
// Whether the variable parts of e and f agree (constants and epsilon aside).
bool join_same_vars(const Equation& e, const Equation& f, int eps) {
  std::size_t n = 0;
  for (const auto& vc : e) {
    if (vc.var == eps) continue;
    ++n;
    if (f.get_coeff(vc.var) != vc.coeff) return false;
  }
  for (const auto& vc : f)
    if (vc.var != eps) --n;
  return n == 0;
}
}  // namespace

proof::Proof* Interpolator::replace_negated_bound(proof::Proof* p, TheoryLit l, LaHyp* strict) {
  // Looked up by node only; the rewritten nodes are built children first.
  std::unordered_map<proof::Proof*, proof::Proof*> done;
  std::vector<proof::Proof*> work{p};
  bool failed = false;
  auto take = [&](proof::Proof* n) {
    proof::Proof* r = done.at(n);
    r->keep();
    return r;
  };
  while (!work.empty() && !failed) {
    proof::Proof* n = work.back();
    if (done.find(n) != done.end()) {
      work.pop_back();
      continue;
    }
    if (auto* comb = dynamic_cast<LaComb*>(n)) {
      const bool have1 = done.find(comb->proof1) != done.end();
      const bool have2 = done.find(comb->proof2) != done.end();
      if (!have1 || !have2) {
        if (!have1) work.push_back(comb->proof1);
        if (!have2) work.push_back(comb->proof2);
        continue;
      }
      proof::Proof* c1 = take(comb->proof1);
      proof::Proof* c2 = take(comb->proof2);
      done.emplace(n, new LaComb(split_copy_coeff(comb->coeff1), c1, split_copy_coeff(comb->coeff2),
                                 c2, 0, 0, 0));
    } else if (auto* imp = dynamic_cast<LaCombImp*>(n)) {
      // An implied l: its negation joined with the reason is the conflict.
      if (to_lit(imp->constraint) != l) {
        failed = true;
        break;
      }
      if (done.find(imp->reason) == done.end()) {
        work.push_back(imp->reason);
        continue;
      }
      proof::Proof* reason = take(imp->reason);
      strict->keep();
      done.emplace(n, new LaComb(nullptr, strict, nullptr, reason, 0, 0, 0));
    } else if (auto* hyp = dynamic_cast<LaHyp*>(n)) {
      if (!is_zero_constr(hyp->constraint) && to_lit(hyp->constraint) == ~l) {
        strict->keep();
        done.emplace(n, strict);
      } else {
        done.emplace(n, split_kept(hyp));
      }
    } else {
      failed = true;
      break;
    }
    work.pop_back();
  }
  proof::Proof* out = failed ? nullptr : take(p);
  for (auto& entry : done) proof::release(entry.second);
  return out;
}

proof::Proof* Interpolator::join_split_directions(const Term_* eq, TheoryLit l1, proof::Proof* p1,
                                                  TheoryLit l2, proof::Proof* p2) {
  clear_cache();
  const int neq = mapper_->to_constraint(TheoryLit(eq, true));
  if (neq == 0) return nullptr;
  const TheoryLit lits[2] = {l1, l2};
  proof::Proof* const proofs[2] = {p1, p2};
  proof::Proof* joined[2] = {nullptr, nullptr};
  int sides[2] = {0, 0};
  bool ok = true;
  for (int i = 0; i < 2 && ok; ++i) {
    const int nc = mapper_->to_constraint(~lits[i]);
    if (nc == 0) {
      ok = false;
      break;
    }
    // The strict side of not eq with the variable part of not l_i.
    const Equation r(*get_as_rhs(nc, 0));
    for (int side : {1, -1})
      if (join_same_vars(*get_as_rhs(neq, side), r, epsilon_var_)) sides[i] = side;
    if (sides[i] == 0) {
      ok = false;
      break;
    }
    auto* strict = new LaHyp(neq, sides[i]);
    joined[i] = replace_negated_bound(proofs[i], lits[i], strict);
    proof::release(strict);
    Equation sum;
    ok = joined[i] != nullptr && proof_sum(joined[i], sum) && is_contradiction(sum);
  }
  clear_cache();
  if (!ok || sides[0] != -sides[1]) {
    for (proof::Proof* j : joined) proof::release(j);
    return nullptr;
  }
  return new LaNeq(neq, joined[0], joined[1]);
}

}  // namespace zelk::la
