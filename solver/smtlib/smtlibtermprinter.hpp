// The SMT-LIB printers: the frame's language for SMT-LIB v1 benchmarks and
// SMT-LIB v2 scripts.
//
// SmtLibTermPrinter writes either dialect (fixed at construction);
// SmtLib1TermPrinter is its v1 form. SmtLib2TermPrinter is the v2 printer that
// the rest of the solver uses: whole formulas, the text of a term in messages
// (print_atom), lists of named or annotated terms (print_terms) and the API
// tracer's assertions (apitracer_print_term). Shared subterms become let (or
// v1 flet) bindings, or define-fun commands in a v2 printer with use_defines.
//
// A printer is in one of three modes while it prints: whole-formula (header,
// declarations, definitions, the formula in an assert or after :formula),
// single-term (definitions as lets and the term only) and, for the tracer,
// single-term wrapped in an assert command.
//
// Names: interpreted operators come from fixed tables built at construction;
// indexed operators, numerals and literals are rendered on first use and
// cached per symbol; user names are quoted for the dialect. A v2 name is
// written between bars when it is not a plain symbol or is one of the
// reader's reserved words; a name ending in a backslash cannot be written
// between bars and raises the printer's error. Sort texts are cached per sort;
// an uninterpreted sort keeps the name its declaration gave it (v1: U0, U1,
// ... in declaration order).
//
// Literal formats follow the printer settings (none: binary bit-vectors and
// fp triples): "printer.bv_number_format" 0 decimal (_ bvN w), 1 binary, 2
// hexadecimal when the width allows; "printer.fp_number_format" 0 the bit
// pattern inside to_fp, 1 the fp triple, 2 a decimal inside to_fp (negative
// zero as (_ -zero e s)).
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "solver/smtlib/termprinter.hpp"

namespace zelk {

class SmtLibTermPrinter : public TermPrinter {
 public:
  SmtLibTermPrinter(bool smtlib1, const TermManager* mgr, const Configuration::Printer* settings,
                    const std::string& logic, const std::string& status);
  ~SmtLibTermPrinter() override;

  bool is_interpreted(const Symbol* s) const { return tm->is_interpreted(s); }

  // Names and literals.
  std::string to_smtlib(const Symbol* s);
  std::string to_smtlib(const Type* t);
  // `q` is the caller's scratch copy: it may be left holding |q|.
  std::string to_smtlib(QNumber& q) const;
  std::string to_smtlib(const std::string& name) const;
  static std::string to_smtlib_bin(const QNumber& n, unsigned long width);
  static std::string to_smtlib_hex(const QNumber& n, unsigned long width);
  // A name written without bars (reserved words aside).
  static bool is_plain_v2(std::string_view name);
  // Writes `s` as `name` (quoted as the dialect needs) from now on, in its
  // declaration and wherever it occurs.
  void name_symbol(const Symbol* s, const std::string& name);

  // One term as a self-contained expression: shared subterms (with
  // `use_labels`) become let bindings, placed inside the innermost quantifier
  // whose variable they contain. No trailing newline.
  void print_atom(std::ostream& out, const Term_* t, bool use_labels);
  void print_atom(PrintOut& out, const Term_* t, bool use_labels);

  bool is_smtlib1() const { return smtlib_v1; }

  // The declaration of an uninterpreted sort or symbol (nothing for what
  // needs none); the API tracer declares through these.
  void print_type_declaration(PrintOut& out, const Type* t) override;
  void print_symbol_declaration(PrintOut& out, const Symbol* s) override;

 protected:
  void print_single_term(PrintOut& out, const Term_* t, bool flag) override;
  void get_define_label(const Term_* t, std::string& label) override;
  void print_label_application(PrintOut& out, const std::string& label, const Term_* t,
                               const VarList& vars) override;
  void print_term_and_children(PrintOut& out, const Term_* t, const ArgTexts& args) override;
  void print_define_section_start(PrintOut& out) override;
  void print_define_start(PrintOut& out, const std::string& label, const Term_* t) override;
  void print_define_end(PrintOut& out, const Term_* t) override;
  void print_start(PrintOut& out) override;
  void print_end(PrintOut& out) override;
  void print_formula_term(PrintOut& out, std::string_view text, const Term_* t) override;

