// Equality elimination and bound tightening, and the rewriting of simplex
// proofs over tightened constraints.
//
// Every equality on the simplex's stack enters the incremental Diophantine
// system; every other integer constraint is rewritten by its eliminations,
// divided by the gcd of the remaining coefficients and rounded to the
// integer side. The tightened constraints are told to the simplex as
// internal constraints and checked there for the length of one call; a
// conflict among them is a conflict over the constraints they came from.
#include <algorithm>
#include <map>
#include <typeinfo>

#include "solver/base/exception.hpp"
#include "solver/base/logger.hpp"
#include "solver/la/constraint_mapper.hpp"
#include "solver/la/la_solver.hpp"
#include "solver/la/laz_proof.hpp"
#include "solver/la/laz_solver.hpp"
#include "solver/la/term_mapper.hpp"

namespace zelk::laz {

Equation* Solver::get_equation(int index) {
  auto known = equations_.find(index);
  if (known != equations_.end()) return known->second;
  const la::LinearTerm* lt = get_linear_term(index);
  bool integral = lt->relation != la::LinearTerm::NE && !lt->equation.empty();
  for (const la::Equation::VarCoeff& t : lt->equation) integral = integral && is_int_var(t.var);
  if (!integral) {
    equations_[index] = nullptr;
    return nullptr;
  }
  Equation* e = new Equation();
  integer_form(lt->equation, lt->constant, lt->relation, e);
  equations_[index] = e;
  return e;
}

void Solver::integer_form(const la::Equation& sum, const QNumber& constant,
                          la::LinearTerm::op relation, Equation* e) {
  QNumber l(1);
  for (const la::Equation::VarCoeff& t : sum) {
    e->add_var(t.coeff, t.var);
    if (!t.coeff.is_integer()) {
      // l := lcm(l, denominator)
      const QNumber den = t.coeff.get_den();
      QNumber m(l);
      m *= den;
      m /= gcd(l, den);
      l = m;
    }
  }
  if (l != 1) e->mult(l);
  QNumber c = constant;
  c *= l;
  // The sum times l takes integer values, so a strict relation tightens to
  // the next integer: sum < c is sum <= ceil(c) - 1 (c - 1 for an integer
  // c), sum > c is sum >= floor(c) + 1.
  if (relation == la::LinearTerm::LT) {
    c = c.is_integer() ? c - 1L : c.floor();
  } else if (relation == la::LinearTerm::GT) {
    c = c.floor() + 1L;
  }
  c.self_neg();
  if (!c.is_integer()) {
    const QNumber den = c.get_den();
    e->mult(den);
    c *= den;
  }
  e->add_const(c);
  if (!e->has_const()) e->add_const(QNumber());  // a stored constant, also when 0
}

// A real variable r is fixed by an equality a*r + sum b_i*x_i = c on the
// stack whose other variables x_i are integer variables (or reals fixed so
// before): r = c/a - sum (b_i/a)*x_i wherever the equality holds, a
// combination of integers with rational coefficients. (is_int t) reads
// t = floor(t), so (is_int (/ r 2)) fixes r to 2*floor(r/2). A constraint
// over integers and such reals, with every real replaced by its combination,
// is a constraint over integers alone that holds wherever the constraint and
// the equalities do, and only that constraint is rounded: r itself need not
// be integral (x + 4/3*r = 5 fixes r to a multiple of 1/4 plus 15/4). The
// combination kept is expanded down to integer variables. The equalities stay
// where they are: the Diophantine system sees integer equations only, and
// the models keep reading r from the simplex. Also with proofs kept: there a
// constraint tightened so has a proof step that names its sources only (see
// check_substitute_equalities), which unsat cores need and nothing reads as
// a cut.
bool Solver::find_real_definitions() {
  std::vector<RealDefinition> found;
  hsh::HashMap<int, std::size_t> at;
  {
    const std::vector<int> stack = stack_indices(simplex_);
    // Two bounds "sum <= k" and "sum >= k" over reals pin the sum to k as an
    // equality would (the lex engine fixes an objective so, and a real
    // between equal bounds is the constant k): the pair fixes a real like
    // one. It counts at the later bound and names both.
    //
    // This runs at every check, and the search mostly pushes and pops bounds
    // over integers: the pairs are found again only when the bounds over
    // reals on the stack changed, and whether a constraint is such a bound
    // is kept per constraint.
    std::vector<int> bounds;
    std::vector<int> defining;  // the equalities and pinned pairs, in stack order
    for (int c : stack) {
      auto known = bound_forms_.find(c);
      if (known == bound_forms_.end()) {
        const la::LinearTerm* lt = get_linear_term(c);
        BoundForm b;
        b.equality = lt->relation == la::LinearTerm::EQ;
        if (lt->relation == la::LinearTerm::LE || lt->relation == la::LinearTerm::GE)
          for (const la::Equation::VarCoeff& t : lt->equation)
            b.over_reals = b.over_reals || (t.coeff.sign() != 0 && !is_int_var(t.var));
        if (b.over_reals) {
          // The bound in the form "form <= 0".
          b.form = Equation(lt->equation);
          b.form.add_const(lt->constant.neg());
          if (lt->relation == la::LinearTerm::GE) b.form.mult(QNumber(-1));
          if (!b.form.has_const()) b.form.add_const(QNumber());
          b.opposite = b.form;
          b.opposite.mult(QNumber(-1));
          if (!b.opposite.has_const()) b.opposite.add_const(QNumber());
          b.hash = Equation_hash_eq()(b.form);
          b.opposite_hash = Equation_hash_eq()(b.opposite);
        }
        known = bound_forms_.insert({c, std::move(b)}).first;
      }
      if (known->second.over_reals) bounds.push_back(c);
      if (known->second.equality) defining.push_back(c);
    }
    if (bounds != pinned_pair_bounds_) {
      pinned_pair_bounds_ = bounds;
      pinned_pairs_.clear();
      // By hash, each checked against the form itself; two forms of one
      // hash keep the first, which at worst misses a pair.
      hsh::HashMap<std::uint64_t, int> lower_forms;
      for (int c : bounds) {
        const BoundForm& b = bound_forms_.find(c)->second;
        auto partner = lower_forms.find(b.opposite_hash);
        if (partner != lower_forms.end() &&
            Equation_hash_eq()(b.opposite, bound_forms_.find(partner->second)->second.form)) {
          if (partner->second != c) pinned_pairs_[c] = partner->second;
          continue;
        }
        lower_forms.insert({b.hash, c});
      }
    }
    const hsh::HashMap<int, int>& pinned_pairs = pinned_pairs_;
    // A pass finds the definitions that rest on those found before it; one
    // more only when an equality had two or more reals left open. Pinned
    // pairs come in only once the equalities have fixed what they can.
    if (!pinned_pairs.empty()) {
      defining.clear();
      for (int c : stack)
        if (bound_forms_.find(c)->second.equality || pinned_pairs.find(c) != pinned_pairs.end())
          defining.push_back(c);
    }
    for (int round = 0; round < (pinned_pairs.empty() ? 1 : 2); ++round) {
      for (bool more = true; more;) {
        bool found_now = false, open = false;
        for (int c : defining) {
          const la::LinearTerm* lt = get_linear_term(c);
          auto pinned = pinned_pairs.find(c);
          if (lt->relation != la::LinearTerm::EQ && (round == 0 || pinned == pinned_pairs.end()))
            continue;
          int real = 0;
          QNumber a;
          bool single = true;
          for (const la::Equation::VarCoeff& t : lt->equation) {
            if (t.coeff.sign() == 0 || is_int_var(t.var) || at.find(t.var) != at.end()) continue;
            if (real != 0) single = false;
            real = t.var;
            a = t.coeff;
          }
          if (!single) open = true;
          if (!single || real == 0) continue;
          RealDefinition d;
          d.var = real;
          d.constraint = c;
          QNumber q = lt->constant;
          q /= a;
          d.value.add_const(q);
          for (const la::Equation::VarCoeff& t : lt->equation) {
            if (t.var == real || t.coeff.sign() == 0) continue;
            q = t.coeff;
            q /= a;
            q.self_neg();
            auto known = at.find(t.var);
            if (known == at.end()) {
              d.value.add_var(q, t.var);
              continue;
            }
            const RealDefinition& inner = found[known->second];
            for (const la::Equation::VarCoeff& u : inner.value) {
              QNumber k = q;
              k *= u.coeff;
              d.value.add_var(k, u.var);
            }
            QNumber k = q;
            k *= inner.value.get_const();
            d.value.add_const(k);
            d.sources.insert(d.sources.end(), inner.sources.begin(), inner.sources.end());
          }
          d.sources.push_back(c);
          if (pinned != pinned_pairs.end()) {
            d.partner = pinned->second;
            d.sources.push_back(d.partner);
          }
          std::sort(d.sources.begin(), d.sources.end());
          d.sources.erase(std::unique(d.sources.begin(), d.sources.end()), d.sources.end());
          at[real] = found.size();
          found.push_back(std::move(d));
          found_now = true;
        }
        more = found_now && open;
      }
    }
  }
  bool same = found.size() == real_definitions_.size();
  const Equation_hash_eq equal;
  for (std::size_t k = 0; same && k < found.size(); ++k) {
    const RealDefinition& x = found[k];
    const RealDefinition& y = real_definitions_[k];
    same = x.var == y.var && x.constraint == y.constraint && x.sources == y.sources &&
           equal(x.value, y.value);
  }
  if (same) return false;
  real_definitions_.swap(found);
  real_definition_at_ = std::move(at);
  defining_bounds_.clear();
  for (const RealDefinition& d : real_definitions_) {
    if (d.partner == 0) continue;
    defining_bounds_.insert(d.constraint);
    defining_bounds_.insert(d.partner);
  }
  return true;
}

// The integer form of lt with its fixed reals replaced by their combinations
// of integers, and the equalities that fix them in *sources; false when lt
// has a real that is not fixed so, or none at all.
bool Solver::defined_integer_equation(const la::LinearTerm& lt, Equation* e,
                                      std::vector<int>* sources) {
  if (lt.relation == la::LinearTerm::NE || lt.equation.empty() || real_definitions_.empty())
    return false;
  la::Equation sum;
  QNumber constant = lt.constant;
  bool replaced = false;
  sources->clear();
  for (const la::Equation::VarCoeff& t : lt.equation) {
    if (t.coeff.sign() == 0) continue;
    if (is_int_var(t.var)) {
      sum.add_var(t.coeff, t.var);
      continue;
    }
    auto known = real_definition_at_.find(t.var);
    if (known == real_definition_at_.end()) return false;
    const RealDefinition& d = real_definitions_[known->second];
    for (const la::Equation::VarCoeff& u : d.value) {
      QNumber k = t.coeff;
      k *= u.coeff;
      sum.add_var(k, u.var);
    }
    QNumber k = t.coeff;
    k *= d.value.get_const();
    constant -= k;
    sources->insert(sources->end(), d.sources.begin(), d.sources.end());
    replaced = true;
  }
  if (!replaced) return false;
  std::sort(sources->begin(), sources->end());
  sources->erase(std::unique(sources->begin(), sources->end()), sources->end());
  integer_form(sum, constant, lt.relation, e);
  return true;
}

void Solver::add_pinning_partners(std::vector<int>& ids) const {
  if (pinned_by_.empty() && derived_sources_.empty()) return;
  std::vector<int> out;
  out.reserve(ids.size() + 1);
  for (int id : ids) {
    out.push_back(id);
    auto partner = pinned_by_.find(id);
    if (partner != pinned_by_.end()) out.push_back(partner->second);
    auto sources = derived_sources_.find(id);
    if (sources != derived_sources_.end())
      out.insert(out.end(), sources->second.begin(), sources->second.end());
  }
  ids.swap(out);
}

// The integer form of constraint c over fixed reals (see
// find_real_definitions) when every equality it rests on lies below c on
// the stack, as does every equation the system holds: then c leaves the
// system before any of them leaves the stack, and the system's own order
// stays the stack's. Not for an equality that fixes one of its own reals.
bool Solver::derived_equation(int c, const hsh::HashMap<int, std::size_t>& position,
                              std::size_t above, Equation* e, std::vector<int>* sources) {
  auto at = position.find(c);
  if (at == position.end() || at->second < above) return false;
  if (!defined_integer_equation(*get_linear_term(c), e, sources) || e->empty()) return false;
  for (int s : *sources) {
    auto below = position.find(s);
    if (s == c || below == position.end() || below->second >= at->second) return false;
  }
  return true;
}

void Solver::record_equational_conflict() {
  conflict_.clear();
  conflict_coeffs_.clear();
  diophantine_.get_unsat_proof(&conflict_, proofs_enabled_ ? &conflict_coeffs_ : nullptr);
  add_pinning_partners(conflict_);
  // A refutation through an equation over fixed reals names the equalities
  // that fix them without multipliers; its proof states the sources alone.
  if (proofs_enabled_ && conflict_.size() == conflict_coeffs_.size())
    set_conflict_proof(new LaZEqSubProof(conflict_, conflict_coeffs_));
  ++num_equational_conflicts_;
}

bool Solver::check_equalities() {
  if (integrality_status_ != 0 || !config_->laz_equality_elimination) return true;
  bool ok = diophantine_.check();
  if (ok) {
    // A lower and an upper integer bound of equal value on one sum pin it:
    // the pair is an equality as well, which the system eliminates like one
    // (strict pairs such as k < sum < k + 2 meet here after rounding). It
    // enters under the index of the bound that comes later on the stack, so
    // that it leaves with that bound; its proofs name both bounds. The proof
    // nodes of the system know only equality atoms, so not with proofs.
    // Each bound is kept in the form "form <= 0".
    //
    // A constraint over reals that equalities fix over integers enters in
    // its form over those integers (see find_real_definitions), naming those
    // equalities besides itself.
    const bool pin = !proofs_enabled_;
    hsh::HashMap<Equation, int, Equation_hash_eq, Equation_hash_eq> bound_forms;
    hsh::HashMap<int, std::vector<int>> bound_sources;
    const std::vector<int> stack = stack_indices(simplex_);
    hsh::HashMap<int, std::size_t> position;
    if (find_real_definitions()) diophantine_changed_ = true;
    // One past the highest place on the stack of an equation in the system.
    std::size_t above = 0;
    if (!real_definitions_.empty()) {
      for (std::size_t k = 0; k < stack.size(); ++k) {
        position[stack[k]] = k;
        if (diophantine_.has_equation(stack[k])) above = k + 1;
      }
    }
    for (int c : stack) {
      const la::LinearTerm::op relation = get_linear_term(c)->relation;
      const bool is_bound = relation == la::LinearTerm::LE || relation == la::LinearTerm::GE;
      if (relation != la::LinearTerm::EQ && !(pin && is_bound)) continue;
      if (diophantine_.has_equation(c)) continue;
      Equation* e = get_equation(c);
      Equation derived;
      std::vector<int> sources;
      if (e == nullptr && !position.empty() &&
          derived_equation(c, position, above, &derived, &sources))
        e = &derived;
      if (e == nullptr) continue;
      if (is_bound) {
        // A single variable between equal bounds is fixed by the simplex
        // already; eliminating it would only reshape the other constraints.
        if (e->size() < 2) continue;
        Equation form(*e);
        if (relation == la::LinearTerm::GE) form.mult(QNumber(-1));
        Equation opposite(form);
        opposite.mult(QNumber(-1));
        auto partner = bound_forms.find(opposite);
        if (partner == bound_forms.end()) {
          if (!sources.empty()) bound_sources[c] = std::move(sources);
          bound_forms.insert({std::move(form), c});
          continue;
        }
        pinned_by_[c] = partner->second;
        auto more = bound_sources.find(partner->second);
        if (more != bound_sources.end())
          sources.insert(sources.end(), more->second.begin(), more->second.end());
      }
      diophantine_changed_ = true;
      if (!position.empty()) above = position[c] + 1;
      if (!sources.empty()) derived_sources_[c] = std::move(sources);
      for (const la::Equation::VarCoeff& t : *e) fresh_var_provider_->forget(t.var);
      if (!diophantine_.add_equation(c, *e)) {
        ok = false;
        break;
      }
    }
    if (ok) ok = diophantine_.check();
  }
  if (!ok) record_equational_conflict();
  if (diophantine_changed_) {
    tightened_upto_ = -1;
    tightening_cache_.clear();
  }
  diophantine_changed_ = false;
  return ok;
}

int Solver::find_in_tightening_cache(int index) const {
  auto it = tightening_cache_.find(index);
  return it == tightening_cache_.end() ? -1 : it->second;
}

bool Solver::has_rational_var(const la::LinearTerm& lt) const {
  for (const la::Equation::VarCoeff& t : lt.equation)
    if (t.coeff.sign() != 0 && !is_int_var(t.var) && !diophantine_.is_artificial_var(t.var, false))
      return true;
  return false;
}

// A constraint over rational variables and eliminated integer ones, with the
// eliminated ones replaced by their substitutions. The integer model reads an
// eliminated variable through its substitution, not at the simplex's value
// for it: the rational variables must meet the constraint at that point, so
// the simplex gets it in this form beside the tightened integer
// constraints. Nothing is rounded (the sum is not integral). Equalities only:
// an inequality met at the simplex's values is checked at the reported point
// when the model is taken. False when lt has no rational variable or no
// eliminated one, or rewrites to a constant; also when proofs are kept (the
// rewritten form has no proof step of its own).
bool Solver::substituted_mixed_term(const la::LinearTerm& lt, la::LinearTerm* out,
                                    std::vector<int>* ids) {
  if (proofs_enabled_ || lt.relation != la::LinearTerm::EQ || lt.equation.empty() ||
      !has_rational_var(lt))
    return false;
  bool eliminated = false;
  Equation in;
  for (const la::Equation::VarCoeff& t : lt.equation) {
    if (t.coeff.sign() == 0) continue;
    eliminated = eliminated || diophantine_.has_substitution(t.var);
    in.add_var(t.coeff, t.var);
  }
  if (!eliminated) return false;
  in.add_const(lt.constant.neg());
  Equation rewritten;
  if (!diophantine_.do_apply_substitution(in, &rewritten)) return false;
  out->relation = lt.relation;
  out->equation = la::Equation();
  ids->clear();
  for (const la::Equation::VarCoeff& t : rewritten) {
    if (t.coeff.sign() == 0) continue;
    if (t.var < 0)
      ids->push_back(-t.var);
    else
      out->equation.add_var(t.coeff, t.var);
  }
  out->constant = rewritten.has_const() ? rewritten.get_const().neg() : QNumber();
  return !out->equation.empty();
}

// The rewritten constraint: out's terms with the relation of lt, made
// non-strict (the equation's constant already carries the strictness), and
// the constant rounded to the integer side.
la::LinearTerm Solver::tightened_term(const la::LinearTerm& lt, const Equation& out) {
  la::LinearTerm t;
  t.relation = lt.relation;
  if (t.relation == la::LinearTerm::LT) t.relation = la::LinearTerm::LE;
  if (t.relation == la::LinearTerm::GT) t.relation = la::LinearTerm::GE;
  for (const la::Equation::VarCoeff& e : out)
    if (e.coeff.sign() != 0) t.equation.add_var(e.coeff, e.var);
  const QNumber minus_k = out.get_const().neg();
  t.constant = minus_k.floor();
  if (t.relation == la::LinearTerm::GE && !minus_k.is_integer()) t.constant += 1L;
  return t;
}

void Solver::tell_internal(int index, const la::LinearTerm& lt, bool is_int) {
  constraint_mapper_->tell_constraint(simplex_, index, lt, is_int);
  if (simplex_->has_constraint(index)) simplex_->constraint(index).internal = 1;
}

// An equality over integers and fixed reals, read over the integers alone,
// has an integer solution only when the gcd of its coefficients divides its
// constant (2*m - n = 1/2 has none): false when it does, or when the
// equality has a real that is not fixed so; otherwise true, with the
// equalities it depends on (besides itself) in *sources.
bool Solver::integer_equality_fails(const la::LinearTerm& lt, std::vector<int>* sources) {
  Equation e;
  std::vector<int> definitions;
  if (!defined_integer_equation(lt, &e, &definitions)) return false;
  Equation out;
  std::vector<int> ids;
  diophantine_.apply_substitution(e, &out, &ids, nullptr, nullptr);
  const bool fails = out.empty() ? out.get_const().sign() != 0 : !out.get_const().is_integer();
  if (!fails) return false;
  add_pinning_partners(ids);
  ids.insert(ids.end(), definitions.begin(), definitions.end());
  sources->swap(ids);
  return true;
}

// A real that only inequalities bound hides what they say about the integers
// around it: 4*x < r <= y says 4*x < y, over integers 4*x + 1 <= y, which
// splits on x and y would chase without end. For a real that no equality or
// disequality on the stack names and that few lower and upper bounding
// constraints meet, every lower one is combined with every upper one so that
// the real cancels. A combination over integer variables alone holds
// wherever its pair does, and is rounded and told like any tightened
// constraint, naming the pair as its sources. Its proof step names them
// without multipliers, as for fixed reals: readers of proofs refuse it. The
// combination rests on the two constraints alone, so it is kept per pair
// until either index is retracted. False on a combination that cannot hold.
bool Solver::eliminate_bounded_reals(const std::vector<int>& active, std::vector<int>* to_push) {
  constexpr std::size_t kMaxPairs = 4;
  // Per real, the constraints that bound it from below and from above.
  std::map<int, std::pair<std::vector<int>, std::vector<int>>> bounds;
  std::vector<int> named_otherwise;
  for (int c : active) {
    const la::LinearTerm* lt = get_linear_term(c);
    const bool below_form = lt->relation == la::LinearTerm::LE || lt->relation == la::LinearTerm::LT;
    const bool above_form = lt->relation == la::LinearTerm::GE || lt->relation == la::LinearTerm::GT;
    for (const la::Equation::VarCoeff& t : lt->equation) {
      if (t.coeff.sign() == 0 || is_int_var(t.var)) continue;
      if (!below_form && !above_form) {
        named_otherwise.push_back(t.var);
        continue;
      }
      // In the form "sum <= k" a positive coefficient bounds the real from above.
      const bool upper = (t.coeff.sign() > 0) == below_form;
      auto& entry = bounds[t.var];
      (upper ? entry.second : entry.first).push_back(c);
    }
  }
  for (int v : named_otherwise) bounds.erase(v);
  for (const auto& [real, sides] : bounds) {
    const std::size_t pairs = sides.first.size() * sides.second.size();
    if (pairs == 0 || pairs > kMaxPairs) continue;
    for (int l : sides.first) {
      for (int u : sides.second) {
        if (l == u) continue;
        auto known = eliminated_pairs_.find({l, u});
        if (known != eliminated_pairs_.end()) {
          if (known->second < 0) continue;
          const la::LinearTerm* lc = get_linear_term(known->second);
          if (!lc->is_true()) {
            tell_internal(known->second, *lc, true);
            to_push->push_back(known->second);
          }
          continue;
        }
        // The sum of both in the form "sum <= k" (or "<"), each scaled so
        // that the real's coefficients are 1 and -1.
        la::LinearTerm combined;
        bool strict = false;
        for (int c : {l, u}) {
          const la::LinearTerm* lt = get_linear_term(c);
          const bool flip = lt->relation == la::LinearTerm::GE || lt->relation == la::LinearTerm::GT;
          strict = strict || lt->relation == la::LinearTerm::LT || lt->relation == la::LinearTerm::GT;
          QNumber a;
          for (const la::Equation::VarCoeff& t : lt->equation)
            if (t.var == real) a += t.coeff;
          QNumber scale(1);
          scale /= abs(a);
          if (flip) scale.self_neg();
          for (const la::Equation::VarCoeff& t : lt->equation) {
            QNumber k = t.coeff;
            k *= scale;
            combined.equation.add_var(k, t.var);
          }
          QNumber k = lt->constant;
          k *= scale;
          combined.constant += k;
        }
        combined.relation = strict ? la::LinearTerm::LT : la::LinearTerm::LE;
        bool over_integers = !combined.equation.empty();
        for (const la::Equation::VarCoeff& t : combined.equation)
          over_integers = over_integers && is_int_var(t.var);
        if (!over_integers) {
          eliminated_pairs_[{l, u}] = -1;
          continue;
        }
        Equation e;
        integer_form(combined.equation, combined.constant, combined.relation, &e);
        la::LinearTerm t = tightened_term(combined, e);
        log(4) << "real " << real << " eliminated: " << combined << " --> " << t << endlog;
        if (t.is_false()) {
          conflict_ = {l, u};
          return false;
        }
        const int n = term_mapper_->take_constraint();
        tightening_sources_[n] = {l, u};
        la::LinearTerm& stored = linear_terms_[n];
        stored = std::move(t);
        eliminated_pairs_[{l, u}] = n;
        if (!stored.is_true()) {
          tell_internal(n, stored, true);
          to_push->push_back(n);
        }
      }
    }
  }
  return true;
}

lbool Solver::check_substitute_equalities(const hsh::HashSet<TheoryLit>& ignored,
                                          bool allow_internal_bb) {
  if (integrality_status_ != 0) return l_True;
  if (find_real_definitions()) {
    tightened_upto_ = -1;
    tightening_cache_.clear();
  }
  std::vector<int> to_push;
  std::vector<int> active;
  bool tightening_conflict = false;
  int p = 0;
  for (int i : stack_indices(simplex_)) {
    const TheoryLit lit = term_mapper_->constraint_to_lit(i);
    if (!lit.is_undef() && ignored.find(lit) != ignored.end()) {
      log(4) << "ignoring constraint: " << i << " (linear: " << *get_linear_term(i) << ")"
             << endlog;
      continue;
    }
    active.push_back(i);
    const int position = p++;
    if (tightened_upto_ < position) {
      tightened_upto_ = position;
      const la::LinearTerm* lt = get_linear_term(i);
      if (lt->relation == la::LinearTerm::EQ && integer_equality_fails(*lt, &conflict_)) {
        conflict_.push_back(i);
        tightening_sources_[0] = conflict_;
        tightening_cache_[i] = 0;
        tightening_conflict = true;
        break;
      }
      la::LinearTerm mixed;
      std::vector<int> mixed_ids;
      if (substituted_mixed_term(*lt, &mixed, &mixed_ids)) {
        add_pinning_partners(mixed_ids);
        mixed_ids.push_back(i);
        log(4) << "substitution: " << *lt << " --> " << mixed << endlog;
        const int n = term_mapper_->take_constraint();
        tightening_sources_[n] = std::move(mixed_ids);
        la::LinearTerm& stored = linear_terms_[n];
        stored = std::move(mixed);
        tell_internal(n, stored, false);
        to_push.push_back(n);
        tightening_cache_[i] = n;
        continue;
      }
      if (lt->relation == la::LinearTerm::EQ || defining_bounds_.find(i) != defining_bounds_.end())
        continue;
      Equation* e = get_equation(i);
      // Over fixed reals the constraint is read over the integers that fix
      // them: rounded so, it cuts off what splits on those integers would
      // chase without end (n < r < n + 1 with r = 2*m).
      Equation over_integers;
      std::vector<int> definitions;
      if (e == nullptr && defined_integer_equation(*lt, &over_integers, &definitions))
        e = &over_integers;
      if (e == nullptr) continue;
      Equation out;
      std::vector<int> ids;
      std::vector<QNumber> coeffs;
      QNumber g;
      if (!diophantine_.apply_substitution(*e, &out, &ids, proofs_enabled_ ? &g : nullptr,
                                           proofs_enabled_ ? &coeffs : nullptr) &&
          e != &over_integers) {
        tightening_cache_.erase(i);
        continue;
      }
      add_pinning_partners(ids);
      ids.insert(ids.end(), definitions.begin(), definitions.end());
      ids.push_back(i);
      log(4) << "substitution: " << *e << " --> " << out << endlog;
      la::LinearTerm t = tightened_term(*lt, out);
      if (t.is_false()) {
        conflict_ = ids;
        tightening_sources_[0] = ids;
        tightening_cache_[i] = 0;
        tightening_conflict = true;
        break;
      }
      const int n = term_mapper_->take_constraint();
      const bool trivial = t.is_true();
      tightening_sources_[n] = std::move(ids);
      // Over fixed reals the proof step names its sources without
      // multipliers: a cut read from it (an interpolant's floor over the
      // A part) would assume that part integral, and the reals in it are
      // not. Readers of proofs refuse such a step rather than misread it.
      if (proofs_enabled_ && e != &over_integers) tightening_proofs_[n] = {g, std::move(coeffs)};
      la::LinearTerm& stored = linear_terms_[n];
      stored = std::move(t);
      if (!trivial) {
        tell_internal(n, stored, true);
        to_push.push_back(n);
      }
      tightening_cache_[i] = n;
      continue;
    }
    const int c = find_in_tightening_cache(i);
    if (c < 0) continue;
    if (c > 0) {
      log(4) << "substitution found in cache: " << *get_linear_term(i) << " --> "
             << *get_linear_term(c) << endlog;
      const la::LinearTerm* lc = get_linear_term(c);
      if (!lc->is_true()) {
        tell_internal(c, *lc, !has_rational_var(*lc));
        to_push.push_back(c);
      }
    } else {
      log(4) << "substitution found in cache: " << *get_linear_term(i) << " --> " << endlog;
      conflict_ = tightening_sources_[0];
      tightening_conflict = true;
      break;
    }
  }
  if (tightening_conflict) {
    ++num_tightening_conflicts_;
    log(4) << "conflict found while substituting equalities" << endlog;
    return l_False;
  }
  if (!eliminate_bounded_reals(active, &to_push)) {
    ++num_tightening_conflicts_;
    return l_False;
  }

  lbool answer = l_Undef;
  std::size_t pushed = 0;
  try {
    for (int n : to_push) {
      simplex_->push_constraint(n);
      ++pushed;
      if (simplex_->check(false)) continue;
      ++num_tightening_conflicts_;
      std::vector<int> simplex_conflict;
      simplex_conflict.swap(simplex_->conflict_set());
      if (proofs_enabled_) set_conflict_proof(get_tightening_proof(simplex_->get_conflict_proof()));
      conflict_.clear();
      for (int c : simplex_conflict) {
        const std::vector<int>* sources = tightening_sources(c);
        if (sources != nullptr)
          conflict_.insert(conflict_.end(), sources->begin(), sources->end());
        else
          conflict_.push_back(c);
      }
      answer = l_False;
      break;
    }
    if (answer.is_undef() && allow_internal_bb && config_->laz_internal_branch_and_bound) {
      unsigned limit = static_cast<unsigned>(config_->laz_internal_branch_and_bound_limit);
      if (limit == 1)
        limit = static_cast<unsigned>(std::max<std::size_t>(
            100, std::min<std::size_t>(1000, constraint_mapper_->get_all_vars().size())));
      const int r = internal_bb(ignored, limit);
      if (r > 0) {
        integrality_status_ = r == 1 ? 3 : 4;
        answer = l_True;
      } else if (r < 0) {
        ++num_internal_bb_conflicts_;
        answer = l_False;
      }
    }
  } catch (...) {
    // A termination request leaves the stack as the caller pushed it.
    for (std::size_t k = 0; k < pushed; ++k) simplex_->pop_constraint();
    throw;
  }
  // The tightened constraints leave the stack again; they stay told until
  // their indices are retracted.
  for (std::size_t k = 0; k < pushed; ++k) simplex_->pop_constraint();
  return answer;
}

bool Solver::eval_to_zero(la::Solver* s, const Equation& e) {
  la::DNumber v(e.get_const(), 0);
  la::DNumber x;
  for (const la::Equation::VarCoeff& t : e)
    if (s->get_abstract_value(t.var, &x)) v.add_mul(x, t.coeff);
  return v.rational().sign() == 0 && v.delta().sign() == 0;
}

proof::Proof* Solver::get_tightening_proof(proof::Proof* p) {
  tightening_proof_cache_.clear();
  const int w = term_mapper_->next_var();
  std::vector<proof::Proof*> stack{p};
  auto result_of = [this](proof::Proof* n) -> proof::Proof*& { return tightening_proof_cache_[n]; };
  while (!stack.empty()) {
    proof::Proof* n = stack.back();
    proof::Proof*& r = result_of(n);
    if (r != nullptr) {
      stack.pop_back();
      continue;
    }
    if (auto* comb = dynamic_cast<la::LaComb*>(n)) {
      proof::Proof*& r1 = result_of(comb->proof1);
      proof::Proof*& r2 = result_of(comb->proof2);
      if (r1 == nullptr || r2 == nullptr) {
        if (r1 == nullptr) stack.push_back(comb->proof1);
        if (r2 == nullptr) stack.push_back(comb->proof2);
        continue;
      }
      stack.pop_back();
      r1->keep();
      r2->keep();
      QNumber* c1 = comb->coeff1 != nullptr ? new QNumber(*comb->coeff1) : nullptr;
      QNumber* c2 = comb->coeff2 != nullptr ? new QNumber(*comb->coeff2) : nullptr;
      result_of(n) = new la::LaComb(c1, r1, c2, r2, 0, 0, 0);
    } else if (auto* hyp = dynamic_cast<la::LaHyp*>(n)) {
      stack.pop_back();
      auto sources = tightening_sources_.find(hyp->constraint);
      if (sources != tightening_sources_.end()) {
        LaZTighteningProof* t = new LaZTighteningProof();
        t->sources = sources->second;
        auto numbers = tightening_proofs_.find(hyp->constraint);
        if (numbers != tightening_proofs_.end()) {
          t->divisor = numbers->second.first;
          t->multipliers = numbers->second.second;
        }
        t->var = term_mapper_->take_var();
        result_of(n) = t;
      } else {
        n->keep();
        result_of(n) = n;
      }
    } else if (auto* neq = dynamic_cast<la::LaNeq*>(n)) {
      proof::Proof*& r1 = result_of(neq->proof1);
      proof::Proof*& r2 = result_of(neq->proof2);
      if (r1 == nullptr || r2 == nullptr) {
        if (r1 == nullptr) stack.push_back(neq->proof1);
        if (r2 == nullptr) stack.push_back(neq->proof2);
        continue;
      }
      stack.pop_back();
      r1->keep();
      r2->keep();
      result_of(n) = new la::LaNeq(neq->constraint, r1, r2);
    } else {
      throw Exception(std::string("Unrecognized proof rule: ") + typeid(proof::Proof*).name(),
                      false);
    }
  }
  if (term_mapper_->next_var() > w) term_mapper_->free_vars_upto(w);
  proof::Proof* out = tightening_proof_cache_.find(p)->second;
  out->keep();
  for (auto& entry : tightening_proof_cache_) proof::release(entry.second);
  tightening_proof_cache_.clear();
  p->release();
  return out;
}

}  // namespace zelk::laz
