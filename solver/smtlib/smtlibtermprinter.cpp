// The SMT-LIB printers' construction, declarations, definitions and the
// rendering of one application.
#include "solver/smtlib/smtlibtermprinter.hpp"
#include "solver/terms/remainder_by_zero.hpp"

#include <ostream>

namespace zelk {

namespace {

// Writes the SMT-LIB text around and inside a formula through overrides that the base printer
// drives. The constructor fills name tables for one dialect; after that come the header, the sort
// and symbol declarations, the labelled definitions and the final term. Each let leaves one
// parenthesis open and is counted in open_lets, so print_end can close them all after the term.
// The flags single_term, wrap_assert and use_defines decide which method opens the assert command,
// so the opening and closing conditions must be changed together.
constexpr unsigned kPrinterV1 = 1;
constexpr unsigned kPrinterV2 = 2;
constexpr unsigned kPrinterBoth = kPrinterV1 | kPrinterV2;

// One operator spelling and the set of dialects that have it, as a bit mask. The text points at a
// string literal, so tag_names can keep the bare pointer for the printer's whole life.
struct OperatorNameRow {
  SymbolTag::tag tag;
  const char* text;
  unsigned dialects;
};

// clang-format off
constexpr OperatorNameRow kOperatorNames[] = {
    {SymbolTag::EQ, "=", kPrinterBoth},
    {SymbolTag::ITE, "ite", kPrinterBoth},
    {SymbolTag::BV_CONCAT, "concat", kPrinterBoth},
    {SymbolTag::BV_NOT, "bvnot", kPrinterBoth},
    {SymbolTag::BV_AND, "bvand", kPrinterBoth},
    {SymbolTag::BV_OR, "bvor", kPrinterBoth},
    {SymbolTag::BV_XOR, "bvxor", kPrinterBoth},
    {SymbolTag::BV_ULT, "bvult", kPrinterBoth},
    {SymbolTag::BV_SLT, "bvslt", kPrinterBoth},
    {SymbolTag::BV_ULE, "bvule", kPrinterBoth},
    {SymbolTag::BV_SLE, "bvsle", kPrinterBoth},
    {SymbolTag::BV_COMP, "bvcomp", kPrinterBoth},
    {SymbolTag::BV_NEG, "bvneg", kPrinterBoth},
    {SymbolTag::BV_ADD, "bvadd", kPrinterBoth},
    {SymbolTag::BV_SUB, "bvsub", kPrinterBoth},
    {SymbolTag::BV_MUL, "bvmul", kPrinterBoth},
    {SymbolTag::BV_UDIV, "bvudiv", kPrinterBoth},
    {SymbolTag::BV_SDIV, "bvsdiv", kPrinterBoth},
    {SymbolTag::BV_UREM, "bvurem", kPrinterBoth},
    {SymbolTag::BV_SREM, "bvsrem", kPrinterBoth},
    {SymbolTag::BV_LSHL, "bvshl", kPrinterBoth},
    {SymbolTag::BV_LSHR, "bvlshr", kPrinterBoth},
    {SymbolTag::BV_ASHR, "bvashr", kPrinterBoth},
    {SymbolTag::ARRAY_READ, "select", kPrinterBoth},
    {SymbolTag::ARRAY_WRITE, "store", kPrinterBoth},
    {SymbolTag::FP_EQ, "fp.eq", kPrinterV2},
    {SymbolTag::FP_LT, "fp.lt", kPrinterV2},
    {SymbolTag::FP_LE, "fp.leq", kPrinterV2},
    {SymbolTag::FP_NEG, "fp.neg", kPrinterV2},
    {SymbolTag::FP_ADD, "fp.add", kPrinterV2},
    {SymbolTag::FP_SUB, "fp.sub", kPrinterV2},
    {SymbolTag::FP_MUL, "fp.mul", kPrinterV2},
    {SymbolTag::FP_DIV, "fp.div", kPrinterV2},
    {SymbolTag::FP_SQRT, "fp.sqrt", kPrinterV2},
    {SymbolTag::FP_ABS, "fp.abs", kPrinterV2},
    {SymbolTag::FP_MIN, "fp.min", kPrinterV2},
    {SymbolTag::FP_MAX, "fp.max", kPrinterV2},
    {SymbolTag::FP_ROUND_TO_INT, "fp.roundToIntegral", kPrinterV2},
    {SymbolTag::FP_AS_IEEEBV, "fp.as_ieee_bv", kPrinterV2},
    {SymbolTag::FP_ISNAN, "fp.isNaN", kPrinterV2},
    {SymbolTag::FP_ISINF, "fp.isInfinite", kPrinterV2},
    {SymbolTag::FP_ISZERO, "fp.isZero", kPrinterV2},
    {SymbolTag::FP_ISSUBNORMAL, "fp.isSubnormal", kPrinterV2},
    {SymbolTag::FP_ISNORMAL, "fp.isNormal", kPrinterV2},
    {SymbolTag::FP_ISNEG, "fp.isNegative", kPrinterV2},
    {SymbolTag::FP_ISPOS, "fp.isPositive", kPrinterV2},
    {SymbolTag::INT_FROM_UBV, "ubv_to_int", kPrinterV2},
    {SymbolTag::INT_FROM_SBV, "sbv_to_int", kPrinterV2},
    {SymbolTag::EXP, "exp", kPrinterBoth},
    {SymbolTag::SIN, "sin", kPrinterBoth},
    {SymbolTag::LOG, "log", kPrinterBoth},
    {SymbolTag::POW, "pow", kPrinterBoth},
    {SymbolTag::ASIN, "asin", kPrinterBoth},
    {SymbolTag::FORALL, "forall", kPrinterBoth},
    {SymbolTag::EXISTS, "exists", kPrinterBoth},
};
// clang-format on

}  // namespace

// ---- Construction --------------------------------------------------------------------------

SmtLibTermPrinter::SmtLibTermPrinter(bool smtlib1, const TermManager* mgr,
                                     const Configuration::Printer* settings_,
                                     const std::string& logic_, const std::string& status_)
    : TermPrinter(mgr, settings_),
      smtlib_v1(smtlib1),
      logic(logic_),
      status(status_),
      open_lets(0),
      tag_names{},
      next_sort_number(0),
      single_term(false),
      newlines(true),
      in_atom(false) {
  // clang-format off
  const std::pair<const Symbol*, const char*> standard[] = {
      {tm->true_symbol, "true"},       {tm->false_symbol, "false"},
      {tm->and_symbol, "and"},         {tm->or_symbol, "or"},
      {tm->not_symbol, "not"},         {tm->iff_symbol, smtlib1 ? "iff" : "="},
      {tm->rat_plus_symbol, "+"},      {tm->int_plus_symbol, "+"},
      {tm->rat_times_symbol, "*"},     {tm->int_times_symbol, "*"},
      {tm->rat_leq_symbol, "<="},      {tm->int_leq_symbol, "<="},
      {tm->floor_symbol, "to_int"},    {tm->rat_divide_symbol, "/"},
      {tm->pi_symbol, "pi"},
  };
  // clang-format on
  for (const auto& entry : standard) symbol_names.insert({entry.first, entry.second});
  // The v1 printer gets no names for the rounding modes, in line with the floating-point operator
  // rows, which carry only the v2 bit.
  if (!smtlib1) {
    symbol_names.insert({tm->fprounding_even_symbol, "RNE"});
    symbol_names.insert({tm->fprounding_zero_symbol, "RTZ"});
    symbol_names.insert({tm->fprounding_plus_inf_symbol, "RTP"});
    symbol_names.insert({tm->fprounding_minus_inf_symbol, "RTN"});
  }
  // A row is taken when its mask shares a bit with the dialect: for v1, bvadd gives 3 & 1 = 1 and
  // is stored, while fp.add gives 2 & 1 = 0 and its slot stays null from the value-initialised
  // array. A tag added to the table must not exceed SymbolTag::EXISTS, which sizes that array.
  const unsigned mask = smtlib1 ? kPrinterV1 : kPrinterV2;
  for (const OperatorNameRow& row : kOperatorNames) {
    if ((row.dialects & mask) != 0) tag_names[row.tag] = row.text;
  }
  sort_names.insert({tm->real_type, "Real"});
  sort_names.insert({tm->int_type, "Int"});
  // SMT-LIB v1 keeps formulas apart from terms and has no Bool sort to name, which is also why its
  // declarations below use extrapreds for Boolean results.
  if (!smtlib1) {
    sort_names.insert({tm->bool_type, "Bool"});
    sort_names.insert({tm->fprounding_type, "RoundingMode"});
  }
}

SmtLibTermPrinter::~SmtLibTermPrinter() = default;

SmtLib1TermPrinter::~SmtLib1TermPrinter() = default;

// The annotation map is kept as a pointer and read during printing, so it must outlive the
// printer; null means that no term is annotated.
SmtLib2TermPrinter::SmtLib2TermPrinter(const TermManager* mgr,
                                       const Configuration::Printer* settings_,
                                       const std::string& logic_, const std::string& status_,
                                       bool use_defines_, const AnnotationMap* annotations_)
    : SmtLibTermPrinter(false, mgr, settings_, logic_, status_),
      use_defines(use_defines_),
      wrap_assert(false),
      annotations(annotations_) {}

SmtLib2TermPrinter::~SmtLib2TermPrinter() = default;

// ---- Script frame ----------------------------------------------------------------------------

void SmtLibTermPrinter::print_start(PrintOut& out) {
  // Resetting here as well as in print_end matters because print_define_start can throw after some
  // lets were opened, which would leave a stale count for the next print.
  open_lets = 0;
  if (single_term) return;
  if (smtlib_v1) {
    out << "(benchmark unnamed\n";
    if (!status.empty()) out << ":status " << status << '\n';
    if (!logic.empty()) out << ":logic " << logic << '\n';
    out << ":source { printed by Lintova }\n";
  } else {
    if (!logic.empty()) out << "(set-logic " << logic << ")\n";
    if (!status.empty()) out << "(set-info :status " << status << ")\n";
    out << "(set-info :source |printed by Lintova|)\n";
  }
}

// Closes the lets first, since they are nested inside the formula, and then the enclosing command:
// the benchmark in v1, the assert in v2. A single term has no enclosing command, so only its lets
// are closed.
void SmtLibTermPrinter::print_end(PrintOut& out) {
  for (int i = 0; i < open_lets; ++i) out << ')';
  if (!single_term) out << (smtlib_v1 ? "\n)\n" : ")\n");
  open_lets = 0;
}

void SmtLib2TermPrinter::print_end(PrintOut& out) {
  for (int i = 0; i < open_lets; ++i) out << ')';
  // This condition mirrors the ones that open the assert. With an annotation the text reads
  // (assert (! term annotation)), so one extra parenthesis closes the (! form before the assert
  // itself is closed.
  if (!single_term || wrap_assert) {
    if (!annotation_text.empty()) out << ' ' << annotation_text << ')';
    out << ')';
  }
  if (newlines) out << '\n';
  open_lets = 0;
}

// Prints with single_term set, so that header, declarations and assert are left out, and with
// newlines set to the flag. The local guard undoes this in its destructor, which also runs when
// printing throws; otherwise a failed call would leave the printer stuck in single-term mode. It
// puts back the old newlines value but always clears single_term, so calls must not be nested.
void SmtLibTermPrinter::print_single_term(PrintOut& out, const Term_* t, bool flag) {
  struct Restore {
    SmtLibTermPrinter* p;
    bool saved;
    ~Restore() {
      p->newlines = saved;
      p->single_term = false;
    }
  } restore{this, newlines};
  single_term = true;
  newlines = flag;
  print_formula(out, t);
}

void SmtLibTermPrinter::print_define_section_start(PrintOut& out) {
  if (single_term) return;
  out << (smtlib_v1 ? "\n:formula\n" : "(assert\n");
}

void SmtLib2TermPrinter::print_define_section_start(PrintOut& out) {
  // With define-fun commands the assert cannot open yet, because the definitions are commands of
  // their own and must come before it. print_formula_term opens it then; without use_defines it
  // opens here, so that the lets fall inside it. Exactly one of the two methods writes it.
  if (use_defines) return;
  if (!single_term || wrap_assert) out << (annotation_text.empty() ? "(assert " : "(assert (! ");
}

void SmtLibTermPrinter::print_formula_term(PrintOut& out, std::string_view text, const Term_*) {
  if (newlines) {
    if (smtlib_v1) out << '\n';
    out << text << '\n';
  } else {
    out << text;
  }
}

void SmtLib2TermPrinter::print_formula_term(PrintOut& out, std::string_view text, const Term_*) {
  if (defines_now()) out << (annotation_text.empty() ? "(assert " : "(assert (! ");
  out << text;
}

// ---- Declarations ----------------------------------------------------------------------------

void SmtLibTermPrinter::print_type_declaration(PrintOut& out, const Type* t) {
  if (single_term) return;
  // Built-in sorts and arrays, bit-vectors and floating-point sorts are written by name or by
  // structure, so only the remaining sorts need a declaration.
  if (t == tm->bool_type || t == tm->real_type || t == tm->int_type || t == tm->fprounding_type ||
      tm->is_array_type(t, nullptr, nullptr) || tm->is_bv_type(t, nullptr) ||
      tm->is_fp_type(t, nullptr, nullptr)) {
    return;
  }
  std::string name;
  if (smtlib_v1) {
    // The first sort declared becomes U0, the next U1. The number is consumed only when a
    // declaration is really written, as the early returns above come first.
    name = std::to_string(next_sort_number++);
    name.insert(name.begin(), 'U');
    out << ":extrasorts (" << name << ")\n";
  } else {
    name = quote_v2(t->to_str(), true);
    out << "(declare-sort " << name << " 0)\n";
  }
  // The declared name must replace any text already cached for the sort, or later uses would not
  // match the declaration. For the same reason a sort has to be declared before the symbols that
  // mention it.
  auto it = sort_names.find(t);
  if (it != sort_names.end()) {
    it->second = name;
  } else {
    sort_names.insert({t, name});
  }
}

// Declares an uninterpreted symbol. Interpreted symbols are known to the reader, and variables are
// bound by their quantifier or listed as define-fun parameters, so neither is declared.
void SmtLibTermPrinter::print_symbol_declaration(PrintOut& out, const Symbol* s) {
  if (single_term || is_interpreted(s) || tm->is_variable(s)) return;
  // In v2 these applications are written with an explicit zero as last argument, see kind 3 in
  // print_term_and_children, so the symbol itself needs no declaration there.
  if (!smtlib_v1 && is_remainder_by_zero(s)) return;
  const bool is_bool = s->get_output_type() == tm->bool_type;
  if (smtlib_v1) {
    out << (is_bool ? ":extrapreds ((" : ":extrafuns ((");
  } else {
    out << "(declare-fun ";
  }
  const char* name = s->get_name();
  out << (name[0] == '@' ? to_smtlib(std::string(name)) : to_smtlib(s));
  const Type* sort = s->get_type();
  if (smtlib_v1) {
    // A v1 Boolean constant is a predicate without arguments and has no sort to write, so p
    // becomes :extrapreds ((p)).
    if (sort != tm->bool_type) out << ' ' << to_smtlib(sort);
    out << "))\n";
    return;
  }
  std::vector<const Type*> params;
  const Type* result = nullptr;
  // A function from two Ints to Bool gives (declare-fun f (Int Int) Bool); a constant still needs
  // the empty parameter list, as in (declare-fun x () Int).
  if (tm->is_function_type(sort, &params, &result)) {
    out << " (";
    for (std::size_t i = 0; i < params.size(); ++i) {
      if (i > 0) out << ' ';
      out << to_smtlib(params[i]);
    }
    out << ") " << to_smtlib(result);
  } else {
    out << " () " << to_smtlib(sort);
  }
  out << ")\n";
}

// ---- Labels and definitions --------------------------------------------------------------

void SmtLibTermPrinter::make_label(const Term_* t, std::string_view prefix, std::string& label) {
  // Builds mark, prefix and term id, then appends underscores until no symbol in the signature has
  // that name. For a Boolean term with id 12, an empty prefix in v1 gives $def_12, and the prefix
  // .def_ in v2 gives .def_12. The id keeps labels of different terms apart.
  label.clear();
  if (smtlib_v1) {
    label += TermManager::sort_of(t) == tm->bool_type ? '$' : '?';
    // A v1 variable needs a letter after its mark.
    const char c = prefix.empty() ? '\0' : prefix[0];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) label += "def_";
  }
  label += prefix;
  // 24 characters hold any 64-bit integer in decimal, sign included. to_chars writes no
  // terminator, so the length comes from the returned pointer.
  char digits[24];
  auto r = std::to_chars(digits, digits + sizeof(digits), t->get_id());
  label.append(digits, static_cast<std::size_t>(r.ptr - digits));
  while (tm->signature->get_symbol(label.c_str()) != nullptr) label += '_';
  // A prefix may make the label something else than a plain symbol (digits
  // and underscores after it change nothing, and no reserved word ends so).
  if (!smtlib_v1 && !is_plain_v2(prefix)) label = quote_v2(label, false);
}