  // The label of `t` under `prefix` with the dialect's marks, made unique
  // against the signature.
  void make_label(const Term_* t, std::string_view prefix, std::string& label);
  // The let (or flet) forms of a binding.
  void print_let_start(PrintOut& out, const std::string& label, const Term_* t);
  void print_let_end(PrintOut& out);
  // The text of a symbol and of a sort, for the hot paths.
  std::string_view symbol_text(const Symbol* s);
  const std::string& sort_text(const Type* t);
  // Whether argument `i` of `s` is declared Real (v2 writes to_real around an
  // Int argument there).
  bool real_parameter(const Symbol* s, std::size_t i) const;

  bool smtlib_v1;
  std::string logic;
  std::string status;
  int open_lets;
  hsh::HashMap<const Symbol*, std::string> symbol_names;
  std::array<const char*, SymbolTag::EXISTS + 1> tag_names;
  hsh::HashMap<const Type*, std::string> sort_names;
  int next_sort_number;
  bool single_term;
  bool newlines;
  // Set while print_atom runs: its bindings with free variables are placed
  // inside their quantifier, so they are no error there.
  bool in_atom;

 private:
  struct SymbolInfo {
    std::string text;
    std::uint8_t kind;  // 0 plain, 1 quantifier, 2 integer congruence, 3 remainder by zero
    bool fixed;         // text may be reused (not an abstract value)
    bool real_params;   // some parameter is declared Real
  };
  const SymbolInfo& symbol_info(const Symbol* s);
  std::string numeral_text(const Symbol* s, const QNumber& value);
  std::string indexed_text(const Symbol* s, SymbolTag::tag tag);
  [[noreturn]] void raise_interpreted(const Symbol* s) const;
  std::string quote_v2(std::string_view name, bool always) const;
  // The v2 text of a bound variable named `base` (its name without the
  // quote): renamed when the name would not read back as this variable.
  std::string bound_variable_text(std::string_view base) const;

  struct AtomState;
  void render_atom(const Term_* root, PrintOut& out, AtomState& st);

  hsh::HashMap<const Symbol*, SymbolInfo> symbol_infos_;
  std::string scratch_name_;
};

class SmtLib1TermPrinter : public SmtLibTermPrinter {
 public:
  SmtLib1TermPrinter(const TermManager* mgr, const Configuration::Printer* settings,
                     const std::string& logic, const std::string& status)
      : SmtLibTermPrinter(true, mgr, settings, logic, status) {}
  ~SmtLib1TermPrinter() override;
};

class SmtLib2TermPrinter : public SmtLibTermPrinter {
 public:
  using Annotation = std::pair<std::string, std::string>;
  using AnnotationMap = hsh::HashMap<const Term_*, std::vector<Annotation>>;

  SmtLib2TermPrinter(const TermManager* mgr, const Configuration::Printer* settings,
                     const std::string& logic, const std::string& status, bool use_defines,
                     const AnnotationMap* annotations);
  ~SmtLib2TermPrinter() override;

  // A script in which every listed term is defined under a label that
  // carries its annotations, ending with (assert true).
  void print_terms(std::ostream& out, const std::vector<const Term_*>& terms);
  // One assert command with the definitions it needs; with use_defines the
  // definitions written by earlier calls are not written again.
  void apitracer_print_term(std::ostream& out, const Term_* t, const std::string& annotation);
  void apitracer_print_term(PrintOut& out, const Term_* t, const std::string& annotation);
  void print_free_variable_list(PrintOut& out, const Term_* t, const VarList& vars);

  bool uses_defines() const { return use_defines; }

 protected:
  void get_define_label(const Term_* t, std::string& label) override;
  void print_label_application(PrintOut& out, const std::string& label, const Term_* t,
                               const VarList& vars) override;
  void print_term_and_children(PrintOut& out, const Term_* t, const ArgTexts& args) override;
  void print_define_section_start(PrintOut& out) override;
  void print_define_start(PrintOut& out, const std::string& label, const Term_* t) override;
  void print_define_end(PrintOut& out, const Term_* t) override;
  void print_end(PrintOut& out) override;
  void print_formula_term(PrintOut& out, std::string_view text, const Term_* t) override;

  // Whether definitions are define-fun commands in the current mode.
  bool defines_now() const { return use_defines && (!single_term || wrap_assert); }

  bool use_defines;
  bool wrap_assert;
  std::string annotation_text;
  TextMap tracer_texts;
  const AnnotationMap* annotations;
};

}  // namespace zelk
