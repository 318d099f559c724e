/*
 * Builds the sorts, symbols and terms of one manager on top of a type universe, a signature and a
 * term bank that it owns. An operator builder picks a symbol from the sorts of its arguments,
 * fills arg_buffer, sets operation_name and ends in make_term, which checks the sorts, asks the
 * optional simplifier and then interns the application. Symbols that depend on a sort, a pair of
 * sorts or a modulus are made on first use and cached. Recognisers rely on the first character of
 * a name and on side tables such as number_values. The buffers are shared, so each build
 * overwrites the previous one's contents.
 */
#include "solver/terms/term_manager.hpp"

#include <cctype>
#include <string_view>

namespace zelk {

namespace {

// Resets the running builder's name when a build ends, normally or by an
// exception, so that a stale name never labels a later type error.
struct OperationNameReset {
  // A reference to the manager's own member, so the destructor clears that member and not a copy.
  const char*& name;
  ~OperationNameReset() { name = ""; }
};

bool name_starts_with(const char* name, char c) { return name[0] == c; }

}  // namespace

// ---- Construction --------------------------------------------------------------

TermManager::TermManager()
    : type_universe(nullptr),
      signature(nullptr),
      term_bank(nullptr),
      typecheck_enabled(true),
      simplification_enabled(false),
      bool_arguments_forbidden(true),
      simplifier(nullptr),
      operation_name(""),
      fresh_variable_counter(1) {
  try {
    type_universe = new TypeUniverse();
    signature = new Signature(type_universe);
    term_bank = new TermBank();
    make_standard_signature();
  } catch (...) {
    // The destructor does not run for an object whose constructor threw, so the parts made so far
    // are deleted here. The pointers start as null, and deleting a null pointer does nothing.
    delete term_bank;
    delete signature;
    delete type_universe;
    throw;
  }
}

// The order matters: returning a term's block reads the arity from its symbol, and symbols point
// to sorts. The bank therefore goes before the signature, and the signature before the universe.
TermManager::~TermManager() {
  delete term_bank;
  delete signature;
  delete type_universe;
}

// The last part is the result sort, the ones before it are the arguments: {t, t, Bool} becomes
// [->, t, t, Bool], the sort of a binary predicate.
const Type* TermManager::function_sort(std::initializer_list<const Type*> parts) {
  type_buffer.clear();
  type_buffer.push_back(type_universe->get_application_type());
  type_buffer.insert(type_buffer.end(), parts.begin(), parts.end());
  return type_universe->make_type(type_buffer);
}

const Symbol* TermManager::make_std_symbol(const char* base, const std::vector<const Type*>& args,
                                           const Type* result, SymbolTag::tag tag) {
  // Without arguments the symbol has the result sort itself and thus arity 0, as for true and pi.
  // A function sort is composed only when there is at least one argument.
  const Type* sort = result;
  if (!args.empty()) {
    type_buffer.clear();
    type_buffer.push_back(type_universe->get_application_type());
    type_buffer.insert(type_buffer.end(), args.begin(), args.end());
    type_buffer.push_back(result);
    sort = type_universe->make_type(type_buffer);
  }
  return add_interpreted_symbol(base, sort, tag);
}

void TermManager::make_standard_signature() {
  bool_type = type_universe->make_type("Bool");
  real_type = type_universe->make_type("Real");
  int_type = type_universe->make_type("Int");
  array_base_type = type_universe->make_type("Array");
  bv_base_type = type_universe->make_type("BitVec");
  fprounding_type = type_universe->make_type("FPRounding");
  fp_base_type = type_universe->make_type("FP");
  // Mixed arithmetic depends on this relation: make_plus on an Int and a Real term takes the
  // rational symbol, and the type check then has to accept the Int term where Real is expected.
  type_universe->set_subtype(real_type, int_type);

  const Type* B = bool_type;
  const Type* R = real_type;
  const Type* I = int_type;
  true_symbol = make_std_symbol("true", {}, B, SymbolTag::TRUE);
  false_symbol = make_std_symbol("false", {}, B, SymbolTag::FALSE);
  // These two go straight to the bank, past the type check and the simplifier. As the first terms
  // of a new bank they get identifiers 1 and 2.
  true_term = term_bank->make_term(true_symbol, nullptr);
  false_term = term_bank->make_term(false_symbol, nullptr);
  not_symbol = make_std_symbol("not", {B}, B, SymbolTag::NOT);
  and_symbol = make_std_symbol("and", {B, B}, B, SymbolTag::AND);
  or_symbol = make_std_symbol("or", {B, B}, B, SymbolTag::OR);
  iff_symbol = make_std_symbol("iff", {B, B}, B, SymbolTag::IFF);
  rat_plus_symbol = make_std_symbol("+_rat", {R, R}, R, SymbolTag::PLUS);
  rat_times_symbol = make_std_symbol("*_rat", {R, R}, R, SymbolTag::TIMES);
  rat_divide_symbol = make_std_symbol("/_rat", {R, R}, R, SymbolTag::DIVIDE);
  rat_leq_symbol = make_std_symbol("<=_rat", {R, R}, B, SymbolTag::LEQ);
  // Made through the per-sort family and not by make_std_symbol, so that a later
  // make_equality_symbol for Real finds this same symbol in the cache and is_equality recognises
  // it. The Int equality below works alike.
  rat_equal_symbol = make_equality_symbol(R);
  int_plus_symbol = make_std_symbol("+_int", {I, I}, I, SymbolTag::PLUS);
  int_times_symbol = make_std_symbol("*_int", {I, I}, I, SymbolTag::TIMES);
  int_leq_symbol = make_std_symbol("<=_int", {I, I}, B, SymbolTag::LEQ);
  int_equal_symbol = make_equality_symbol(I);
  floor_symbol = make_std_symbol("floor", {R}, I, SymbolTag::FLOOR);
  pi_symbol = make_std_symbol("pi", {}, R, SymbolTag::PI);
  exp_symbol = make_std_symbol("exp", {R}, R, SymbolTag::EXP);
  sin_symbol = make_std_symbol("sin", {R}, R, SymbolTag::SIN);
  log_symbol = make_std_symbol("log", {R}, R, SymbolTag::LOG);
  asin_symbol = make_std_symbol("asin", {R}, R, SymbolTag::ASIN);
  pow_symbol = make_std_symbol("pow", {R, R}, R, SymbolTag::POW);
  // The rounding modes carry the tag UNKNOWN, which get_tag also returns for a symbol without an
  // entry, so a mode must be told apart by symbol or sort. All four are made before watch_output
  // is called, so they do not count as later symbols of the sort.
  fprounding_even_symbol =
      make_std_symbol("fprounding_even", {}, fprounding_type, SymbolTag::UNKNOWN);
  fprounding_zero_symbol =
      make_std_symbol("fprounding_zero", {}, fprounding_type, SymbolTag::UNKNOWN);
  fprounding_plus_inf_symbol =
      make_std_symbol("fprounding_plus_inf", {}, fprounding_type, SymbolTag::UNKNOWN);
  fprounding_minus_inf_symbol =
      make_std_symbol("fprounding_minus_inf", {}, fprounding_type, SymbolTag::UNKNOWN);
  // Every later symbol of the sort (a declared mode, a function or array
  // read giving one, an if-then-else over modes) is counted.
  signature->watch_output(fprounding_type);
}

// ---- make_term and the type check ----------------------------------------------

const Term_* TermManager::make_term(const Symbol* s, const std::vector<const Term_*>& args) {
  // The type check clears the name itself when it succeeds. This guard covers the other ways out:
  // a check that throws and a check that is switched off.
  OperationNameReset reset{operation_name};
  typecheck(s, args);
  // A null result means that the simplifier has nothing to offer, and the plain application is
  // built. Any other result is returned as it is, without a further sort check here.
  if (simplification_enabled && simplifier != nullptr) {
    const Term_* r = (*simplifier)(s, args);
    if (r != nullptr) {
      return r;
    }
  }
  return term_bank->make_term(s, args.empty() ? nullptr : args.data());
}

// Checks the number of arguments, then each argument against the symbol's declared sort. When
// checking is off nothing compares args with the arity, yet the bank reads as many children as the
// arity says, so the caller must then supply exactly that many.
void TermManager::typecheck(const Symbol* s, const std::vector<const Term_*>& args) {
  if (!typecheck_enabled) {
    return;
  }
  if (args.size() != s->get_arity()) {
    throw error(std::string("wrong arity for symbol ") + s->get_name() + ". expected " +
                std::to_string(s->get_arity()) + ", got " + std::to_string(args.size()));
  }
  // A direct call of make_term leaves no builder name, so errors are labelled with the symbol's
  // name instead.
  if (operation_name[0] == '\0') {
    operation_name = s->get_name();
  }
  const std::vector<const Type*>& comps = s->get_type()->get_components();
  for (size_t i = 0; i < args.size(); ++i) {
    // Component 0 of a function sort is the application marker, so argument i is described by
    // component i + 1. For a symbol of arity 0 the loop does not run and no component is read.
    typecheck(args[i], comps[i + 1], operation_name);
  }
  operation_name = "";
}

// An argument passes if its sort is the expected one or a subtype of it, so Int is accepted for
// Real but Real is not accepted for Int. The message shows the term one level deep, as in (f _ _),
// which keeps it short for large terms.
void TermManager::typecheck(const Term_* t, const Type* expected, const char* name) const {
  const Type* actual = sort_of(t);
  if (actual == expected || type_universe->is_subtype(actual, expected)) {
    return;
  }
  throw error("type error. term " + t->to_shallow_str() + " has type " + actual->to_str() +
              ", but " + expected->to_str() + " was expected. (" + name + ")");
}

// Passes the manager's own arg_buffer on by reference, so its contents hold only until the next
// builder fills it. The name is set last and labels an error from the type check.
const Term_* TermManager::make_bin(const Symbol* s, const Term_* a, const Term_* b,
                                   const char* name) {
  arg_buffer.clear();
  arg_buffer.push_back(a);
  arg_buffer.push_back(b);
  operation_name = name;
  return make_term(s, arg_buffer);
}

const Term_* TermManager::build1(const Symbol* s, const Term_* a, const char* name) {
  arg_buffer.clear();
  arg_buffer.push_back(a);
  operation_name = name;
  return make_term(s, arg_buffer);
}

const Term_* TermManager::build3(const Symbol* s, const Term_* a, const Term_* b, const Term_* c,
                                 const char* name) {
  arg_buffer.clear();
  arg_buffer.push_back(a);
  arg_buffer.push_back(b);
  arg_buffer.push_back(c);
  operation_name = name;
  return make_term(s, arg_buffer);
}

// The caller must have filled arg_buffer already; whatever it holds becomes the argument list.
const Term_* TermManager::build(const Symbol* s, const char* name) {
  operation_name = name;
  return make_term(s, arg_buffer);
}

// The argument list is empty, so with checking on a symbol of arity 1 or more is refused as having
// the wrong arity.
const Term_* TermManager::make_constant(const Symbol* s) {
  arg_buffer.clear();
  return build(s, "make_constant");
}

const Term_* TermManager::make_uninterpreted_function(const Symbol* s,
                                                      const std::vector<const Term_*>& args) {
  operation_name = "make_uninterpreted_function";
  return make_term(s, args);
}

// Returns whichever of the two sorts contains the other: Int and Real give Real in either order.
// Sorts with no subtype relation, such as Bool and Int, raise an error, since no common supertype
// is searched for.
const Type* TermManager::get_supertype(const Type* a, const Type* b) const {
  if (is_subtype(a, b)) {
    return b;
  }
  if (is_subtype(b, a)) {
    return a;
  }
  throw error("unrelated types: " + a->to_str() + " and " + b->to_str());
}

// ---- Symbols ----------------------------------------------------------------------

const Symbol* TermManager::add_interpreted_symbol(const char* base, const Type* type,
                                                  SymbolTag::tag tag) {
  // base may point into name_buffer: compose the stored name apart.
  std::string stored(1, '`');
  stored += base;
  stored += '`';
  const Symbol* s = signature->add_symbol(stored.c_str(), type);
  // The backquotes added above keep built-in names apart from user names, because make_symbol
  // refuses a name that starts with one. is_interpreted tests for that same first character, so an
  // operator symbol added without the quotes would pass for a user symbol.
  symbol_tags[s] = tag;
  return s;
}

const Symbol* TermManager::make_symbol(const std::string& name, const Type* type) {
  if (name.empty()) {
    throw error("Empty name for symbol");
  }
  char c = name[0];
  // A dot starts the names of the solver's own internal symbols (declared
  // through make_unique_symbol); users may not take them.
  if (c == '`' || c == '\'' || c == '.') {
    throw error(std::string("Symbols can't start with the \"") + c + "\" character");
  }
  const Symbol* existing = signature->get_symbol(name.c_str());
  if (existing != nullptr && number_values.find(existing) != number_values.end()) {
    // A numeral's symbol is never handed out as a user symbol.
    throw error("a numeral named " + name + " already exists");
  }
  return signature->add_symbol(name.c_str(), type);
}

std::string TermManager::get_unused_symbol_name(const std::string& base) {
  if (signature->get_symbol(base.c_str()) == nullptr) {
    return base;
  }
  // A hint records how far the suffixes of a base were found taken. That holds only while no name
  // is freed, so a change in the signature's removal count discards every hint.
  if (suffix_hints_removals != signature->removals()) {
    suffix_hints.clear();
    suffix_hints_removals = signature->removals();
  }
  // The least free suffix, as a probe from 0 would find it.
  unsigned long& k = suffix_hints[base];
  // With x, x_0 and x_1 taken the result is x_2. The counter stays at 2, because the name is only
  // proposed and not reserved: the next call tries x_2 again and moves on to x_3 only if x_2 has
  // been declared meanwhile.
  for (;; ++k) {
    name_buffer = base;
    name_buffer += '_';
    name_buffer += std::to_string(k);
    if (signature->get_symbol(name_buffer.c_str()) == nullptr) {
      return name_buffer;
    }
  }
}

// Unlike make_symbol this lets a leading dot through, since internal symbols are declared here.
// Names starting with a backquote or a quote stay refused, as those mark built-in operators and
// variables.
const Symbol* TermManager::make_unique_symbol(const std::string& base, const Type* type) {
  std::string name = get_unused_symbol_name(base);
  if (name.empty()) {
    throw error("Empty name for symbol");
  }
  if (name[0] == '`' || name[0] == '\'') {
    throw error(std::string("Symbols can't start with the \"") + name[0] + "\" character");
  }
  return signature->add_symbol(name.c_str(), type);
}

// Fresh variables are named by a quote and a running number: '1, '2 and so on. The counter moves
// before the checks, so a refused call still uses up its number.
const Term_* TermManager::make_fresh_variable(const Type* type) {
  std::string name(1, '\'');
  name += std::to_string(fresh_variable_counter++);
  if (signature->get_symbol(name.c_str()) != nullptr) {
    throw error("impossible to create variable " + name +
                ", because there's already a symbol with the same name");
  }
  if (is_function_type(type, nullptr, nullptr)) {
    throw error("Higher-order variables are not supported");
  }
  const Symbol* s = signature->add_symbol(name.c_str(), type);
  return term_bank->make_term(s, nullptr);
}

const Term_* TermManager::make_named_variable(const std::string& name, const Type* type) {
  // A quote followed by digits is the form of make_fresh_variable's names. A named variable 7
  // would take the name '7 and make that function fail when its counter gets there.
  if (!name.empty() && std::isdigit(static_cast<unsigned char>(name[0]))) {
    throw error("Variable names can't start with a number");
  }
  if (is_function_type(type, nullptr, nullptr)) {
    throw error("Higher-order variables are not supported");
  }
  std::string quoted(1, '\'');
  quoted += name;
  // A second request for x therefore gives a new variable 'x_0 and not the first one again.
  // Callers that want the same variable must keep the term.
  std::string full = get_unused_symbol_name(quoted);
  const Symbol* s = signature->add_symbol(full.c_str(), type);
  return term_bank->make_term(s, nullptr);
}

void TermManager::free_symbol(const Symbol* s) { signature->remove_symbol(s->get_name()); }

void TermManager::free_type(const Type* t) {
  // Compound sorts have identifier 0 and no entry in simple_types. The entry of a simple sort must
  // go before the sort does, because its key is read from the sort and the table would otherwise
  // keep handing it out.
  if (t->get_id() != 0) {
    simple_types.erase(t->get_name());
  }
  type_universe->remove_type(t);
}

// User symbols and numerals have no entry and yield UNKNOWN, so that tag alone does not say that a
// symbol is uninterpreted.
SymbolTag::tag TermManager::get_tag(const Symbol* s) const {
  auto it = symbol_tags.find(s);
  return it == symbol_tags.end() ? SymbolTag::UNKNOWN : it->second;
}

bool TermManager::is_interpreted(const Symbol* s) const {
  // Numerals are stored under their plain text, such as 3, without backquotes, so they have to be
  // looked up by symbol. They have arity 0, which spares functions the lookup.
  if (s->get_arity() == 0 && number_values.find(s) != number_values.end()) {
    return true;
  }
  return name_starts_with(s->get_name(), '`');
}

bool TermManager::is_uninterpreted_function(const Symbol* s) const {
  return s->get_arity() >= 1 && !is_interpreted(s);
}

bool TermManager::is_variable(const Symbol* s) const {
  return s->get_arity() == 0 && name_starts_with(s->get_name(), '\'');
}

// Splits the symbols of arity 0 together with is_interpreted and is_variable: true and 3 are
// interpreted, 'x is a variable, and a user's c is a constant. Internal names that start with a
// dot count as constants too.
bool TermManager::is_constant(const Symbol* s) const {
  return s->get_arity() == 0 && !is_interpreted(s) && !is_variable(s);
}

// Walks the whole bank, which is keyed by structure and not by identifier, so the cost grows with
// the number of terms. Returns null when no live term has the identifier.
const Term_* TermManager::debug_get_term(unsigned long id) const {
  for (const Term_* t : *term_bank) {
    if (t->get_id() == id) {
      return t;
    }
  }
  return nullptr;
}

// ---- Sorts -------------------------------------------------------------------------

const Type* TermManager::get_simple_type(const std::string& name, bool lookup_only) {
  auto it = simple_types.find(name);
  if (it != simple_types.end()) {
    return it->second;
  }
  if (lookup_only) {
    return nullptr;
  }
  // Only sorts requested here enter simple_types. The built-in sorts are made directly in the
  // universe, so a lookup_only query for Bool finds nothing unless a caller has made a sort of
  // that name. sort_part_text uses this difference to spot a caller's sort.
  const Type* t = type_universe->make_type(name);
  simple_types[name] = t;
  return t;
}

const Type* TermManager::get_type_from_width(unsigned long w) {
  auto it = width_types.find(w);
  if (it != width_types.end()) {
    return it->second;
  }
  // A width is itself a simple sort named by its decimal digits, so that it can be a component of
  // a bit-vector sort. Both directions are recorded, which lets get_width_from_type avoid parsing
  // the name.
  const Type* t = type_universe->make_type(std::to_string(w));
  width_types[w] = t;
  type_widths[t] = w;
  return t;
}

// Returns 0 for a sort that is not a recorded width. This cannot be mistaken for the width of a
// sort from get_bv_type, which refuses 0.
unsigned long TermManager::get_width_from_type(const Type* w) const {
  auto it = type_widths.find(w);
  return it == type_widths.end() ? 0 : it->second;
}

void TermManager::check_bv_width(uint64_t w) {
  if (w == 0 || w > kMaxBvWidth) {
    throw error("bit-vector width out of range: " + std::to_string(w) + " (from 1 to " +
                std::to_string(kMaxBvWidth) + ")");
  }
}

void TermManager::check_bv_width_sum(uint64_t a, uint64_t b) {
  // Each operand is tested alone first, so the sum is formed only from two values within the
  // limit. Otherwise a wrapped sum could pass: the largest 64-bit value plus 2 gives 1.
  if (a > kMaxBvWidth || b > kMaxBvWidth || a + b > kMaxBvWidth) {
    throw error("bit-vector width out of range: " + std::to_string(a) + " + " + std::to_string(b) +
                " (from 1 to " + std::to_string(kMaxBvWidth) + ")");
  }
}

const Type* TermManager::get_bv_type(unsigned long w) {
  // Checked before anything is created, so a refused width leaves no entry in the width tables.
  check_bv_width(w);
  const Type* wt = get_type_from_width(w);
  type_buffer.clear();
  type_buffer.push_back(bv_base_type);
  type_buffer.push_back(wt);
  return type_universe->make_type(type_buffer);
}

bool TermManager::is_bv_type(const Type* t, unsigned long* width) const {
  // Recognises the shape [BitVec, w]. Only the first component is tested; if the second is not a
  // recorded width, the answer is still true and the reported width is 0.
  if (t->get_id() != 0 || t->get_num_components() != 2 || t->get_components()[0] != bv_base_type) {
    return false;
  }
  if (width != nullptr) {
    *width = get_width_from_type(t->get_components()[1]);
  }
  return true;
}

const Type* TermManager::get_array_type(const Type* index, const Type* element) {
  // Whether Bool is barred depends on the bool_arguments_forbidden switch, while function sorts
  // are refused in either case. An array sort is allowed as index or element, so arrays can be
  // nested.
  if (bool_arguments_forbidden && (index == bool_type || element == bool_type)) {
    throw error("Arrays with Bool as argument are not supported");
  }
  if (is_function_type(index, nullptr, nullptr) || is_function_type(element, nullptr, nullptr)) {
    throw error("Arrays with functions as arguments are not supported");
  }
  type_buffer.clear();
  type_buffer.push_back(array_base_type);
  type_buffer.push_back(index);
  type_buffer.push_back(element);
  return type_universe->make_type(type_buffer);
}

bool TermManager::is_array_type(const Type* t, const Type** index, const Type** element) const {
  if (t->get_id() != 0 || t->get_num_components() != 3 ||
      t->get_components()[0] != array_base_type) {
    return false;
  }
  if (index != nullptr) {
    *index = t->get_components()[1];
  }
  if (element != nullptr) {
    *element = t->get_components()[2];
  }
  return true;
}

const Type* TermManager::get_function_type(const std::vector<const Type*>& args,
                                           const Type* result) {
  // Bool is restricted only as an argument; a Bool result is accepted, which is how predicates get
  // their sorts.
  for (const Type* a : args) {
    if (is_function_type(a, nullptr, nullptr)) {
      throw error("Higher-order functions not supported");
    }
    if (bool_arguments_forbidden && a == bool_type) {
      throw error("Functions with Bool arguments not supported");
    }
  }
  if (is_function_type(result, nullptr, nullptr)) {
    throw error("Higher-order functions not supported");
  }
  // args must not be type_buffer itself, which is cleared here before args is copied.
  type_buffer.clear();
  type_buffer.push_back(type_universe->get_application_type());
  type_buffer.insert(type_buffer.end(), args.begin(), args.end());
  type_buffer.push_back(result);
  return type_universe->make_type(type_buffer);
}

bool TermManager::is_function_type(const Type* t, std::vector<const Type*>* args,
                                   const Type** result) const {
  // The smallest function sort has three components: the application marker, one argument and the
  // result. From [->, a, b, r] the caller gets the arguments a and b and the result r.
  if (t->get_id() != 0 || t->get_num_components() < 3 ||
      t->get_components()[0] != type_universe->get_application_type()) {
    return false;
  }
  const std::vector<const Type*>& c = t->get_components();
  if (args != nullptr) {
    args->assign(c.begin() + 1, c.end() - 1);
  }
  if (result != nullptr) {
    *result = c.back();
  }
  return true;
}

const Type* TermManager::get_compound_type(const std::vector<const Type*>& components) {
  for (const Type* c : components) {
    if (is_function_type(c, nullptr, nullptr) || (bool_arguments_forbidden && c == bool_type)) {
      throw error("Higher-order compound types not supported");
    }
  }
  return type_universe->make_type(components);
}

// The return value says whether the sort is treated as a finite domain, and count receives the
// number of its values: 2 for Bool, 256 for bit-vectors of width 8, 4 for the rounding modes.
bool TermManager::is_finite_domain_type(const Type* t, QNumber* count) const {
  unsigned long w = 0;
  if (t == bool_type) {
    if (count != nullptr) {
      *count = QNumber(2L);
    }
    return true;
  }
  if (is_bv_type(t, &w)) {
    if (count != nullptr) {
      *count = BVNumber::pow2(w);
    }
    return true;
  }
  if (t == fprounding_type) {
    if (count != nullptr) {
      *count = QNumber(4L);
    }
    return true;
  }
  // A floating-point sort sets count but still returns false, so a caller must not take a filled
  // count for a yes. With e = 8 and m = 23 the count is 2 to the power 32.
  unsigned long e = 0;
  unsigned long m = 0;
  if (count != nullptr && is_fp_type(t, &e, &m)) {
    // Floating-point sorts are not reported as finite domains; the count
    // of their bit patterns is still given to a caller that asks.
    *count = BVNumber::pow2(e + m + 1);
  }
  return false;
}

// ---- Numerals ----------------------------------------------------------------------

const Term_* TermManager::make_number(const QNumber& q) { return number_term(q, nullptr); }

const Term_* TermManager::make_number(const QNumber& q, const std::string& text) {
  return number_term(q, &text);
}

// Gives each numeral one symbol and one term. A known number is answered from number_terms;
// otherwise the symbol is found or made under the number's text, and the term is interned
// directly, without the type check or the simplifier.
const Term_* TermManager::number_term(const QNumber& q, const std::string* given_text) {
  if (!number_terms.empty()) {
    auto it = number_terms.find(&q);
    if (it != number_terms.end()) {
      return it->second;
    }
  }
  std::string own_text;
  if (given_text == nullptr) own_text = q.to_str();
  // A given text saves the conversion but is not compared with q. The caller must pass the
  // spelling that to_str would give, since the text becomes the symbol's name and decides its
  // sort.
  const std::string& text = given_text != nullptr ? *given_text : own_text;
  const Symbol* s = signature->get_symbol(text.c_str());
  if (s == nullptr) {
    // The slash alone decides: 1/2 becomes a Real numeral, 3 an Int one. An Int numeral still fits
    // where Real is expected, through the subtype relation.
    const Type* sort = text.find('/') != std::string::npos ? real_type : int_type;
    s = signature->add_symbol(text.c_str(), sort);
    number_values[s] = q;
  } else {
    // The name may belong to a user symbol. One of a non-arithmetic sort fails here; a user
    // constant 3 of sort Real passes this test and is caught by the next, because it has no entry
    // in number_values.
    if (!type_universe->is_subtype(s->get_output_type(), real_type)) {
      throw error("a symbol for " + text +
                  " already exists, but it has the wrong type: " + s->get_output_type()->to_str());
    }
    if (number_values.find(s) == number_values.end()) {
      // A user symbol named like the numeral never stands for it.
      throw error("a symbol for " + text + " already exists, but it is not a numeral");
    }
  }
  const Term_* t = term_bank->make_term(s, nullptr);
  // The key has to point at the number stored in number_values and not at q, which belongs to the
  // caller and may be gone after the call. The stored number must stay in place for as long as the
  // key is used.
  const QNumber* key = &number_values.find(s)->second;
  number_terms[key] = t;
  return t;
}

const Term_* TermManager::make_number(int n) { return make_number(QNumber(static_cast<long>(n))); }

// Writes value only when the symbol is a numeral, so the caller's variable keeps its old content
// on false.
bool TermManager::is_number(const Symbol* s, QNumber* value) const {
  auto it = number_values.find(s);
  if (it == number_values.end()) {
    return false;
  }
  if (value != nullptr) {
    *value = it->second;
  }
  return true;
}

// ---- Core operators -------------------------------------------------------------------

const Term_* TermManager::make_not(const Term_* a) { return build1(not_symbol, a, "make_not"); }
const Term_* TermManager::make_and(const Term_* a, const Term_* b) {
  return make_bin(and_symbol, a, b, "make_and");
}
const Term_* TermManager::make_or(const Term_* a, const Term_* b) {
  return make_bin(or_symbol, a, b, "make_or");
}
const Term_* TermManager::make_iff(const Term_* a, const Term_* b) {
  return make_bin(iff_symbol, a, b, "make_iff");
}

const Term_* TermManager::make_plus(const Term_* a, const Term_* b) {
  // The integer symbol is taken only if both sorts are exactly Int. Every other pair goes to the
  // rational symbol: Int with Real passes the check as a Real sum, while a Bool argument is
  // refused there because Real was expected.
  bool ints = sort_of(a) == int_type && sort_of(b) == int_type;
  return make_bin(ints ? int_plus_symbol : rat_plus_symbol, a, b, "make_plus");
}

const Term_* TermManager::make_times(const Term_* a, const Term_* b) {
  bool ints = sort_of(a) == int_type && sort_of(b) == int_type;
  return make_bin(ints ? int_times_symbol : rat_times_symbol, a, b, "make_times");
}

const Term_* TermManager::make_leq(const Term_* a, const Term_* b) {
  bool ints = sort_of(a) == int_type && sort_of(b) == int_type;
  return make_bin(ints ? int_leq_symbol : rat_leq_symbol, a, b, "make_leq");
}

// Division exists only over Real, so even two Int arguments give a Real term; make_floor leads
// back to Int.
const Term_* TermManager::make_divide(const Term_* a, const Term_* b) {
  return make_bin(rat_divide_symbol, a, b, "make_divide");
}

const Term_* TermManager::make_floor(const Term_* a) {
  return build1(floor_symbol, a, "make_floor");
}
const Term_* TermManager::make_pow(const Term_* a, const Term_* b) {
  return make_bin(pow_symbol, a, b, "make_pow");
}
const Term_* TermManager::make_exp(const Term_* a) { return build1(exp_symbol, a, "make_exp"); }
const Term_* TermManager::make_sin(const Term_* a) { return build1(sin_symbol, a, "make_sin"); }
const Term_* TermManager::make_log(const Term_* a) { return build1(log_symbol, a, "make_log"); }
const Term_* TermManager::make_asin(const Term_* a) { return build1(asin_symbol, a, "make_asin"); }

const Term_* TermManager::make_pi() {
  arg_buffer.clear();
  return make_term(pi_symbol, arg_buffer);
}

const Term_* TermManager::make_equal(const Term_* a, const Term_* b) {
  const Type* ta = sort_of(a);
  const Symbol* s;
  // Arithmetic sides may mix Int and Real, which selects the rational equality. For other sorts
  // the left side chooses the symbol and the type check holds the right side to the same sort. A
  // Bool left side is refused by make_equality_symbol; make_iff serves that case.
  if (type_universe->is_subtype(ta, real_type)) {
    s = (ta == int_type && sort_of(b) == int_type) ? int_equal_symbol : rat_equal_symbol;
  } else {
    s = make_equality_symbol(ta);
  }
  return make_bin(s, a, b, "make_equal");
}

const Term_* TermManager::make_term_ite(const Term_* c, const Term_* t, const Term_* e) {
  const Type* branch = sort_of(t);
  if (type_universe->is_subtype(branch, real_type)) {
    // One Real branch makes the whole term Real: branches of Int and Real give ite_rat, two Int
    // branches give ite_int. For non-arithmetic sorts the first branch decides and the second is
    // checked against it.
    branch = (branch == int_type && sort_of(e) == int_type) ? int_type : real_type;
  }
  const Symbol* s = make_term_ite_symbol(branch);
  return build3(s, c, t, e, "make_term_ite");
}

const Term_* TermManager::make_int_modular_congruence(const QNumber& m, const Term_* a,
                                                      const Term_* b) {
  const Symbol* s = make_int_modular_congruence_symbol(m);
  return make_bin(s, a, b, "make_int_modular_congruence");
}

const Term_* TermManager::make_array_read(const Term_* a, const Term_* i) {
  const Type* index = nullptr;
  const Type* element = nullptr;
  // The symbol cannot be chosen without the index and element sorts, so a term that is not an
  // array is refused here even when type checking is switched off.
  if (!is_array_type(sort_of(a), &index, &element)) {
    throw error("type error. term " + a->to_shallow_str() + " is not an array");
  }
  const Symbol* s = make_array_read_symbol(index, element);
  return make_bin(s, a, i, "make_array_read");
}

const Term_* TermManager::make_array_write(const Term_* a, const Term_* i, const Term_* v) {
  const Type* index = nullptr;
  const Type* element = nullptr;
  if (!is_array_type(sort_of(a), &index, &element)) {
    throw error("type error. term " + a->to_shallow_str() + " is not an array");
  }
  const Symbol* s = make_array_write_symbol(index, element);
  return build3(s, a, i, v, "make_array_write");
}

// The caller has to pass the array sort, because the value v shows only the element sort and says
// nothing of the index.
const Term_* TermManager::make_array_const(const Type* array_type, const Term_* v) {
  const Type* index = nullptr;
  const Type* element = nullptr;
  if (!is_array_type(array_type, &index, &element)) {
    throw error("type error. type " + array_type->to_str() + " is not an array");
  }
  const Symbol* s = make_array_const_symbol(index, element);
  return build1(s, v, "make_array_const");
}

const Term_* TermManager::make_forall(const Term_* x, const Term_* f) {
  return make_quantifier(SymbolTag::FORALL, x, f);
}

const Term_* TermManager::make_exists(const Term_* x, const Term_* f) {
  return make_quantifier(SymbolTag::EXISTS, x, f);
}

const Term_* TermManager::make_quantifier(SymbolTag::tag tag, const Term_* x, const Term_* f) {
  // Binding relies on the leading quote in the name, so a user constant is refused as x, with type
  // checking on or off. The quantified term is an ordinary application with the variable as child
  // 0 and the body as child 1.
  if (!is_variable(x->get_symbol())) {
    throw error("type error. term " + x->to_shallow_str() + " is not a variable");
  }
  const Symbol* s = make_quantifier_symbol(tag, sort_of(x));
  return make_bin(s, x, f, tag == SymbolTag::FORALL ? "make_forall" : "make_exists");
}

// ---- Per-sort symbol families ------------------------------------------------------------

namespace {

// Whether a sort name can stand as it is in the name of a symbol keyed by
// its sort: it must differ from every text the manager's own sorts give and
// hold nothing that separates the parts of such a name.
bool plain_sort_name(const std::string& name) {
  // Holds both spellings of the number sorts, because sort_text writes Real and Int as rat and int
  // at the top level while nested sorts keep their own text.
  static const char* const kTaken[] = {"int", "rat",        "Int", "Real", "Bool",
                                       "Array", "BitVec", "FPRounding", "FP"};
  if (name.empty()) return false;
  for (const char* taken : kTaken) {
    if (name == taken) return false;
  }
  bool digits_only = true;
  for (char c : name) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // The underscore is left out of the accepted characters because array_symbol joins two sort
    // texts with it: a_b with c and a with b_c would both end in a_b_c.
    if (!alnum && std::string_view("!$%&*+-./=?@^~").find(c) == std::string_view::npos) {
      return false;
    }
    if (c < '0' || c > '9') digits_only = false;
  }
  // A name of digits only would read like a bit-vector width, which is a sort named 32 or the
  // like.
  return !digits_only;
}

}  // namespace