void SmtLibTermPrinter::get_define_label(const Term_* t, std::string& label) {
  // A leaf gets no label, and the caller's string is left as it was, not cleared; only make_label
  // clears it.
  if (t->get_arity() == 0) return;
  std::string_view prefix = ".def_";
  // An empty configured prefix is accepted in v1, where make_label supplies def_ itself. In v2 it
  // falls back to .def_, since a label made of digits alone would read as a numeral.
  if (settings != nullptr && (!settings->defines_prefix.empty() || smtlib_v1)) {
    prefix = settings->defines_prefix;
  }
  make_label(t, prefix, label);
}

// Unlike the base version, this also labels a leaf when it is annotated, so that its annotated
// text can be written in a definition and referred to by label elsewhere.
void SmtLib2TermPrinter::get_define_label(const Term_* t, std::string& label) {
  if (t->get_arity() != 0) {
    SmtLibTermPrinter::get_define_label(t, label);
    return;
  }
  if (annotations == nullptr || annotations->find(t) == annotations->end()) return;
  std::string_view prefix = ".def_";
  if (settings != nullptr && !settings->defines_prefix.empty()) prefix = settings->defines_prefix;
  make_label(t, prefix, label);
}

// Opens a binding and leaves it ready for the bound text: (flet ($def_12 or (let (?def_12 in v1,
// (let ((.def_12 in v2. The outermost parenthesis stays open over everything that follows, which
// is what open_lets counts.
void SmtLibTermPrinter::print_let_start(PrintOut& out, const std::string& label, const Term_* t) {
  out << '(';
  out << (smtlib_v1 && TermManager::sort_of(t) == tm->bool_type ? "flet" : "let");
  out << (smtlib_v1 ? " (" : " ((") << label << ' ';
  ++open_lets;
}

