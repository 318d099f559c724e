// The SMT-LIB v2 script reader.
//
// The generated grammar knows nothing of terms or solvers: everything it
// recognises goes to a callback of SmtLib2AbstractParser the moment its last
// token has been read, and the grammar only carries the results (terms,
// sorts) and its own lists from rule to rule. The grammar runs once per
// command over a scanner that lives for one script.
//
// SmtLib2Parser implements the callbacks over a term manager: declarations
// go to the manager (and stay there), definitions, let bindings and bound
// variables to the shared term parser, sorts are resolved here. Asserted
// formulas are collected; parse returns their conjunction, parse_named the
// names given with :named (when recorded), and every annotation is kept by
// term. Commands that ask a solver for something are accepted and ignored;
// push, pop, the optimisation commands and unknown commands are refused.
//
// parse reads the script as one query: its check commands ask about the
// assertions they see, and the script answers for them all at once. A plain
// check-sat adds nothing; the assumptions of check-sat-assuming join the
// conjunction; a reset-assertions before the first check command removes
// the earlier assertions from it, and one after it removes nothing. A script
// whose check commands would ask different queries (under other
// assumptions, or after a reset-assertions that dropped what an earlier
// check saw) is refused rather than read as one of them.
// parse_list gives the assertions (and assumptions) in reading order
// without that refusal, for replaying traces of many calls.
//
// Errors found by the reader carry the scanner's line: " (line: N)".
#pragma once

#include <cstddef>
#include <cstdlib>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "solver/base/qnumber.hpp"
#include "solver/opt/opt_attributes.hpp"
#include "solver/smtlib/parser_interface.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk {

class SmtLibTermParser;

class SmtLib2AbstractParser {
 public:
  using Attribute = std::pair<std::string, std::string>;

  // The one-token text buffer: the scanner copies a short token text here
  // while the buffer is free, instead of allocating it.
  static constexpr std::size_t kTokenBufferRoom = 255;
  struct TokenBuffer {
    bool busy = false;
    char text[kTokenBufferRoom + 1];
  };

  // A sort with parameters: parameter i (from 1) is written in the body as
  // the placeholder sort named by the numeral i.
  class ParametricType {
   public:
    ParametricType() : mgr(nullptr), body(nullptr), arity(0) {}
    ParametricType(TermManager* m, const Type* b, std::size_t n) : mgr(m), body(b), arity(n) {}
    const Type* instantiate(const hsh::HashMap<const Type*, const Type*>& subst) const;

    TermManager* mgr;
    const Type* body;
    std::size_t arity;
  };

  virtual ~SmtLib2AbstractParser() = default;

  virtual void set_logic(const std::string& name) = 0;
  virtual void declare_sort(const std::string& name, unsigned arity) = 0;
  virtual void define_sort(const std::string& name, const std::vector<const Type*>& params,
                           const Type* body) = 0;
  virtual void declare_function(const std::string& name, const Type* sort) = 0;
  virtual void define_function(const std::string& name, const Type* sort, const Term_* value) = 0;
  virtual void define_function(const std::string& name, const std::vector<const Term_*>& params,
                               const Type* sort, const Term_* body) = 0;
  virtual void push(int levels) = 0;
  virtual void pop(int levels) = 0;
  virtual void assert_formula(const Term_* formula) = 0;
  virtual void check_sat() = 0;
  virtual void get_assertions() = 0;
  virtual void get_unsat_core() = 0;
  virtual void get_proof() = 0;
  virtual void set_option(const std::string& keyword, const std::string& value) = 0;
  virtual void set_option(const std::string& keyword, int value) = 0;
  virtual void set_option(const std::string& keyword, double value) = 0;
  virtual void get_info(const std::string& keyword) = 0;
  virtual void set_info(const std::string& keyword, const std::string& value) = 0;
  virtual void get_assignment() = 0;
  virtual void get_model() = 0;
  virtual void get_value(const std::vector<char*>& terms) = 0;
  virtual void exit() = 0;
  virtual void get_interpolant(const std::vector<char*>& groups) = 0;
  virtual void check_allsat(const std::vector<const Term_*>& important) = 0;
  virtual void check_sat_assumptions(const std::vector<const Term_*>& assumptions) = 0;
  virtual void get_unsat_assumptions() = 0;
  virtual void reset_assertions() = 0;
  virtual void generic_command(const std::string& name) = 0;
  virtual void generic_command(const std::string& name, const std::vector<char*>& args) = 0;
  virtual void handle_error(const char* message) = 0;
  virtual void push_let_namespace(bool recycle) = 0;
  virtual void pop_let_namespace(bool recycle) = 0;
  virtual void push_bound_variable(const std::string& name, const Term_* var) = 0;
  virtual void pop_bound_variables(unsigned count) = 0;
  virtual const Term_* make_term(const std::string& name, const Type* sort) = 0;
  virtual const Term_* make_term(const std::string& name, const Type* sort,
                                 const std::vector<QNumber>& indices) = 0;
  virtual const Term_* make_term(const std::string& name, const Type* sort,
                                 std::vector<const Term_*>& args) = 0;
  virtual const Term_* make_term(const std::string& name, const Type* sort,
                                 const std::vector<QNumber>& indices,
                                 std::vector<const Term_*>& args) = 0;
  virtual const Term_* make_number_term(const std::string& text) = 0;
  virtual const Term_* make_number_term(const std::string& digits, std::size_t width,
                                        unsigned base) = 0;
  virtual const Term_* make_fresh_variable(const Type* sort) = 0;
  virtual const Term_* make_named_variable(const std::string& name, const Type* sort) = 0;
  virtual const Term_* make_forall_term(const std::vector<const Term_*>& vars,
                                        const Term_* body) = 0;
  virtual const Term_* make_exists_term(const std::vector<const Term_*>& vars,
                                        const Term_* body) = 0;
  virtual const Term_* annotate_term(const Term_* term, const std::vector<Attribute>& attrs) = 0;
  virtual void define_let_binding(const std::string& name, const Term_* value, bool parameter) = 0;
  virtual const Type* make_sort(const std::string& name) = 0;
  virtual const Type* make_sort(const std::string& name, const std::vector<unsigned>& indices) = 0;
  virtual const Type* make_parametric_sort(const std::string& name,
                                           const std::vector<const Type*>& args) = 0;
  virtual const Type* make_function_sort(const std::vector<const Type*>& sorts) = 0;
  virtual void internal_set_parsed_terms(const std::vector<const Term_*>& terms) = 0;
  virtual void push_minimize(const Term_* term, const opt::OptAttributes& attrs) = 0;
  virtual void push_maximize(const Term_* term, const opt::OptAttributes& attrs) = 0;
  virtual void push_minmax(const std::vector<const Term_*>& terms,
                           const opt::OptAttributes& attrs) = 0;
  virtual void push_maxmin(const std::vector<const Term_*>& terms,
                           const opt::OptAttributes& attrs) = 0;
  virtual void assert_soft_formula(const Term_* formula, const opt::OptAttributes& attrs) = 0;
  virtual void get_objectives() = 0;
  virtual void load_objective_model(const std::string& arg) = 0;

