// The C-program API tracer: the calls made on an environment as the source
// of a stand-alone C program that replays them against the C interface.
//
// The program declares one C variable per term ("t" and the term's
// identifier), per declared symbol ("d" and its identifier) and per sort
// ("tp" and a number), each written once for the tracer's life, at the top
// level of main; a traced call writes only what its terms need that no
// earlier call wrote, in ascending identifier order, so every variable is
// defined before it is used. Checks print their results, so a replay shows
// the traced run's answers.
//
// Terms are rebuilt with the C constructors of the core operators, integer
// arithmetic, bit-vectors and arrays, and user functions through their
// declarations. What has no such form (floating-point sorts, operators and
// constants, the other interpreted operators, bound variables) is not
// written: the call becomes a comment. Names and option values are written
// as C string literals that denote them exactly.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "solver/smtlib/apitracer.hpp"

namespace zelk {

class CApiTracer : public ApiTracer {
 public:
  CApiTracer(Configuration* config, TermManager* tm, std::ostream* out, bool dump_config);
  // Writes the end of the program.
  ~CApiTracer() override;

  ZELK_TRACED_CALLS(ZELK_OVERRIDE_TRACED_CALL)

  // The include lines and the creation of the environment in the program.
  virtual std::string do_get_lintova_include() const;
  virtual std::string do_get_make_env() const;

  void trace_make_minimize(const opt::OptSearch* search, const Term_* term, const std::string& id,
                           bool is_signed) override;
  void trace_make_maximize(const opt::OptSearch* search, const Term_* term, const std::string& id,
                           bool is_signed) override;
  void trace_make_minmax(const opt::OptSearch* search, const std::vector<const Term_*>& terms,
                         const std::string& id, bool is_signed) override;
  void trace_make_maxmin(const opt::OptSearch* search, const std::vector<const Term_*>& terms,
                         const std::string& id, bool is_signed) override;
  void trace_assert_optsearch(const opt::OptSearch* search) override;
  void trace_assert_soft_formula(const Term_* formula, const Term_* weight,
                                 const std::string& id) override;
  void trace_destroy_optsearch(const opt::OptSearch* search) override;
  using ApiTracer::trace_load_objective_model;
  void trace_load_objective_model(const opt::OptSearch* search) override;

  // A C string literal that denotes `text`.
  static std::string c_string(const std::string& text);

 private:
  void undo(const Pending& p) override;
  void write_not_traced(const char* operation, const std::string& why) override;

  // The program's variable of an objective: a generated identifier, so
  // that no name or id the caller chose reaches the program as code.
  std::string objective_name(const opt::OptSearch* search);
  void objective_statement(const char* maker, const opt::OptSearch* search,
                           const std::vector<const Term_*>& terms, bool list, bool is_signed);

  void print_header(Configuration* config);
  void print_footer();
  // The variable of a sort; its declaration lines (and those of the sorts
  // it is made of) go to `type_lines`.
  const std::string& do_get_type(Pending& p, const Type* sort,
                                 std::vector<std::string>& type_lines);
  // The C call that applies a symbol, without its arguments; declarations it
  // needs go to `pre_lines` and `type_lines`.
  std::string do_get_str(Pending& p, const Symbol* symbol, std::vector<std::string>& pre_lines,
                         std::vector<std::string>& type_lines);
  std::string declaration_line(Pending& p, const Symbol* symbol,
                               std::vector<std::string>& type_lines);
  // The statements defining a term and its subterms not yet written.
  void do_print_formula(Pending& p, const Term_* term);
  // The statements that define `terms` and fill the array `important` with
  // them, as the enumeration calls take their lists.
  void term_array(Pending& p, const std::vector<const Term_*>& terms);

  hsh::HashSet<const Symbol*> declared_symbols_;
  hsh::HashMap<const Type*, std::string> type_names_;
  int next_type_number_ = 1;
  std::unordered_map<const opt::OptSearch*, std::string> objective_names_;
  int next_objective_number_ = 0;
};

}  // namespace zelk