void SmtLibTermPrinter::print_let_end(PrintOut& out) {
  // Closes only the binding: v2 has a list around its bindings and needs two parentheses where v1
  // needs one. The let itself is closed in print_end.
  out << (smtlib_v1 ? ")" : "))");
  out << (newlines ? '\n' : ' ');
}

void SmtLibTermPrinter::print_define_start(PrintOut& out, const std::string& label,
                                           const Term_* t) {
  print_let_start(out, label, t);
}

void SmtLibTermPrinter::print_define_end(PrintOut& out, const Term_*) { print_let_end(out); }

void SmtLib2TermPrinter::print_define_start(PrintOut& out, const std::string& label,
                                            const Term_* t) {
  // A define-fun stands outside any quantifier, so the free variables of the term become its
  // parameters. A Boolean term over an Int x starts as (define-fun .def_12 ((x Int)) Bool and the
  // body follows.
  if (defines_now()) {
    out << "(define-fun " << label << " (";
    print_free_variable_list(out, t, free_variables(t));
    out << ") " << sort_text(TermManager::sort_of(t)) << ' ';
    return;
  }
  // A let written ahead of the whole formula would lie outside the quantifier that binds these
  // variables, and they would be unbound there. Stopping with an error avoids printing a different
  // formula.
  if (!use_defines && !in_atom && !free_variables(t).empty()) {
    throw error("printing without use-defines is not supported for quantified formulas");
  }
  print_let_start(out, label, t);
}