  // The text rule: a token text lent from the buffer frees the buffer, any
  // other text was allocated with malloc.
  void release_text(char* text) {
    if (text == token_buffer.text) {
      token_buffer.busy = false;
    } else {
      std::free(text);
    }
  }

  TokenBuffer token_buffer;
};

class SmtLib2Parser : public SmtLib2AbstractParser, public ParserInterface {
 public:
  struct NamedTerm {
    std::string name;
    const Term_* term;
  };

  SmtLib2Parser(TermManager* mgr, bool record_named);
  ~SmtLib2Parser() override;
  SmtLib2Parser(const SmtLib2Parser&) = delete;
  SmtLib2Parser& operator=(const SmtLib2Parser&) = delete;

  const std::vector<const Term_*>& parse_list(std::istream& in);
  const Term_* parse(std::istream& in) override;
  const std::vector<NamedTerm>& parse_named(std::istream& in);
  // See SmtLibTermParser::set_remainder_by_zero_unspecified.
  void set_remainder_by_zero_unspecified(bool on);
  // Refuse an assertion or assumption that is no formula (off: the reader
  // hands out the terms of `assert` commands of any sort).
  void set_formulas_required(bool on);
  std::string get_logic() const override { return logic; }
  int get_status() const override { return 0; }
  const std::vector<Attribute>* get_annotations(const Term_* term) const;
  void get_annotated_terms(std::vector<const Term_*>& out) const;

  static void init_builtin_sorts(hsh::HashMap<std::string, const Type*>& table, TermManager* mgr);