// Only the outermost sort is shortened to rat or int. Components of a compound sort go through
// sort_part_text, which does not shorten them.
std::string TermManager::sort_text(const Type* t) const {
  if (t == real_type) {
    return "rat";
  }
  if (t == int_type) {
    return "int";
  }
  return sort_part_text(t);
}

// Two sorts never give the same text, so the symbols keyed by them never
// meet under one name: a sort a caller names like one of the manager's own
// sorts (or with the separators of these texts) is written between bars.
std::string TermManager::sort_part_text(const Type* t) const {
  if (t->get_id() != 0) {
    const std::string& name = t->get_name();
    auto it = simple_types.find(name);
    // A sort that is not the one recorded in simple_types is one of the manager's own or a width,
    // and keeps its plain text. Comparing the pointer matters when a caller has made a sort with a
    // built-in name: only the caller's sort gets the bars.
    if (it == simple_types.end() || it->second != t || plain_sort_name(name)) return t->to_str();
    std::string quoted(1, '|');
    for (char c : name) {
      // Escaping keeps a bar inside the name from looking like the closing one: a|b is written
      // |a\|b|.
      if (c == '|' || c == '\\') quoted += '\\';
      quoted += c;
    }
    quoted += '|';
    return quoted;
  }
  // Each component is followed by a comma and a space, the last one too, so components a, b and c
  // give <a, b, c, >. Nested sorts bring their own angle brackets, which keeps the grouping
  // readable from the text.
  std::string s = "<";
  for (const Type* c : t->get_components()) {
    s += sort_part_text(c);
    s += ", ";
  }
  s += ">";
  return s;
}