void SmtLib2TermPrinter::print_define_end(PrintOut& out, const Term_*) {
  // Must test the same mode as print_define_start, because a define-fun has one parenthesis left
  // to close and a let binding has two.
  if (defines_now()) {
    out << ")\n";
  } else {
    print_let_end(out);
  }
}

void SmtLib2TermPrinter::print_free_variable_list(PrintOut& out, const Term_*,
                                                  const VarList& vars) {
  for (std::size_t i = 0; i < vars.size(); ++i) {
    if (i > 0) out << ' ';
    out << '(' << symbol_text(vars[i]) << ' ' << sort_text(vars[i]->get_output_type()) << ')';
  }
}

void SmtLibTermPrinter::print_label_application(PrintOut& out, const std::string& label,
                                                const Term_*, const VarList&) {
  out << label;
}

// Applies a defined label to the variables it was abstracted over, as in (.def_12 x y). The order
// of vars must match the parameter list written by print_free_variable_list, or the arguments
// would be swapped. With no variables the bare label is required, since (.def_12) is not valid
// SMT-LIB.
void SmtLib2TermPrinter::print_label_application(PrintOut& out, const std::string& label,
                                                 const Term_*, const VarList& vars) {
  if (vars.empty()) {
    out << label;
    return;
  }
  out << '(' << label;
  for (const Symbol* v : vars) out << ' ' << symbol_text(v);
  out << ')';
}

