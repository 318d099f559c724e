// The term layer shared by the SMT-LIB readers.
//
// The grammars recognise the shape of a term (a name, a name with indices, an
// application, a literal, a binder) and hand each construct here, where names are
// turned into terms of the term manager. A name is looked up in a fixed
// order: let bindings and function parameters (innermost first), global
// definitions (define-fun, :named, the dialect's predefined constants),
// quantifier-bound variables, declared symbols, "true" and "false", and last
// the table of interpreted symbols, one stateless handler object per built-in
// name, filled once for the dialect (SMT-LIB v1 or v2).
//
// Scopes are plain tables: every let or parameter name maps to the stack of
// its bindings, innermost at the back, each binding remembering the depth of
// the namespace that made it, so that a repeated name within one namespace is
// found with one probe however many bindings the namespace holds. Function
// parameters are fresh variables drawn from a pool, so successive definitions
// reuse the same variables; a definition keeps its own parameter list and an
// application substitutes the arguments for exactly those variables.
//
// Every error raised here is a ParserInterface::error with the exact message
// text; errors of the term manager pass through unchanged.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "solver/base/qnumber.hpp"
#include "solver/smtlib/parser_interface.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk {

class SmtLibTermParser {
 public:
  // The implementation of one interpreted symbol. A null result means that
  // the handler does not accept the form it was called with.
  class SymbolHandler {
   public:
    virtual ~SymbolHandler() = default;
    virtual const Term_* operator()(TermManager* mgr, const std::string& name, const Type* type,
                                    std::vector<const Term_*>& args) const;
    virtual const Term_* operator()(TermManager* mgr, const std::string& name, const Type* type,
                                    std::vector<QNumber>& indices,
                                    std::vector<const Term_*>& args) const;

    // Argument count: exactly n when `exact`, else at least n.
    void check_arity(const char* name, std::size_t n, const std::vector<const Term_*>& args,
                     bool exact) const;
    void check_idx_arity(const char* name, std::size_t n, const std::vector<QNumber>& idx) const;
    // The index at position i as a signed 32-bit integer.
    int check_idx_int(const char* name, const std::vector<QNumber>& idx, std::size_t i) const;
  };