// Makes and records a symbol without looking for an existing one, so callers must search by_type
// first. The family set serves the recognisers, by_type serves the next request for the same sort.
const Symbol* TermManager::type_keyed_symbol(hsh::HashSet<const Symbol*>& family,
                                             hsh::HashMap<const Type*, const Symbol*>& by_type,
                                             const char* prefix, const Type* key, const Type* sort,
                                             SymbolTag::tag tag) {
  std::string base = prefix + sort_text(key);
  const Symbol* s = add_interpreted_symbol(base.c_str(), sort, tag);
  family.insert(s);
  by_type[key] = s;
  return s;
}

const Symbol* TermManager::make_equality_symbol(const Type* t) {
  // Equality between Booleans is a separate operator, built by make_iff, so no Bool symbol ever
  // enters this family.
  if (t == bool_type) {
    throw error("Equality arguments can't be Boolean");
  }
  auto it = equality_symbol_by_type.find(t);
  if (it != equality_symbol_by_type.end()) {
    return it->second;
  }
  const Type* sort = function_sort({t, t, bool_type});
  return type_keyed_symbol(equality_symbols, equality_symbol_by_type, "=_", t, sort, SymbolTag::EQ);
}

const Symbol* TermManager::make_term_ite_symbol(const Type* t) {
  if (t == bool_type) {
    throw error("Term-ITE arguments can't be Boolean");
  }
  auto it = ite_symbol_by_type.find(t);
  if (it != ite_symbol_by_type.end()) {
    return it->second;
  }
  // The condition comes first, then the two branches and the result: [->, Bool, t, t, t].
  // is_term_ite depends on this order.
  const Type* sort = function_sort({bool_type, t, t, t});
  return type_keyed_symbol(ite_symbols, ite_symbol_by_type, "ite_", t, sort, SymbolTag::ITE);
}