  void set_logic(const std::string& name) override;
  void declare_sort(const std::string& name, unsigned arity) override;
  void define_sort(const std::string& name, const std::vector<const Type*>& params,
                   const Type* body) override;
  void declare_function(const std::string& name, const Type* sort) override;
  void define_function(const std::string& name, const Type* sort, const Term_* value) override;
  void define_function(const std::string& name, const std::vector<const Term_*>& params,
                       const Type* sort, const Term_* body) override;
  void push(int) override { unsupported("push"); }
  void pop(int) override { unsupported("pop"); }
  void assert_formula(const Term_* formula) override;
  void check_sat() override { note_query("check-sat", empty_args); }
  void get_assertions() override { ignored("get-assertions"); }
  void get_unsat_core() override { ignored("get-unsat-core"); }
  void get_proof() override { ignored("get-proof"); }
  void set_option(const std::string&, const std::string&) override { ignored("set-option"); }
  void set_option(const std::string&, int) override { ignored("set-option"); }
  void set_option(const std::string&, double) override { ignored("set-option"); }
  void get_info(const std::string&) override { ignored("get-info"); }
  void set_info(const std::string&, const std::string&) override { ignored("set-info"); }
  void get_assignment() override { ignored("get-assignment"); }
  void get_model() override { ignored("get-model"); }
  void get_value(const std::vector<char*>&) override { ignored("get-value"); }
  void exit() override { exit_flag = true; }
  void get_interpolant(const std::vector<char*>&) override { ignored("get-interpolant"); }
  void check_allsat(const std::vector<const Term_*>&) override { ignored("check-allsat"); }
  void check_sat_assumptions(const std::vector<const Term_*>& assumptions) override;
  void get_unsat_assumptions() override { ignored("get-unsat-assumptions"); }
  void reset_assertions() override;
  void generic_command(const std::string& name) override { unsupported(name); }
  void generic_command(const std::string& name, const std::vector<char*>&) override {
    unsupported(name);
  }
  void handle_error(const char* message) override;
  void push_let_namespace(bool recycle) override;
  void pop_let_namespace(bool recycle) override;
  void push_bound_variable(const std::string& name, const Term_* var) override;
  void pop_bound_variables(unsigned count) override;
  const Term_* make_term(const std::string& name, const Type* sort) override;
  const Term_* make_term(const std::string& name, const Type* sort,
                         const std::vector<QNumber>& indices) override;
  const Term_* make_term(const std::string& name, const Type* sort,
                         std::vector<const Term_*>& args) override;
  const Term_* make_term(const std::string& name, const Type* sort,
                         const std::vector<QNumber>& indices,
                         std::vector<const Term_*>& args) override;
  const Term_* make_number_term(const std::string& text) override;
  const Term_* make_number_term(const std::string& digits, std::size_t width,
                                unsigned base) override;
  const Term_* make_fresh_variable(const Type* sort) override;
  const Term_* make_named_variable(const std::string& name, const Type* sort) override;
  const Term_* make_forall_term(const std::vector<const Term_*>& vars, const Term_* body) override;
  const Term_* make_exists_term(const std::vector<const Term_*>& vars, const Term_* body) override;
  const Term_* annotate_term(const Term_* term, const std::vector<Attribute>& attrs) override;
  void define_let_binding(const std::string& name, const Term_* value, bool parameter) override;
  const Type* make_sort(const std::string& name) override;
  const Type* make_sort(const std::string& name, const std::vector<unsigned>& indices) override;
  const Type* make_parametric_sort(const std::string& name,
                                   const std::vector<const Type*>& args) override;
  const Type* make_function_sort(const std::vector<const Type*>& sorts) override;
  void internal_set_parsed_terms(const std::vector<const Term_*>& terms) override;
  void push_minimize(const Term_*, const opt::OptAttributes&) override { unsupported("minimize"); }
  void push_maximize(const Term_*, const opt::OptAttributes&) override { unsupported("maximize"); }
  void push_minmax(const std::vector<const Term_*>&, const opt::OptAttributes&) override {
    unsupported("minmax");
  }
  void push_maxmin(const std::vector<const Term_*>&, const opt::OptAttributes&) override {
    unsupported("maxmin");
  }
  void assert_soft_formula(const Term_*, const opt::OptAttributes&) override {
    unsupported("assert-soft");
  }
  void get_objectives() override { unsupported("get-objectives"); }
  void load_objective_model(const std::string&) override { unsupported("load-objective-model"); }

  [[noreturn]] void raise(const std::exception& e) const;
  [[noreturn]] void unsupported(const std::string& word) const;
  void ignored(const std::string&) const {}

 private:
  // The term of an assertion or an assumption of `command`, refused unless
  // it is a formula.
  const Term_* formula_of(const Term_* term, const char* command) const;
  const Term_* make_quantifier_term(const char* q, const std::vector<const Term_*>& vars,
                                    const Term_* body);
  const Type* placeholder(std::size_t i, bool create);
  // Sorts created for the parameters of a define-sort still being read; a
  // definition that fails removes them again.
  void discard_pending_sort_params();
  // Records one check command of the script and tells whether its
  // assumptions join the list. In single-query reading the first sees only
  // the assertions after the last reset-assertions before it, and a later
  // one must ask the same query over more assertions: the same assumptions,
  // and no reset-assertions since the first.
  bool note_query(const std::string& word, const std::vector<const Term_*>& assumptions);

  TermManager* tm;
  SmtLibTermParser* term_parser;
  hsh::HashMap<std::string, const Type*> builtin_sorts;
  bool record_named;
  bool exit_flag;
  bool formulas_required = false;
  bool set_logic_allowed;
  std::string logic;
  std::vector<const Term_*> assertions;
  std::vector<NamedTerm> named_list;
  hsh::HashMap<std::string, ParametricType> parametric_sorts;
  hsh::HashMap<const Term_*, std::vector<Attribute>> annotations;
  std::vector<QNumber> empty_indices;
  std::vector<const Term_*> empty_args;
  void* scanner;
  std::vector<const Type*> pending_sort_params;
  // Per parse: whether the script must be one query, how many check
  // commands were read, how many leading assertions a reset-assertions
  // before the first query removed from it, the first query's assumptions
  // (by term id, once each) and whether a reset-assertions came after it.
  bool single_query = false;
  unsigned queries = 0;
  std::size_t reset_point = 0;
  std::vector<const Term_*> query_assumptions;
  bool reset_after_query = false;
};

}  // namespace zelk