// ---- One application ----------------------------------------------------------------------

bool SmtLibTermPrinter::real_parameter(const Symbol* s, std::size_t i) const {
  // The component list has one entry ahead of the parameters, hence i + 1. The symbol must have a
  // function type with more than i parameters.
  return s->get_type()->get_components()[i + 1] == tm->real_type;
}

// Wraps the already rendered argument texts in the operator; args[i] belongs to child i. A leaf is
// its symbol text alone, without parentheses.
void SmtLibTermPrinter::print_term_and_children(PrintOut& out, const Term_* t,
                                                const ArgTexts& args) {
  const Symbol* sym = t->get_symbol();
  const SymbolInfo& info = symbol_info(sym);
  const std::size_t n = t->get_arity();
  if (n == 0) {
    out << symbol_text(sym);
    return;
  }
  out << '(' << symbol_text(sym);
  // A quantifier has the variable as child 0 and the body as child 1, and the variable is written
  // with its sort: (forall ((x Int)) body).
  if (info.kind == 1) {
    const Term_* var = t->get_child(0);
    out << " ((" << args[0] << ' ' << sort_text(TermManager::sort_of(var)) << ")) " << args[1]
        << ')';
    return;
  }
  // A congruence is stated on the difference of its arguments, so a and b come out as (op (- a
  // b)), with the inner parenthesis closed after the loop.
  if (info.kind == 2) out << " (-";
  // An Int argument in a Real position is wrapped for v2, so an Int i and a Real r under real
  // addition print as (+ (to_real i) r). The real_params flag spares other symbols the check of
  // each argument.
  const bool convert = !smtlib_v1 && info.real_params;
  for (std::size_t i = 0; i < n; ++i) {
    if (convert && real_parameter(sym, i) &&
        TermManager::sort_of(t->get_child(i)) == tm->int_type) {
      out << " (to_real " << args[i] << ')';
    } else {
      out << ' ' << args[i];
    }
  }
  if (info.kind == 2) out << ')';
  if (info.kind == 3) out << " 0";
  out << ')';
}

void SmtLib2TermPrinter::print_term_and_children(PrintOut& out, const Term_* t,
                                                 const ArgTexts& args) {
  // An annotated term is wrapped around its normal text, and the colon is added here, so keys are
  // stored without it: the pair named and p gives (! (and a b) :named p).
  if (annotations != nullptr) {
    auto it = annotations->find(t);
    if (it != annotations->end()) {
      out << "(! ";
      SmtLibTermPrinter::print_term_and_children(out, t, args);
      for (const Annotation& a : it->second) out << " :" << a.first << ' ' << a.second;
      out << ')';
      return;
    }
  }
  SmtLibTermPrinter::print_term_and_children(out, t, args);
}

}  // namespace zelk