const Symbol* TermManager::make_quantifier_symbol(SymbolTag::tag tag, const Type* t) {
  bool universal = tag == SymbolTag::FORALL;
  // Bound by reference, so that the symbol made below is stored in the table of the chosen
  // quantifier. Any tag other than FORALL selects the existential tables.
  auto& by_type = universal ? forall_symbol_by_type : exists_symbol_by_type;
  auto it = by_type.find(t);
  if (it != by_type.end()) {
    return it->second;
  }
  const Type* sort = function_sort({t, bool_type, bool_type});
  return type_keyed_symbol(universal ? forall_symbols : exists_symbols, by_type,
                           universal ? "forall_" : "exists_", t, sort, tag);
}

const Symbol* TermManager::make_forall_symbol(const Type* t) {
  return make_quantifier_symbol(SymbolTag::FORALL, t);
}

const Symbol* TermManager::make_exists_symbol(const Type* t) {
  return make_quantifier_symbol(SymbolTag::EXISTS, t);
}

const Symbol* TermManager::make_int_modular_congruence_symbol(const QNumber& m) {
  // Only moduli that passed the test below are ever stored, so a hit needs no validation. The
  // modulus must be an integer of at least 1; 0, -3 and 1/2 are refused.
  auto it = congruence_symbol_by_modulus.find(m);
  if (it != congruence_symbol_by_modulus.end()) {
    return it->second;
  }
  if (!m.is_integer() || m.sign() <= 0) {
    throw error("invalid modulus in make_int_modular_congruence_symbol: " + m.to_str());
  }
  const Type* sort = function_sort({int_type, int_type, bool_type});
  std::string base = "int_mod_congr_" + m.to_str();
  const Symbol* s = add_interpreted_symbol(base.c_str(), sort, SymbolTag::INT_MOD_CONGR);
  // The modulus is kept by symbol as well, so is_int_modular_congruence can return it without
  // parsing it out of a name like int_mod_congr_5.
  congruence_moduli[s] = m;
  congruence_symbol_by_modulus[m] = s;
  return s;
}