  struct StrEq {
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) == 0; }
  };
  // Parameter lists are keyed by the address of their definition's name copy.
  struct TermParams_hash_eq {
    std::uint64_t operator()(const char* p) const { return reinterpret_cast<std::uintptr_t>(p); }
    bool operator()(const char* a, const char* b) const { return a == b; }
  };
  // One let or parameter binding: the term and the namespace depth that made it.
  struct LetEntry {
    const Term_* term;
    std::size_t depth;
  };
  // The bindings of one name: the innermost inline, the shadowed ones (rare)
  // in a vector, so that binding a fresh name allocates nothing but its copy.
  struct LetStack {
    LetEntry top;
    std::vector<LetEntry> shadowed;
  };

  SmtLibTermParser(TermManager* mgr, bool smtlib1);
  ~SmtLibTermParser();
  SmtLibTermParser(const SmtLibTermParser&) = delete;
  SmtLibTermParser& operator=(const SmtLibTermParser&) = delete;

  bool is_builtin(const std::string& name) const;

  void push_let_namespace(bool recycle);
  void pop_let_namespace(bool recycle);
  void define_let_binding(const std::string& name, const Term_* t, bool parameter);

  void define_binding(const std::string& name, const Term_* t);
  void define_binding(const std::string& name, const std::vector<const Term_*>& params,
                      const Term_* body);
  void undefine_binding(const std::string& name);
  const Term_* get_binding(const std::string& name) const;
  const Term_* do_get_binding(const std::string& name,
                              const std::vector<const Term_*>** params) const;

  void push_bound_variable(const std::string& name, const Term_* var);
  void pop_bound_variables(unsigned n);
  const Term_* get_bound_variable(const std::string& name) const;

  const Term_* make_named_variable(const std::string& name, const Type* type);
  const Term_* make_fresh_variable(const Type* type);

  // The term of a name applied to arguments. `(to_real x)` of an Int term x
  // gives a stand-in: a Real constant of this reader's own that marks x as
  // converted. An application that takes a stand-in as an argument is built
  // from x, and its Int operations (the Int addition, product, order and
  // equality) are then made the Real ones: the text a printer writes for a
  // Real operation on Int operands reads back as that very operation.
  const Term_* make_term(const std::string& name, const Type* type,
                         const std::vector<QNumber>& indices, std::vector<const Term_*>& args);
  // `t`, or the term it stands for when it is a stand-in of to_real that no
  // operator took (a term the reader hands on as it is).
  const Term_* resolve_real_conversion(const Term_* t) const;
  const Term_* make_number_term(const std::string& text, unsigned base);
  const Term_* make_number_term(const std::string& text, std::size_t width, unsigned base);

  void collect_terms_to_keep(std::vector<const Term_*>& out) const;

  [[noreturn]] void raise_error(const std::string& msg) const;

  // Whether (mod x 0) is left unspecified, as SMT-LIB has it (the default),
  // or is x, as when division by zero gives 0.
  void set_remainder_by_zero_unspecified(bool on) { remainder_by_zero_unspecified_ = on; }

 private:
  using LetStacks = hsh::HashMap<const char*, LetStack, Signature::CStr_hash, StrEq>;
  using Bindings = hsh::HashMap<const char*, const Term_*, Signature::CStr_hash, StrEq>;
  using BindingParams =
      hsh::HashMap<const char*, std::vector<const Term_*>, TermParams_hash_eq, TermParams_hash_eq>;

  void init_symbol_handlers(bool smtlib1);
  // Frees what the raw tables own (handlers, name copies) and empties them.
  void release();
  void check_definable(const std::string& name) const;
  // The symbol a name declares, if any. Numerals share the signature with
  // declared symbols, but a name such as -1 is a symbol in SMT-LIB, never a
  // numeral: whether the term manager happens to hold the numeral -1 (some
  // earlier call made it) must not change what the name means.
  const Symbol* declared_symbol(const std::string& name) const;
  const char* insert_binding(const std::string& name, const Term_* t);
  [[noreturn]] void raise_already_defined(const std::string& name) const;
  [[noreturn]] void raise_bad_type(const std::string& name) const;
  [[noreturn]] void raise_wrong_arity(const std::string& name) const;
  const Term_* make_term_of_name(const std::string& name, const Type* type,
                                 const std::vector<QNumber>& indices,
                                 std::vector<const Term_*>& args);
  const Term_* real_conversion(const Term_* x);
  // `t` with the Int operations on its top (through negations) made Real
  // ones, down to the terms `done` already maps (the arguments of the
  // application that built `t`).
  const Term_* real_operations(const Term_* t, hsh::HashMap<const Term_*, const Term_*>& done);

  const Term_* remainder_by_zero(const Term_* x, const Term_* y, const Term_* by_nonzero);

  TermManager* tm;
  bool remainder_by_zero_unspecified_ = true;
  hsh::HashMap<std::string, SymbolHandler*> symbol_handlers;
  LetStacks let_stacks;
  std::vector<char*> let_namespaces;
  Bindings bindings;
  BindingParams binding_params;
  hsh::HashSet<const Term_*> fresh_vars;
  std::vector<const Term_*> free_fresh_vars;
  hsh::HashMap<const Term_*, const Term_*> subst_cache;
  // The stand-ins of to_real: stand-in to term, and term to stand-in.
  hsh::HashMap<const Term_*, const Term_*> real_conversions;
  hsh::HashMap<const Term_*, const Term_*> real_stand_ins;
  std::string bv_digits;
  std::vector<std::pair<std::string, const Term_*>> bound_vars;
  std::size_t namespace_depth;
};

// The handler objects of a dialect, by name (defined with the handlers).
void smtlib_register_symbol_handlers(
    hsh::HashMap<std::string, SmtLibTermParser::SymbolHandler*>& table, bool smtlib1);
// Whether the v2 reader takes `name` for one of its own functions or
// constants ("and", "+", "true", ...), whatever a script declares.
bool smtlib_v2_builtin_function(std::string_view name);
// Whether `name` is one of the constants every v2 script starts with: the
// rounding modes under both their names, and pi. A script's own declaration
// of such a name is refused by the reader ("already defined"), and a
// variable bound under it would read as the constant.
bool smtlib_v2_predefined_constant(std::string_view name);
// Whether the v2 reader takes `name` for one of its own sorts ("Int",
// "Float32", ...), whatever a script declares under that name.
bool smtlib_v2_builtin_sort(std::string_view name);

}  // namespace zelk
