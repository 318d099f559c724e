#include "solver/smtlib/smtlibtermparser.hpp"

#include <gmp.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "solver/base/qnumber_gmp.hpp"
#include "solver/terms/remainder_by_zero.hpp"

namespace zelk {

namespace {

// Owns a GMP integer for the duration of one conversion.
struct ScopedMpz {
  mpz_t v;
  ScopedMpz() { mpz_init(v); }
  ~ScopedMpz() { mpz_clear(v); }
  // A copy would share the same GMP storage and mpz_clear would release it twice.
  ScopedMpz(const ScopedMpz&) = delete;
  ScopedMpz& operator=(const ScopedMpz&) = delete;
};

// The buffer comes from new[], so let names must be released with delete[]; global binding names
// come from malloc and need free instead.
char* copy_name(const std::string& name) {
  char* copy = new char[name.size() + 1];
  std::memcpy(copy, name.c_str(), name.size() + 1);
  return copy;
}

// Returns -1 for a character that is no hex digit, which the caller turns into an error.
int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The constants a v2 script starts with, by name: the rounding modes (0 to
// even, 1 toward zero, 2 toward positive, 3 toward negative) and pi (4).
constexpr std::pair<const char*, int> kV2PredefinedConstants[] = {
    {"roundNearestTiesToEven", 0}, {"RNE", 0}, {"roundTowardZero", 1}, {"RTZ", 1},
    {"roundTowardPositive", 2},    {"RTP", 2}, {"roundTowardNegative", 3}, {"RTN", 3},
    {"pi", 4},
};

// Names of the floating-point theory that the term language has no form
// for. A script using one is refused by what it asks for, so the user does
// not read "unknown symbol" for a standard name; null for any other name.
const char* unsupported_fp_name(const std::string& name) {
  if (name == "RNA" || name == "roundNearestTiesToAway") {
    return "the rounding mode roundNearestTiesToAway (RNA) is not supported: floating-point "
           "terms round under RNE, RTZ, RTP or RTN";
  }
  if (name == "fp.fma") return "the floating-point operator fp.fma is not supported";
  if (name == "fp.rem") return "the floating-point operator fp.rem is not supported";
  if (name == "fp.to_real") return "the floating-point operator fp.to_real is not supported";
  return nullptr;
}

}  // namespace

bool smtlib_v2_predefined_constant(std::string_view name) {
  for (const auto& entry : kV2PredefinedConstants) {
    if (name == entry.first) return true;
  }
  return false;
}

// ---- Construction ------------------------------------------------------------------

SmtLibTermParser::SmtLibTermParser(TermManager* mgr, bool smtlib1) : tm(mgr), namespace_depth(0) {
  try {
    init_symbol_handlers(smtlib1);
    const std::vector<const Term_*> none;
    if (smtlib1) {
      // The overload with a parameter list is used even though the list is empty, so these names
      // also get an entry in binding_params and are resolved through the substitution branch of
      // make_term_of_name.
      define_binding("bit0", none, tm->make_bv_number(0, 1));
      define_binding("bit1", none, tm->make_bv_number(1, 1));
    } else {
      // The order must match the numbers in kV2PredefinedConstants, which index this array: RTP
      // carries 2 and so gets values[2], the plus-infinity mode.
      const Term_* const values[] = {tm->make_fprounding_even(), tm->make_fprounding_zero(),
                                     tm->make_fprounding_plus_inf(),
                                     tm->make_fprounding_minus_inf(), tm->make_pi()};
      for (const auto& [name, value] : kV2PredefinedConstants) {
        define_binding(name, none, values[value]);
      }
    }
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the handlers and
    // names gathered so far are freed here.
    release();
    throw;
  }
}

SmtLibTermParser::~SmtLibTermParser() { release(); }

// The keys of let_stacks point into the strings owned by let_namespaces, and those of
// binding_params into the strings owned by bindings, so both maps are emptied before that text is
// freed. The null markers in let_namespaces are harmless to delete[].
void SmtLibTermParser::release() {
  for (auto& entry : symbol_handlers) delete entry.second;
  symbol_handlers.clear();
  let_stacks.clear();
  for (char* name : let_namespaces) delete[] name;
  let_namespaces.clear();
  binding_params.clear();
  for (auto& entry : bindings) std::free(const_cast<char*>(entry.first));
  bindings.clear();
}

void SmtLibTermParser::init_symbol_handlers(bool smtlib1) {
  smtlib_register_symbol_handlers(symbol_handlers, smtlib1);
}

// Consults the handler table alone; bindings and declared symbols do not count as built in.
bool SmtLibTermParser::is_builtin(const std::string& name) const {
  return symbol_handlers.find(name) != symbol_handlers.end();
}

// ---- Errors ----------------------------------------------------------------------

void SmtLibTermParser::raise_error(const std::string& msg) const {
  throw ParserInterface::error(msg);
}

void SmtLibTermParser::raise_already_defined(const std::string& name) const {
  raise_error("symbol `" + name + "' already defined");
}

void SmtLibTermParser::raise_bad_type(const std::string& name) const {
  raise_error("bad type requested for symbol `" + name + "'");
}

void SmtLibTermParser::raise_wrong_arity(const std::string& name) const {
  raise_error("wrong number of arguments for symbol `" + name + "'");
}

// ---- Let namespaces ------------------------------------------------------------------

void SmtLibTermParser::push_let_namespace(bool) {
  // A null pointer marks where the namespace begins; the names defined in it are pushed above the
  // marker, and popping stops there.
  let_namespaces.push_back(nullptr);
  ++namespace_depth;
}

// Undoes the definitions of the innermost namespace, latest first. With x bound to a at depth 1
// and to b at depth 2, the entry is top {b, 2} over shadowed [{a, 1}]; popping depth 2 makes a the
// top again, and popping depth 1 removes x from let_stacks.
void SmtLibTermParser::pop_let_namespace(bool recycle) {
  if (namespace_depth == 0) return;  // nothing open: nothing to close
  while (let_namespaces.back() != nullptr) {
    char* name = let_namespaces.back();
    auto it = let_stacks.find(name);
    LetStack& stack = it->second;
    const Term_* t = stack.top.term;
    if (stack.shadowed.empty()) {
      // The map's key is the string copied for the outermost definition of the name, which is this
      // one when nothing is shadowed. The entry has to go before that string is deleted below.
      let_stacks.erase(it);
    } else {
      stack.top = stack.shadowed.back();
      stack.shadowed.pop_back();
    }
    let_namespaces.pop_back();
    delete[] name;
    // Only a variable recorded by make_fresh_variable may go back to the free list; a let name
    // bound to some other term just loses its binding. The test on the first character comes
    // before the set lookup.
    if (recycle && t->get_symbol()->get_name()[0] == '\'' && !fresh_vars.empty() &&
        fresh_vars.find(t) != fresh_vars.end()) {
      free_fresh_vars.push_back(t);
    }
  }
  // Removes the null marker itself, now that the names above it are gone.
  let_namespaces.pop_back();
  --namespace_depth;
}

// Binds a name in the innermost namespace. An ordinary let name may not hide a declared symbol or
// a global binding, whereas a parameter may. Either kind may shadow a let name of an outer
// namespace.
void SmtLibTermParser::define_let_binding(const std::string& name, const Term_* t, bool parameter) {
  if (namespace_depth == 0) raise_error("parse error");
  const char* key = name.c_str();
  if (!parameter && (declared_symbol(name) != nullptr ||
                     (!bindings.empty() && bindings.find(key) != bindings.end()))) {
    raise_already_defined(name);
  }
  auto it = let_stacks.empty() ? let_stacks.end() : let_stacks.find(key);
  // An equal depth means the name was already defined in this same namespace, which is a duplicate
  // and not shadowing.
  if (it != let_stacks.end() && it->second.top.depth == namespace_depth) {
    raise_already_defined(name);
  }
  char* copy = copy_name(name);
  try {
    // The name is recorded before the map is touched, so its owner exists by the time the map
    // keeps a pointer to it. If the map update throws, the name is taken off again and both
    // containers are as before.
    let_namespaces.push_back(copy);
  } catch (...) {
    delete[] copy;
    throw;
  }
  try {
    if (it != let_stacks.end()) {
      // The existing key stays in place here; the new copy serves only to tell pop_let_namespace
      // which name to unwind.
      it->second.shadowed.push_back(it->second.top);
      it->second.top = LetEntry{t, namespace_depth};
    } else {
      let_stacks.insert({copy, LetStack{LetEntry{t, namespace_depth}, {}}});
    }
  } catch (...) {
    let_namespaces.pop_back();
    delete[] copy;
    throw;
  }
}

// ---- Global definitions ----------------------------------------------------------------

const Symbol* SmtLibTermParser::declared_symbol(const std::string& name) const {
  // A symbol that the signature holds for a number is reported as undeclared, so numerals do not
  // clash with user names.
  const Symbol* s = tm->signature->get_symbol(name.c_str());
  return s != nullptr && !tm->is_number(s, nullptr) ? s : nullptr;
}

// get_binding looks at let names as well as global ones, so a let name currently in scope also
// blocks a definition.
void SmtLibTermParser::check_definable(const std::string& name) const {
  if (declared_symbol(name) != nullptr || get_binding(name) != nullptr) {
    raise_already_defined(name);
  }
}

// Returns the stored key itself, not the caller's text, because binding_params must be keyed by
// the same string. The bindings map owns that memory, which is released with free.
const char* SmtLibTermParser::insert_binding(const std::string& name, const Term_* t) {
  char* copy = static_cast<char*>(std::malloc(name.size() + 1));
  if (copy == nullptr) throw std::bad_alloc();
  std::memcpy(copy, name.c_str(), name.size() + 1);
  try {
    bindings.insert({copy, t});
  } catch (...) {
    std::free(copy);
    throw;
  }
  return copy;
}

void SmtLibTermParser::define_binding(const std::string& name, const Term_* t) {
  check_definable(name);
  insert_binding(name, t);
}

void SmtLibTermParser::define_binding(const std::string& name,
                                      const std::vector<const Term_*>& params, const Term_* body) {
  check_definable(name);
  const char* key = insert_binding(name, body);
  try {
    binding_params.insert({key, params});
  } catch (...) {
    // The key's text must still be readable while the map looks it up, so the entry is erased
    // first and the string freed after. The binding is thereby withdrawn entirely when its
    // parameters cannot be stored.
    bindings.erase(key);
    std::free(const_cast<char*>(key));
    throw;
  }
}

void SmtLibTermParser::undefine_binding(const std::string& name) {
  auto it = bindings.find(name.c_str());
  if (it == bindings.end()) raise_error("symbol `" + name + "' is not defined");
  const char* key = it->first;
  // Both maps share one key string, so each entry has to be gone before the string is freed at the
  // end.
  if (!binding_params.empty()) binding_params.erase(key);
  bindings.erase(it);
  std::free(const_cast<char*>(key));
}

const Term_* SmtLibTermParser::get_binding(const std::string& name) const {
  return do_get_binding(name, nullptr);
}

// Let names win over global ones. A let name has no parameters, so *params stays null for it; for
// a global definition it points into binding_params and holds only as long as that entry does.
const Term_* SmtLibTermParser::do_get_binding(const std::string& name,
                                              const std::vector<const Term_*>** params) const {
  if (params != nullptr) *params = nullptr;
  const char* key = name.c_str();
  if (!let_stacks.empty()) {
    auto it = let_stacks.find(key);
    if (it != let_stacks.end()) return it->second.top.term;
  }
  auto it = bindings.empty() ? bindings.end() : bindings.find(key);
  if (it == bindings.end()) return nullptr;
  if (params != nullptr && !binding_params.empty()) {
    auto p = binding_params.find(it->first);
    if (p != binding_params.end()) *params = &p->second;
  }
  return it->second;
}

// ---- Bound variables ---------------------------------------------------------------

void SmtLibTermParser::push_bound_variable(const std::string& name, const Term_* var) {
  bound_vars.emplace_back(name, var);
}

// The count is checked before anything is removed, so a failed call leaves the list as it was.
void SmtLibTermParser::pop_bound_variables(unsigned n) {
  if (bound_vars.size() < n) raise_error("pop_bound_variables: not enough variables to pop");
  bound_vars.resize(bound_vars.size() - n);
}

const Term_* SmtLibTermParser::get_bound_variable(const std::string& name) const {
  // Searching from the back finds the innermost variable first when nested quantifiers reuse a
  // name.
  for (auto it = bound_vars.rbegin(); it != bound_vars.rend(); ++it) {
    if (it->first == name) return it->second;
  }
  return nullptr;
}

// ---- Variables ---------------------------------------------------------------------

const Term_* SmtLibTermParser::make_named_variable(const std::string& name, const Type* type) {
  return tm->make_named_variable(name, type);
}

// Prefers a recycled variable of exactly the wanted sort and asks the term manager for a new one
// only when none is free. A recycled variable is still in fresh_vars, so it can be recycled again.
const Term_* SmtLibTermParser::make_fresh_variable(const Type* type) {
  for (std::size_t i = 0; i < free_fresh_vars.size(); ++i) {
    const Term_* v = free_fresh_vars[i];
    if (v->get_symbol()->get_output_type() == type) {
      // The last element fills the gap, which avoids shifting the rest; the order of the free list
      // carries no meaning. Taking b from [a, b, c] leaves [a, c].
      free_fresh_vars[i] = free_fresh_vars.back();
      free_fresh_vars.pop_back();
      return v;
    }
  }
  const Term_* v = tm->make_fresh_variable(type);
  fresh_vars.insert(v);
  return v;
}

// ---- Name resolution -----------------------------------------------------------------

const Term_* SmtLibTermParser::make_term(const std::string& name, const Type* type,
                                         const std::vector<QNumber>& indices,
                                         std::vector<const Term_*>& args) {
  // Applies only while the script has given to_real no meaning of its own, and only to an Int
  // argument; otherwise the name is resolved like any other.
  if (indices.empty() && args.size() == 1 && name == "to_real" &&
      declared_symbol(name) == nullptr && do_get_binding(name, nullptr) == nullptr &&
      get_bound_variable(name) == nullptr && TermManager::sort_of(args[0]) == tm->int_type) {
    return real_conversion(args[0]);
  }
  if (real_conversions.empty()) return make_term_of_name(name, type, indices, args);
  // Stand-ins among the arguments are replaced by their terms before the
  // term is built, which is therefore built as it always was (operand order
  // included); then the Int operations of what was built on top of the
  // arguments become the Real ones.
  bool converted = false;
  for (const Term_*& a : args) {
    auto it = real_conversions.find(a);
    if (it == real_conversions.end()) continue;
    a = it->second;
    converted = true;
  }
  const Term_* r = make_term_of_name(name, type, indices, args);
  if (!converted) return r;
  hsh::HashMap<const Term_*, const Term_*> done;
  // Entering the arguments as already done stops the rewriting at them. For (+ (to_real x)
  // (to_real y)) the arguments become x and y; if int_plus(x, y) is built, it turns into
  // rat_plus(x, y), while an Int sum inside x stays an Int sum.
  for (const Term_* a : args) done[a] = a;
  return real_operations(r, done);
}

// Rewrites Int sums, products, comparisons and equalities from the top down, looking through
// negations, and returns the term itself where nothing changes. For example, not(int_leq(a, b))
// becomes not(rat_leq(a, b)): the negation keeps its symbol but is rebuilt because its child
// changed. The done map keeps shared subterms from being rewritten twice.
const Term_* SmtLibTermParser::real_operations(const Term_* t,
                                               hsh::HashMap<const Term_*, const Term_*>& done) {
  auto it = done.find(t);
  if (it != done.end()) return it->second;
  const Symbol* s = t->get_symbol();
  const Symbol* real = s == tm->int_plus_symbol    ? tm->rat_plus_symbol
                       : s == tm->int_times_symbol ? tm->rat_times_symbol
                       : s == tm->int_leq_symbol   ? tm->rat_leq_symbol
                       : s == tm->int_equal_symbol ? tm->rat_equal_symbol
                                                   : s;
  // Only the Int operations on top are the converted ones: below a Real
  // operation, or below anything else, Int terms are Int terms.
  if (real == s && s != tm->not_symbol) return t;
  std::vector<const Term_*> children;
  bool changed = real != s;
  for (std::size_t i = 0; i < t->get_arity(); ++i) {
    children.push_back(real_operations(t->get_child(i), done));
    changed = changed || children.back() != t->get_child(i);
  }
  const Term_* r = t;
  if (changed) {
    // Built as it is: the simplifier has had its say on the Int form.
    const bool simplify = tm->simplification_enabled;
    tm->simplification_enabled = false;
    try {
      r = tm->make_term(real, children);
    } catch (...) {
      // The flag belongs to the shared term manager, so it is restored on the failing path too;
      // otherwise simplification would stay off for later terms.
      tm->simplification_enabled = simplify;
      throw;
    }
    tm->simplification_enabled = simplify;
  }
  done[t] = r;
  return r;
}

const Term_* SmtLibTermParser::real_conversion(const Term_* x) {
  auto it = real_stand_ins.find(x);
  if (it != real_stand_ins.end()) return it->second;
  // Taken from the term manager directly and not through make_fresh_variable, so it is not in
  // fresh_vars and pop_let_namespace cannot recycle it while the maps still refer to it.
  const Term_* stand_in = tm->make_fresh_variable(tm->real_type);
  real_stand_ins[x] = stand_in;
  real_conversions[stand_in] = x;
  return stand_in;
}

const Term_* SmtLibTermParser::resolve_real_conversion(const Term_* t) const {
  auto it = real_conversions.find(t);
  return it != real_conversions.end() ? it->second : t;
}

// The order of the steps decides which meaning a name takes: a script's own binding, variable or
// declaration is found before a built-in of the same name. A null type means that no particular
// sort was requested.
const Term_* SmtLibTermParser::make_term_of_name(const std::string& name, const Type* type,
                                                 const std::vector<QNumber>& indices,
                                                 std::vector<const Term_*>& args) {
  if (!indices.empty()) {
    auto h = symbol_handlers.find(name);
    if (h != symbol_handlers.end()) {
      const Term_* r =
          (*h->second)(tm, name, type, const_cast<std::vector<QNumber>&>(indices), args);
      // A null result means the handler does not accept these indices or arguments, and control
      // falls through to the error below.
      if (r != nullptr) return r;
    } else if (args.empty() && indices.size() == 1 && name.compare(0, 2, "bv") == 0 &&
               indices[0].is_int() && indices[0].to_int() > 0) {
      // An indexed literal: (_ bvN W) is the W-bit constant N.
      bv_digits.assign(name.c_str() + 2);
      // For (_ bv5 8) the digits are "5" and the width is 8.
      return make_number_term(bv_digits, static_cast<std::size_t>(indices[0].to_int()), 10);
    }
    raise_error("unknown indexed symbol: " + name);
  }

  const std::vector<const Term_*>* params = nullptr;
  const Term_* bound = do_get_binding(name, &params);
  if (bound != nullptr) {
    if (type != nullptr && type != bound->get_symbol()->get_output_type()) raise_bad_type(name);
    if (params != nullptr) {
      // Cached results hold for one list of arguments only, so the cache is emptied before use,
      // and again afterwards so that it keeps no terms between calls.
      subst_cache.clear();
      const Term_* r = tm->substitute(bound, *params, args, subst_cache, tm->visit_bits);
      subst_cache.clear();
      return r;
    }
    if (!args.empty()) raise_wrong_arity(name);
    return bound;
  }
  if (!bound_vars.empty()) {
    const Term_* var = get_bound_variable(name);
    if (var != nullptr) {
      // A bound variable is a constant: it takes neither another sort nor arguments.
      if (type != nullptr && type != var->get_symbol()->get_output_type()) raise_bad_type(name);
      if (!args.empty()) raise_wrong_arity(name);
      return var;
    }
  }
  const Symbol* s = declared_symbol(name);
  if (s != nullptr) {
    if (type != nullptr && type != s->get_output_type()) raise_bad_type(name);
    if (args.empty()) {
      // A function symbol without arguments is not a term here, so it is refused instead of being
      // made a constant.
      if (s->get_arity() != 0) raise_error("symbol `" + name + "' has non-zero arity");
      return tm->make_constant(s);
    }
    return tm->make_uninterpreted_function(s, args);
  }
  if (args.empty()) {
    if (name == "true") return tm->true_term;
    if (name == "false") return tm->false_term;
  } else {
    auto h = symbol_handlers.find(name);
    if (h != symbol_handlers.end()) {
      const Term_* r = (*h->second)(tm, name, type, args);
      // Reached only for the built-in mod, since a user's own mod has been resolved above. The
      // handler's result r serves as the value for a nonzero divisor.
      if (r != nullptr && remainder_by_zero_unspecified_ && args.size() == 2 && name == "mod")
        return remainder_by_zero(args[0], args[1], r);
      if (r != nullptr) return r;
    }
  }
  // Tested last, so a script that defines one of these names itself still gets its own meaning.
  if (const char* reason = unsupported_fp_name(name)) raise_error(reason);
  raise_error("unknown symbol: " + name);
}

// x - y * (div x y) is x when y is 0, yet a remainder by zero is unspecified:
// (mod 75 0) may be 683. Where y can be 0, the remainder is an internal
// function of x there, as division by zero is in the constraint encoding.
const Term_* SmtLibTermParser::remainder_by_zero(const Term_* x, const Term_* y,
                                                 const Term_* by_nonzero) {
  QNumber divisor;
  if (tm->is_number(y->get_symbol(), &divisor) && divisor.sign() != 0) return by_nonzero;
  const Symbol* f = remainder_by_zero_symbol(tm);
  const Term_* free_value = tm->make_uninterpreted_function(f, {x});
  // A nonzero literal has already returned, so a number at this point is zero and the free value
  // alone is the answer. For a divisor that is not a literal, both cases are kept under an
  // if-then-else on y = 0.
  if (tm->is_number(y->get_symbol(), &divisor)) return free_value;
  const Term_* y_zero = tm->make_equal(y, tm->make_number(0));
  return tm->make_term_ite(y_zero, free_value, by_nonzero);
}

// ---- Number literals -----------------------------------------------------------------

const Term_* SmtLibTermParser::make_number_term(const std::string& text, unsigned base) {
  if (base != 10) raise_error("only base-10 numbers implemented");
  const QNumber value = QNumber::from_str(text);
  // A numeral's digits without its leading zeros are the decimal text the
  // term manager names the number with; handing them over spares a long
  // numeral a second conversion (back to decimal).
  const bool numeral = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
  // Text with a sign, point or other character is not in the form used for naming, so only its
  // value is passed on.
  if (!numeral) return tm->make_number(value);
  // For "007" two zeros are dropped, leaving "7". For "000" the search finds nothing and returns
  // the largest size, so the minimum with size - 1 keeps one digit and gives "0".
  const std::size_t zeros = std::min(text.find_first_not_of('0'), text.size() - 1);
  return tm->make_number(value, zeros == 0 ? text : text.substr(zeros));
}

// Builds a bit-vector constant of the given width; a digit outside base 2 or 16 raises an error
// that quotes the whole text.
const Term_* SmtLibTermParser::make_number_term(const std::string& text, std::size_t width,
                                                unsigned base) {
  if (base != 10 && base != 16 && base != 2) {
    raise_error("unsupported base for number: " + std::to_string(base));
  }
  if (base == 10) return tm->make_bv_number(QNumber::from_str(text), width);
  const std::size_t n = text.size();
  // Digits that fit 62 bits are summed in a machine word; longer texts are
  // converted by GMP in one pass after every digit has been checked.
  const std::size_t word_digits = base == 16 ? 15 : 62;
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < n; ++i) {
    int d = base == 16 ? hex_digit_value(text[i]) : (text[i] == '0' ? 0 : text[i] == '1' ? 1 : -1);
    if (d < 0) raise_error("bad value for number in base " + std::to_string(base) + ": " + text);
    // Longer texts skip the sum, which would overflow, but their digits are still checked. For
    // "1f" in base 16 the word goes from 1 to 1 * 16 + 15 = 31.
    if (n <= word_digits) word = word * base + static_cast<std::uint64_t>(d);
  }
  QNumber value;
  if (n <= word_digits) {
    value = QNumber(static_cast<unsigned long>(word));
  } else {
    ScopedMpz big;
    // The status returned by mpz_set_str can be ignored because the loop has accepted each digit
    // for this base.
    mpz_set_str(big.v, text.c_str(), static_cast<int>(base));
    qnumber_set_mpz(value, big.v);
  }
  return tm->make_bv_number(value, width);
}

// ---- Terms held ------------------------------------------------------------------------

void SmtLibTermParser::collect_terms_to_keep(std::vector<const Term_*>& out) const {
  // Appends to out without clearing it. A term may appear more than once: a recycled variable is
  // in both fresh_vars and free_fresh_vars.
  for (const Term_* t : fresh_vars) out.push_back(t);
  for (const Term_* t : free_fresh_vars) out.push_back(t);
  for (const auto& entry : let_stacks) {
    // Shadowed terms are not visible now but become current again when the inner namespace closes,
    // so they must be kept as well.
    for (const LetEntry& e : entry.second.shadowed) out.push_back(e.term);
    out.push_back(entry.second.top.term);
  }
  for (const auto& entry : bindings) out.push_back(entry.second);
  for (const auto& entry : real_conversions) {
    out.push_back(entry.first);
    out.push_back(entry.second);
  }
  for (const auto& entry : binding_params) {
    for (const Term_* t : entry.second) out.push_back(t);
  }
}

}  // namespace zelk