const Symbol* TermManager::array_symbol(hsh::HashMap<ArrIndex, const Symbol*>& cache,
                                        const char* prefix, const Type* index, const Type* element,
                                        SymbolTag::tag tag) {
  ArrIndex key{index, element};
  auto it = cache.find(key);
  if (it != cache.end()) {
    return it->second;
  }
  // Building the array sort first also applies its restrictions on Bool and function sorts, so a
  // refused pair leaves neither a symbol nor a cache entry.
  const Type* A = get_array_type(index, element);
  const Type* sort;
  // A read takes the array and an index and gives an element, a write also takes the new element
  // and gives an array, and a constant array takes just the element. array_op relies on where the
  // array sort stands in each.
  switch (tag) {
    case SymbolTag::ARRAY_READ: sort = function_sort({A, index, element}); break;
    case SymbolTag::ARRAY_WRITE: sort = function_sort({A, index, element, A}); break;
    default: sort = function_sort({element, A}); break;
  }
  std::string base = prefix + sort_text(index) + "_" + sort_text(element);
  const Symbol* s = add_interpreted_symbol(base.c_str(), sort, tag);
  cache[key] = s;
  return s;
}

const Symbol* TermManager::make_array_read_symbol(const Type* index, const Type* element) {
  return array_symbol(array_read_symbols, "read_", index, element, SymbolTag::ARRAY_READ);
}

