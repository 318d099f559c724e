// The SMT-LIB v2 API tracer: the calls made on an environment as a script.
//
// Global declarations (":global-declarations true"): every subterm of a
// traced term becomes one define-fun command under the tracer's own label
// (the printer's defines prefix, or ".", followed by the term's identifier),
// written once for the tracer's life; later commands refer to the label.
// Scoped declarations: terms are written whole by the printer (let bindings)
// and the tracer follows push and pop, so that a symbol or sort declared
// inside a popped scope is declared again when next used.
//
// Declarations come just before the first command that needs them: the
// uninterpreted sorts a term reaches (also through array and function
// sorts), then its symbols, each in creation order. Everything a call writes
// is composed first and written only when the call succeeds.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "solver/smtlib/apitracer.hpp"
#include "solver/smtlib/smtlibtermprinter.hpp"

namespace zelk {

class SmtLib2ApiTracer : public ApiTracer {
 public:
  SmtLib2ApiTracer(Configuration* config, TermManager* tm, std::ostream* out,
                   bool global_declarations, bool dump_config);
  ~SmtLib2ApiTracer() override;

  ZELK_TRACED_CALLS(ZELK_OVERRIDE_TRACED_CALL)

  void trace_make_minimize(const opt::OptSearch* search, const Term_* term, const std::string& id,
                           bool is_signed) override;
  void trace_make_maximize(const opt::OptSearch* search, const Term_* term, const std::string& id,
                           bool is_signed) override;
  void trace_make_minmax(const opt::OptSearch* search, const std::vector<const Term_*>& terms,
                         const std::string& id, bool is_signed) override;
  void trace_make_maxmin(const opt::OptSearch* search, const std::vector<const Term_*>& terms,
                         const std::string& id, bool is_signed) override;
  void trace_load_objective_model(int index) override;
  using ApiTracer::trace_load_objective_model;
  void trace_get_objectives() override;
  void trace_assert_soft_formula(const Term_* formula, const Term_* weight,
                                 const std::string& id) override;

  // The tracer's label of a term.
  std::string label(const Term_* term) const;

 private:
  using SymbolSet = std::set<const Symbol*, TermPrinter::sym_ty_lt>;
  using SortSet = std::set<const Type*, TermPrinter::sym_ty_lt>;

  void undo(const Pending& p) override;
  void write_not_traced(const char* operation, const std::string& why) override;

  void declare_sort(Pending& p, const Type* sort);
  void declare_sorts_of(Pending& p, const Type* sort);
  void declare_symbol(Pending& p, const Symbol* symbol);
  void declare_new(Pending& p, const Term_* term);
  // One objective command over `terms`: their declarations and definitions,
  // then `head`, each label (followed by a blank for lists) and the
  // attributes.
  void objective_command(const char* head, const std::vector<const Term_*>& terms, bool list,
                         const std::string& id, bool is_signed);
  void define(Pending& p, const Term_* term);
  // The form of a term in a command: its label, or its whole text.
  void form(Pending& p, const Term_* term);
  // Both of the above for every term a command names.
  void prepare(Pending& p, const Term_* term);
  // "(command (t1 t2 ... ))" with the declarations and definitions its
  // terms need first.
  void term_list_command(Pending& p, const char* command, const std::vector<const Term_*>& terms);
  void print_config();
  void open_scope();
  void close_scope(bool oldest);

  SmtLib2TermPrinter printer_;
  SymbolSet declared_symbols_;
  std::vector<const Symbol*> symbol_scopes_;
  SortSet declared_sorts_;
  std::vector<const Type*> sort_scopes_;
  int current_group_ = -1;
  bool global_declarations_;
  FreeVariableCache free_vars_;
  std::string label_prefix_;
  bool quote_labels_ = false;
};

}  // namespace zelk