const Symbol* TermManager::make_array_write_symbol(const Type* index, const Type* element) {
  return array_symbol(array_write_symbols, "write_", index, element, SymbolTag::ARRAY_WRITE);
}

const Symbol* TermManager::make_array_const_symbol(const Type* index, const Type* element) {
  return array_symbol(array_const_symbols, "const_", index, element, SymbolTag::ARRAY_CONST);
}

// ---- Recognisers -----------------------------------------------------------------------

bool TermManager::is_equality(const Symbol* s, const Type** t) const {
  // Membership in the family decides, not the name. Component 1 of the sort is the left argument,
  // and the right one has the same sort.
  if (equality_symbols.find(s) == equality_symbols.end()) {
    return false;
  }
  if (t != nullptr) {
    *t = s->get_type()->get_components()[1];
  }
  return true;
}

// The sort reported is that of the branches, found at component 2, because component 1 is the Bool
// condition.
bool TermManager::is_term_ite(const Symbol* s, const Type** t) const {
  if (ite_symbols.find(s) == ite_symbols.end()) {
    return false;
  }
  if (t != nullptr) {
    *t = s->get_type()->get_components()[2];
  }
  return true;
}

bool TermManager::is_int_modular_congruence(const Symbol* s, QNumber* m) const {
  auto it = congruence_moduli.find(s);
  if (it == congruence_moduli.end()) {
    return false;
  }
  if (m != nullptr) {
    *m = it->second;
  }
  return true;
}

bool TermManager::array_op(SymbolTag::tag tag, const Symbol* s, const Type** index,
                           const Type** element, bool from_result) const {
  if (get_tag(s) != tag) {
    return false;
  }
  // Reads and writes have the array as their first argument, but a constant array has it only as
  // its result. In the array sort [Array, index, element] the wanted parts are then components 1
  // and 2.
  const Type* A = from_result ? s->get_output_type() : s->get_type()->get_components()[1];
  if (index != nullptr) {
    *index = A->get_components()[1];
  }
  if (element != nullptr) {
    *element = A->get_components()[2];
  }
  return true;
}

bool TermManager::is_array_read(const Symbol* s, const Type** index, const Type** element) const {
  return array_op(SymbolTag::ARRAY_READ, s, index, element, false);
}

bool TermManager::is_array_write(const Symbol* s, const Type** index, const Type** element) const {
  return array_op(SymbolTag::ARRAY_WRITE, s, index, element, false);
}

bool TermManager::is_array_const(const Symbol* s, const Type** index, const Type** element) const {
  return array_op(SymbolTag::ARRAY_CONST, s, index, element, true);
}

// Component 1 is the sort of the bound variable; component 2 is the Bool body.
bool TermManager::is_forall(const Symbol* s, const Type** t) const {
  if (forall_symbols.find(s) == forall_symbols.end()) {
    return false;
  }
  if (t != nullptr) {
    *t = s->get_type()->get_components()[1];
  }
  return true;
}

bool TermManager::is_exists(const Symbol* s, const Type** t) const {
  if (exists_symbols.find(s) == exists_symbols.end()) {
    return false;
  }
  if (t != nullptr) {
    *t = s->get_type()->get_components()[1];
  }
  return true;
}

bool TermManager::is_quantifier(const Symbol* s, const Type** t) const {
  // Trying both with the same t works because is_forall writes it only on success.
  return is_forall(s, t) || is_exists(s, t);
}

bool TermManager::is_quantifier(SymbolTag::tag tag, const Symbol* s, const Type** t) const {
  // As in make_quantifier_symbol, any tag other than FORALL is treated as EXISTS, so callers
  // should pass one of these two.
  return tag == SymbolTag::FORALL ? is_forall(s, t) : is_exists(s, t);
}

}  // namespace zelk
