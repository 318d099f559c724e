/* The SMT-LIB v2 grammar: one call reads one command and hands every
 * construct to a callback of zelk::SmtLib2AbstractParser the moment its last
 * token has been read. The grammar builds nothing but lists, texts and the
 * records of qualified symbols and objective attributes.
 *
 * Tokens are declared in the order in which syntax errors list what was
 * expected: the end of input, the comma (which no rule accepts), the token
 * classes, the reserved words, the reserved keywords, the parentheses.
 *
 * A failure never unwinds through the generated parser, which could not
 * release its stacks: every action owns its right-hand side values from its
 * first line (they are released when the action ends, whichever way), runs
 * its callbacks under a guard that keeps the first error in the scanner's
 * record and abandons the call, and the reader throws the kept error once
 * the call has returned. */

%define api.pure full
%define api.prefix {zelk_smtlib2_parser_}
%define api.token.prefix {TK2_}
%define parse.error verbose
%parse-param {void* scanner} {zelk::SmtLib2AbstractParser* parser}
%lex-param {void* scanner} {zelk::SmtLib2AbstractParser* parser}

%code requires {
#include <string>
#include <utility>
#include <vector>

#include "solver/base/qnumber.hpp"
#include "solver/opt/opt_attributes.hpp"

namespace zelk {
class SmtLib2AbstractParser;
class Term_;
class Type;
// A symbol of a term with its optional indices and sort qualification.
struct SmtLib2QualifiedSymbol {
  char* text;                       // the token text, released by the text rule
  const char* name;                 // into text, bars of a quoted symbol removed
  std::vector<QNumber>* indices;    // null when the symbol has no indices
  const Type* sort;                 // null unless qualified with as
};
}
}

%code {
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include "solver/smtlib/smtlib2parser.hpp"
#include "solver/smtlib/smtlib2scanner.hpp"

// Deep terms read iteratively: the stacks live on the heap beyond the first
// 200 entries and double when full, far beyond the generator's default.
#define YYINITDEPTH 200
#define YYMAXDEPTH 100000000

int zelk_smtlib2_parser_lex(ZELK_SMTLIB2_PARSER_STYPE* value, void* scanner);
zelk::SmtLib2ScannerExtra* zelk_smtlib2_parser_get_extra(void* scanner);

namespace {

using zelk::QNumber;
using zelk::SmtLib2AbstractParser;
using zelk::SmtLib2QualifiedSymbol;
using zelk::Term_;
using zelk::Type;
using TermList = std::vector<const Term_*>;
using SortList = std::vector<const Type*>;
using NumList = std::vector<QNumber>;
using IntList = std::vector<unsigned>;
using TextList = std::vector<char*>;
using AttrList = std::vector<SmtLib2AbstractParser::Attribute>;
using Attr = SmtLib2AbstractParser::Attribute;

zelk::SmtLib2ScannerExtra* smt2_extra(void* scanner) {
  return zelk_smtlib2_parser_get_extra(scanner);
}

// Keeps the first failure of the call; later ones follow from it.
void smt2_keep_error(void* scanner) {
  zelk::SmtLib2ScannerExtra* extra = smt2_extra(scanner);
  if (!extra->error) extra->error = std::current_exception();
}

int smt2_guarded_lex(ZELK_SMTLIB2_PARSER_STYPE* value, void* scanner, SmtLib2AbstractParser*) {
  try {
    return zelk_smtlib2_parser_lex(value, scanner);
  } catch (...) {
    smt2_keep_error(scanner);
    return TK2_ZELK_SMTLIB2_PARSER_UNDEF;
  }
}

void zelk_smtlib2_parser_error(void* scanner, SmtLib2AbstractParser* parser, const char* message) {
  if (smt2_extra(scanner)->error) return;
  try {
    parser->handle_error(message);
  } catch (...) {
    smt2_keep_error(scanner);
  }
}

// A token text owned by an action: released by the text rule when the
// action ends. name() is the text with the bars of a quoted symbol cut off.
class Smt2Text {
 public:
  Smt2Text(SmtLib2AbstractParser* parser, char* text) : parser_(parser), text_(text) {}
  ~Smt2Text() {
    if (text_ != nullptr) parser_->release_text(text_);
  }
  Smt2Text(const Smt2Text&) = delete;
  Smt2Text& operator=(const Smt2Text&) = delete;
  const char* text() const { return text_; }
  // Cutting the closing bar is done once: a second cut would take the last
  // character of the name itself ("|a b|" read as "a ").
  const char* name() {
    if (name_ == nullptr) name_ = smt2_symbol_name(text_);
    return name_;
  }
  char* release() {
    char* t = text_;
    text_ = nullptr;
    return t;
  }
  static const char* smt2_symbol_name(char* text) {
    if (text[0] != '|') return text;
    text[std::strlen(text) - 1] = '\0';
    return text + 1;
  }

 private:
  SmtLib2AbstractParser* parser_;
  char* text_;
  const char* name_ = nullptr;
};

void smt2_release_texts(SmtLib2AbstractParser* parser, TextList* list) {
  if (list == nullptr) return;
  for (char* t : *list) parser->release_text(t);
  delete list;
}

struct Smt2TextListOwner {
  SmtLib2AbstractParser* parser;
  TextList* list;
  ~Smt2TextListOwner() { smt2_release_texts(parser, list); }
};

void smt2_release_symbol(SmtLib2AbstractParser* parser, SmtLib2QualifiedSymbol* s) {
  if (s == nullptr) return;
  parser->release_text(s->text);
  delete s->indices;
  delete s;
}

struct Smt2SymbolOwner {
  SmtLib2AbstractParser* parser;
  SmtLib2QualifiedSymbol* symbol;
  ~Smt2SymbolOwner() { smt2_release_symbol(parser, symbol); }
};

char* smt2_new_text(const std::string& s) {
  char* out = static_cast<char*>(std::malloc(s.size() + 1));
  if (out == nullptr) throw std::bad_alloc();
  std::memcpy(out, s.c_str(), s.size() + 1);
  return out;
}

// Reports an error of the grammar's own through the reader, which adds the
// line; a reader whose handle_error returns still gets the call abandoned.
[[noreturn]] void smt2_refuse(SmtLib2AbstractParser* parser, const std::string& msg) {
  parser->handle_error(msg.c_str());
  throw zelk::ParserInterface::error(msg);
}

// A numeral as an unsigned or int count, refused when it does not fit.
unsigned long smt2_numeral(SmtLib2AbstractParser* parser, const char* text, unsigned long max) {
  errno = 0;
  unsigned long v = std::strtoul(text, nullptr, 10);
  if (errno != 0 || v > max) smt2_refuse(parser, std::string("numeral out of range: ") + text);
  return v;
}

const Term_* smt2_apply(SmtLib2AbstractParser* parser, SmtLib2QualifiedSymbol* s, TermList* args) {
  if (s->indices == nullptr) {
    return args == nullptr ? parser->make_term(s->name, s->sort) : parser->make_term(s->name, s->sort, *args);
  }
  if (args == nullptr) return parser->make_term(s->name, s->sort, *s->indices);
  return parser->make_term(s->name, s->sort, *s->indices, *args);
}

}  // namespace

#undef yylex
#define yylex smt2_guarded_lex

// Runs callbacks; a failure is kept and the call abandoned. Once a failure
// is kept no further callback runs.
#define SMT2_CALL(...)                           \
  do {                                            \
    if (smt2_extra(scanner)->error) YYABORT;      \
    try {                                         \
      __VA_ARGS__;                                \
    } catch (...) {                               \
      smt2_keep_error(scanner);                   \
      YYABORT;                                    \
    }                                             \
  } while (0)
}

%union {
  char* text;
  const zelk::Term_* term;
  const zelk::Type* sort;
  zelk::SmtLib2QualifiedSymbol* symbol;
  std::vector<const zelk::Term_*>* terms;
  std::vector<const zelk::Type*>* sorts;
  std::vector<zelk::QNumber>* nums;
  std::vector<unsigned>* ints;
  std::vector<char*>* texts;
  std::vector<std::pair<std::string, std::string>>* attrs;
  std::pair<std::string, std::string>* attr;
  zelk::opt::OptAttributes* opt;
}

%token END 0 "$end"
%token COMMA "$undefined"
%token <text> BINCONSTANT HEXCONSTANT RATCONSTANT NUMERAL STRING SYMBOL KEYWORD
%token AS "as" UNDERSCORE "_" LET "let" BANG "!" FORALL "forall" EXISTS "exists"
%token SET_LOGIC "set-logic" DECLARE_SORT "declare-sort" DEFINE_SORT "define-sort"
%token DECLARE_FUN "declare-fun" DECLARE_CONST "declare-const" DEFINE_FUN "define-fun"
%token DEFINE_CONST "define-const" PUSH "push" POP "pop" ASSERT "assert"
%token CHECK_SAT "check-sat" GET_ASSERTIONS "get-assertions" GET_UNSAT_CORE "get-unsat-core"
%token GET_PROOF "get-proof" SET_OPTION "set-option" GET_INFO "get-info" SET_INFO "set-info"
%token GET_ASSIGNMENT "get-assignment" GET_MODEL "get-model" GET_VALUE "get-value"
%token EXIT "exit" CHECK_SAT_ASSUMPTIONS
%token GET_UNSAT_ASSUMPTIONS "get-unsat-assumptions" RESET_ASSERTIONS "reset-assertions"
%token GET_INTERPOLANT "get-interpolant" CHECK_ALLSAT "check-allsat"
%token INTERNAL_PARSE_TERMS ".internal-parse-terms"
%token MINIMIZE "minimize" MAXIMIZE "maximize" MINMAX "minmax" MAXMIN "maxmin"
%token ASSERT_SOFT "assert-soft" GET_OBJECTIVES "get-objectives"
%token LOAD_OBJECTIVE_MODEL "load-objective-model"
%token ID ":id" SIGNED ":signed" WEIGHT ":weight" DWEIGHT ":dweight"
%token '(' ')'

%type <text> info_argument logic_name attribute_value verbatim_term
%type <term> a_term annotated_term plain_term term_num_constant
%type <sort> a_sort a_sort_param
%type <symbol> term_symbol term_unqualified_symbol
%type <terms> term_list define_fun_arg_list quantifier_bound_var_list
%type <sorts> sort_list sort_param_list
%type <nums> num_list
%type <ints> int_list
%type <texts> attribute_value_list verbatim_term_list
%type <attrs> term_attribute_list
%type <attr> term_attribute
%type <opt> opt_attributes

%destructor { parser->release_text($$); } <text>
%destructor { smt2_release_symbol(parser, $$); } <symbol>
%destructor { delete $$; } <terms> <sorts> <nums> <ints> <attrs> <attr> <opt>
%destructor { smt2_release_texts(parser, $$); } <texts>

%start single_command

%%

single_command: command { YYACCEPT; } ;

command: cmd_set_logic | cmd_declare_sort | cmd_define_sort | cmd_declare_fun | cmd_define_fun
       | cmd_push | cmd_pop | cmd_assert | cmd_check_sat | cmd_get_assertions
       | cmd_get_unsat_core | cmd_get_proof | cmd_set_option | cmd_get_info | cmd_set_info
       | cmd_get_assignment | cmd_get_model | cmd_get_value | cmd_exit | cmd_get_interpolant
       | cmd_check_allsat | cmd_check_sat_assumptions | cmd_get_unsat_assumptions
       | cmd_reset_assertions | cmd_generic | cmd_internal_parse_term | cmd_minimize
       | cmd_maximize | cmd_minmax | cmd_maxmin | cmd_assert_soft | cmd_get_objectives
       | cmd_load_objective_model | cmd_error ;

/* Anything but an opening parenthesis where a command begins: the token is
   dropped without a message and the next call goes on after it. */
cmd_error: %empty { YYABORT; } ;

cmd_set_logic: '(' SET_LOGIC logic_name ')' {
    Smt2Text logic(parser, $3);
    SMT2_CALL(parser->set_logic(logic.text()));
  } ;

logic_name: SYMBOL { $$ = $1; } ;

cmd_declare_sort: '(' DECLARE_SORT SYMBOL NUMERAL ')' {
    Smt2Text name(parser, $3);
    Smt2Text arity(parser, $4);
    SMT2_CALL({
      unsigned long n = smt2_numeral(parser, arity.text(), 4294967295UL);
      if (n > 65536) {
        smt2_refuse(parser, std::string("too many parameters for sort ") + name.name());
      }
      parser->declare_sort(name.name(), static_cast<unsigned>(n));
    });
  } ;

cmd_define_sort: '(' DEFINE_SORT SYMBOL '(' ')' a_sort ')' {
    Smt2Text name(parser, $3);
    SMT2_CALL(parser->define_sort(name.name(), SortList(), $6));
  }
  | '(' DEFINE_SORT SYMBOL '(' sort_param_list ')' a_sort ')' {
    Smt2Text name(parser, $3);
    std::unique_ptr<SortList> params($5);
    SMT2_CALL(parser->define_sort(name.name(), *params, $7));
  } ;

cmd_declare_fun: '(' DECLARE_FUN SYMBOL '(' ')' a_sort ')' {
    Smt2Text name(parser, $3);
    SMT2_CALL(parser->declare_function(name.name(), $6));
  }
  | '(' DECLARE_FUN SYMBOL '(' sort_list ')' a_sort ')' {
    Smt2Text name(parser, $3);
    std::unique_ptr<SortList> sorts($5);
    SMT2_CALL({
      sorts->push_back($7);
      parser->declare_function(name.name(), parser->make_function_sort(*sorts));
    });
  }
  | '(' DECLARE_CONST SYMBOL a_sort ')' {
    Smt2Text name(parser, $3);
    SMT2_CALL(parser->declare_function(name.name(), $4));
  } ;

cmd_define_fun: '(' DEFINE_FUN SYMBOL '(' ')' a_sort a_term ')' {
    Smt2Text name(parser, $3);
    SMT2_CALL(parser->define_function(name.name(), $6, $7));
  }
  | '(' DEFINE_FUN SYMBOL '(' define_fun_arg_list ')' a_sort a_term ')' {
    Smt2Text name(parser, $3);
    std::unique_ptr<TermList> params($5);
    SMT2_CALL({
      parser->pop_let_namespace(true);
      parser->define_function(name.name(), *params, $7, $8);
    });
  }
  | '(' DEFINE_CONST SYMBOL a_sort a_term ')' {
    Smt2Text name(parser, $3);
    SMT2_CALL(parser->define_function(name.name(), $4, $5));
  } ;

cmd_push: '(' PUSH NUMERAL ')' {
    Smt2Text n(parser, $3);
    SMT2_CALL(parser->push(static_cast<int>(smt2_numeral(parser, n.text(), 2147483647UL))));
  } ;

cmd_pop: '(' POP NUMERAL ')' {
    Smt2Text n(parser, $3);
    SMT2_CALL(parser->pop(static_cast<int>(smt2_numeral(parser, n.text(), 2147483647UL))));
  } ;

cmd_assert: '(' ASSERT a_term ')' { SMT2_CALL(parser->assert_formula($3)); } ;

cmd_check_sat: '(' CHECK_SAT ')' { SMT2_CALL(parser->check_sat()); } ;

cmd_get_assertions: '(' GET_ASSERTIONS ')' { SMT2_CALL(parser->get_assertions()); } ;

cmd_get_unsat_core: '(' GET_UNSAT_CORE ')' { SMT2_CALL(parser->get_unsat_core()); } ;

cmd_get_proof: '(' GET_PROOF ')' { SMT2_CALL(parser->get_proof()); } ;

cmd_set_option: '(' SET_OPTION KEYWORD NUMERAL ')' {
    Smt2Text key(parser, $3);
    Smt2Text value(parser, $4);
    SMT2_CALL({
      // A value beyond the int range is passed on as its text, not truncated.
      errno = 0;
      long v = std::strtol(value.text(), nullptr, 10);
      if (errno == 0 && v <= 2147483647L) {
        parser->set_option(key.text(), static_cast<int>(v));
      } else {
        parser->set_option(key.text(), std::string(value.text()));
      }
    });
  }
  | '(' SET_OPTION KEYWORD RATCONSTANT ')' {
    Smt2Text key(parser, $3);
    Smt2Text value(parser, $4);
    SMT2_CALL(parser->set_option(key.text(), std::strtod(value.text(), nullptr)));
  }
  | '(' SET_OPTION KEYWORD SYMBOL ')' {
    Smt2Text key(parser, $3);
    Smt2Text value(parser, $4);
    SMT2_CALL({
      const std::string v = value.text();
      if (v == "true") {
        parser->set_option(key.text(), 1);
      } else if (v == "false") {
        parser->set_option(key.text(), 0);
      } else if (v == "none") {
        parser->set_option(key.text(), 0.0);
      } else {
        parser->set_option(key.text(), v);
      }
    });
  }
  | '(' SET_OPTION KEYWORD STRING ')' {
    Smt2Text key(parser, $3);
    Smt2Text value(parser, $4);
    SMT2_CALL(parser->set_option(key.text(), std::string(value.text())));
  } ;

cmd_get_info: '(' GET_INFO KEYWORD ')' {
    Smt2Text key(parser, $3);
    SMT2_CALL(parser->get_info(key.text()));
  } ;

cmd_set_info: '(' SET_INFO KEYWORD info_argument ')' {
    Smt2Text key(parser, $3);
    Smt2Text value(parser, $4);
    SMT2_CALL(parser->set_info(key.text(), value.text()));
  } ;

info_argument: NUMERAL | RATCONSTANT | SYMBOL | STRING ;

cmd_get_assignment: '(' GET_ASSIGNMENT ')' { SMT2_CALL(parser->get_assignment()); } ;

cmd_get_model: '(' GET_MODEL ')' { SMT2_CALL(parser->get_model()); } ;

cmd_get_value: '(' GET_VALUE '(' verbatim_term_list ')' ')' {
    Smt2TextListOwner texts{parser, $4};
    SMT2_CALL(parser->get_value(*texts.list));
  } ;

cmd_exit: '(' EXIT ')' { SMT2_CALL(parser->exit()); } ;

cmd_get_interpolant: '(' GET_INTERPOLANT '(' ')' ')' {
    SMT2_CALL(parser->get_interpolant(TextList()));
  }
  | '(' GET_INTERPOLANT '(' verbatim_term_list ')' ')' {
    Smt2TextListOwner texts{parser, $4};
    SMT2_CALL(parser->get_interpolant(*texts.list));
  } ;

cmd_check_allsat: '(' CHECK_ALLSAT '(' ')' ')' { SMT2_CALL(parser->check_allsat(TermList())); }
  | '(' CHECK_ALLSAT '(' term_list ')' ')' {
    std::unique_ptr<TermList> terms($4);
    SMT2_CALL(parser->check_allsat(*terms));
  } ;

/* The call tracer writes a check under no assumptions as an empty list,
   which reads back as that check. */
cmd_check_sat_assumptions: '(' CHECK_SAT_ASSUMPTIONS '(' ')' ')' {
    SMT2_CALL(parser->check_sat_assumptions(TermList()));
  }
  | '(' CHECK_SAT_ASSUMPTIONS '(' term_list ')' ')' {
    std::unique_ptr<TermList> terms($4);
    SMT2_CALL(parser->check_sat_assumptions(*terms));
  } ;

cmd_get_unsat_assumptions: '(' GET_UNSAT_ASSUMPTIONS ')' {
    SMT2_CALL(parser->get_unsat_assumptions());
  } ;

cmd_reset_assertions: '(' RESET_ASSERTIONS ')' { SMT2_CALL(parser->reset_assertions()); } ;

cmd_generic: '(' SYMBOL ')' {
    Smt2Text word(parser, $2);
    SMT2_CALL(parser->generic_command(word.text()));
  }
  | '(' SYMBOL verbatim_term_list ')' {
    Smt2Text word(parser, $2);
    Smt2TextListOwner texts{parser, $3};
    SMT2_CALL(parser->generic_command(word.text(), *texts.list));
  } ;

cmd_internal_parse_term: '(' INTERNAL_PARSE_TERMS '(' term_list ')' ')' {
    std::unique_ptr<TermList> terms($4);
    SMT2_CALL(parser->internal_set_parsed_terms(*terms));
  } ;

cmd_minimize: '(' MINIMIZE a_term ')' {
    SMT2_CALL(parser->push_minimize($3, zelk::opt::OptAttributes()));
  }
  | '(' MINIMIZE a_term opt_attributes ')' {
    std::unique_ptr<zelk::opt::OptAttributes> attrs($4);
    SMT2_CALL(parser->push_minimize($3, *attrs));
  } ;

cmd_maximize: '(' MAXIMIZE a_term ')' {
    SMT2_CALL(parser->push_maximize($3, zelk::opt::OptAttributes()));
  }
  | '(' MAXIMIZE a_term opt_attributes ')' {
    std::unique_ptr<zelk::opt::OptAttributes> attrs($4);
    SMT2_CALL(parser->push_maximize($3, *attrs));
  } ;

cmd_minmax: '(' MINMAX term_list ')' {
    std::unique_ptr<TermList> terms($3);
    SMT2_CALL(parser->push_minmax(*terms, zelk::opt::OptAttributes()));
  }
  | '(' MINMAX term_list opt_attributes ')' {
    std::unique_ptr<TermList> terms($3);
    std::unique_ptr<zelk::opt::OptAttributes> attrs($4);
    SMT2_CALL(parser->push_minmax(*terms, *attrs));
  } ;

cmd_maxmin: '(' MAXMIN term_list ')' {
    std::unique_ptr<TermList> terms($3);
    SMT2_CALL(parser->push_maxmin(*terms, zelk::opt::OptAttributes()));
  }
  | '(' MAXMIN term_list opt_attributes ')' {
    std::unique_ptr<TermList> terms($3);
    std::unique_ptr<zelk::opt::OptAttributes> attrs($4);
    SMT2_CALL(parser->push_maxmin(*terms, *attrs));
  } ;

cmd_assert_soft: '(' ASSERT_SOFT a_term ')' {
    SMT2_CALL(parser->assert_soft_formula($3, zelk::opt::OptAttributes()));
  }
  | '(' ASSERT_SOFT a_term opt_attributes ')' {
    std::unique_ptr<zelk::opt::OptAttributes> attrs($4);
    SMT2_CALL(parser->assert_soft_formula($3, *attrs));
  } ;

cmd_get_objectives: '(' GET_OBJECTIVES ')' { SMT2_CALL(parser->get_objectives()); } ;

cmd_load_objective_model: '(' LOAD_OBJECTIVE_MODEL info_argument ')' {
    Smt2Text arg(parser, $3);
    SMT2_CALL(parser->load_objective_model(arg.text()));
  } ;

/* ---- Terms ---- */

a_term: annotated_term | plain_term ;

annotated_term: '(' BANG a_term term_attribute_list ')' {
    std::unique_ptr<AttrList> attrs($4);
    $$ = $3;
    SMT2_CALL(parser->annotate_term($3, *attrs));
  } ;

plain_term: '(' begin_define_namespace '(' let_bindings ')' a_term ')' {
    $$ = $6;
    SMT2_CALL(parser->pop_let_namespace(false));
  }
  | '(' FORALL '(' quantifier_bound_var_list ')' a_term ')' {
    std::unique_ptr<TermList> vars($4);
    SMT2_CALL($$ = parser->make_forall_term(*vars, $6));
  }
  | '(' EXISTS '(' quantifier_bound_var_list ')' a_term ')' {
    std::unique_ptr<TermList> vars($4);
    SMT2_CALL($$ = parser->make_exists_term(*vars, $6));
  }
  | term_num_constant
  | term_symbol {
    Smt2SymbolOwner s{parser, $1};
    SMT2_CALL($$ = smt2_apply(parser, s.symbol, nullptr));
  }
  | '(' term_symbol term_list ')' {
    Smt2SymbolOwner s{parser, $2};
    std::unique_ptr<TermList> args($3);
    SMT2_CALL($$ = smt2_apply(parser, s.symbol, args.get()));
  } ;

begin_define_namespace: LET { SMT2_CALL(parser->push_let_namespace(false)); } ;

let_bindings: let_binding | let_binding let_bindings ;

let_binding: '(' SYMBOL a_term ')' {
    Smt2Text name(parser, $2);
    SMT2_CALL(parser->define_let_binding(name.name(), $3, false));
  } ;

quantifier_bound_var_list: '(' SYMBOL a_sort ')' {
    Smt2Text name(parser, $2);
    std::unique_ptr<TermList> vars(new TermList());
    SMT2_CALL({
      const Term_* v = parser->make_named_variable(name.name(), $3);
      parser->push_bound_variable(name.name(), v);
      vars->push_back(v);
    });
    $$ = vars.release();
  }
  | quantifier_bound_var_list '(' SYMBOL a_sort ')' {
    std::unique_ptr<TermList> vars($1);
    Smt2Text name(parser, $3);
    SMT2_CALL({
      const Term_* v = parser->make_named_variable(name.name(), $4);
      parser->push_bound_variable(name.name(), v);
      vars->push_back(v);
    });
    $$ = vars.release();
  } ;

term_symbol: term_unqualified_symbol
  | '(' AS term_unqualified_symbol a_sort ')' { $$ = $3; $$->sort = $4; } ;

term_unqualified_symbol: SYMBOL {
    Smt2Text text(parser, $1);
    SMT2_CALL({
      $$ = new SmtLib2QualifiedSymbol{$1, nullptr, nullptr, nullptr};
      text.release();
      $$->name = Smt2Text::smt2_symbol_name($$->text);
    });
  }
  | '(' UNDERSCORE SYMBOL num_list ')' {
    Smt2Text text(parser, $3);
    std::unique_ptr<NumList> nums($4);
    SMT2_CALL({
      $$ = new SmtLib2QualifiedSymbol{$3, nullptr, nums.get(), nullptr};
      text.release();
      nums.release();
      $$->name = Smt2Text::smt2_symbol_name($$->text);
    });
  } ;

num_list: NUMERAL {
    Smt2Text n(parser, $1);
    std::unique_ptr<NumList> nums(new NumList());
    SMT2_CALL(nums->push_back(QNumber::from_str(n.text())));
    $$ = nums.release();
  }
  | num_list NUMERAL {
    std::unique_ptr<NumList> nums($1);
    Smt2Text n(parser, $2);
    SMT2_CALL(nums->push_back(QNumber::from_str(n.text())));
    $$ = nums.release();
  } ;

term_list: a_term {
    std::unique_ptr<TermList> terms(new TermList());
    SMT2_CALL({
      terms->reserve(4);  // most applications take a few arguments: one allocation
      terms->push_back($1);
    });
    $$ = terms.release();
  }
  | term_list a_term {
    std::unique_ptr<TermList> terms($1);
    SMT2_CALL(terms->push_back($2));
    $$ = terms.release();
  } ;

term_num_constant: NUMERAL {
    Smt2Text n(parser, $1);
    SMT2_CALL($$ = parser->make_number_term(n.text()));
  }
  | RATCONSTANT {
    Smt2Text n(parser, $1);
    SMT2_CALL($$ = parser->make_number_term(n.text()));
  }
  | BINCONSTANT {
    Smt2Text n(parser, $1);
    SMT2_CALL({
      std::size_t digits = std::strlen(n.text()) - 2;
      $$ = parser->make_number_term(n.text() + 2, digits, 2);
    });
  }
  | HEXCONSTANT {
    Smt2Text n(parser, $1);
    SMT2_CALL({
      std::size_t digits = std::strlen(n.text()) - 2;
      $$ = parser->make_number_term(n.text() + 2, 4 * digits, 16);
    });
  } ;

/* ---- Sorts ---- */

a_sort: SYMBOL {
    Smt2Text name(parser, $1);
    SMT2_CALL($$ = parser->make_sort(name.name()));
  }
  | '(' UNDERSCORE SYMBOL int_list ')' {
    Smt2Text name(parser, $3);
    std::unique_ptr<IntList> ints($4);
    SMT2_CALL($$ = parser->make_sort(name.name(), *ints));
  }
  | '(' SYMBOL sort_list ')' {
    Smt2Text name(parser, $2);
    std::unique_ptr<SortList> sorts($3);
    SMT2_CALL($$ = parser->make_parametric_sort(name.name(), *sorts));
  } ;

int_list: NUMERAL {
    Smt2Text n(parser, $1);
    std::unique_ptr<IntList> ints(new IntList());
    SMT2_CALL(ints->push_back(static_cast<unsigned>(smt2_numeral(parser, n.text(), 4294967295UL))));
    $$ = ints.release();
  }
  | int_list NUMERAL {
    std::unique_ptr<IntList> ints($1);
    Smt2Text n(parser, $2);
    SMT2_CALL(ints->push_back(static_cast<unsigned>(smt2_numeral(parser, n.text(), 4294967295UL))));
    $$ = ints.release();
  } ;

sort_list: a_sort {
    std::unique_ptr<SortList> sorts(new SortList());
    SMT2_CALL(sorts->push_back($1));
    $$ = sorts.release();
  }
  | sort_list a_sort {
    std::unique_ptr<SortList> sorts($1);
    SMT2_CALL(sorts->push_back($2));
    $$ = sorts.release();
  } ;

sort_param_list: a_sort_param {
    std::unique_ptr<SortList> sorts(new SortList());
    SMT2_CALL(sorts->push_back($1));
    $$ = sorts.release();
  }
  | sort_param_list a_sort_param {
    std::unique_ptr<SortList> sorts($1);
    SMT2_CALL(sorts->push_back($2));
    $$ = sorts.release();
  } ;

a_sort_param: SYMBOL {
    Smt2Text name(parser, $1);
    SMT2_CALL({
      parser->declare_sort(name.name(), 0);
      $$ = parser->make_sort(name.name());
    });
  } ;

/* ---- Define-fun parameters ---- */

define_fun_arg_list: '(' SYMBOL a_sort ')' {
    Smt2Text name(parser, $2);
    std::unique_ptr<TermList> params(new TermList());
    SMT2_CALL({
      parser->push_let_namespace(true);
      const Term_* v = parser->make_fresh_variable($3);
      parser->define_let_binding(name.name(), v, true);
      params->push_back(v);
    });
    $$ = params.release();
  }
  | define_fun_arg_list '(' SYMBOL a_sort ')' {
    std::unique_ptr<TermList> params($1);
    Smt2Text name(parser, $3);
    SMT2_CALL({
      const Term_* v = parser->make_fresh_variable($4);
      parser->define_let_binding(name.name(), v, true);
      params->push_back(v);
    });
    $$ = params.release();
  } ;

/* ---- Attributes and verbatim texts ---- */

term_attribute_list: term_attribute {
    std::unique_ptr<Attr> attr($1);
    std::unique_ptr<AttrList> attrs(new AttrList());
    SMT2_CALL(attrs->push_back(std::move(*attr)));
    $$ = attrs.release();
  }
  | term_attribute_list term_attribute {
    std::unique_ptr<AttrList> attrs($1);
    std::unique_ptr<Attr> attr($2);
    SMT2_CALL(attrs->push_back(std::move(*attr)));
    $$ = attrs.release();
  } ;

term_attribute: KEYWORD attribute_value {
    Smt2Text key(parser, $1);
    Smt2Text value(parser, $2);
    SMT2_CALL($$ = new Attr(key.text(), value.text()));
  } ;

attribute_value: info_argument
  | LET { SMT2_CALL($$ = smt2_new_text("let")); }
  | '(' ')' { SMT2_CALL($$ = smt2_new_text("()")); }
  | '(' UNDERSCORE SYMBOL num_list ')' {
    Smt2Text name(parser, $3);
    std::unique_ptr<NumList> nums($4);
    SMT2_CALL({
      std::string text = std::string("(_ ") + name.text();
      for (const QNumber& q : *nums) {
        text += ' ';
        text += q.to_str();
      }
      text += ")";
      $$ = smt2_new_text(text);
    });
  }
  | '(' attribute_value_list ')' {
    Smt2TextListOwner items{parser, $2};
    SMT2_CALL({
      std::string text = "(";
      for (std::size_t i = 0; i < items.list->size(); ++i) {
        if (i > 0) text += ' ';
        text += (*items.list)[i];
      }
      text += ")";
      $$ = smt2_new_text(text);
    });
  } ;

attribute_value_list: attribute_value {
    std::unique_ptr<TextList> texts(new TextList());
    try {
      texts->push_back($1);
    } catch (...) {
      parser->release_text($1);
      smt2_keep_error(scanner);
      YYABORT;
    }
    $$ = texts.release();
  }
  | attribute_value_list attribute_value {
    Smt2TextListOwner texts{parser, $1};
    try {
      texts.list->push_back($2);
    } catch (...) {
      parser->release_text($2);
      smt2_keep_error(scanner);
      YYABORT;
    }
    $$ = texts.list;
    texts.list = nullptr;
  } ;

verbatim_term: attribute_value | KEYWORD ;

verbatim_term_list: verbatim_term {
    std::unique_ptr<TextList> texts(new TextList());
    try {
      texts->push_back($1);
    } catch (...) {
      parser->release_text($1);
      smt2_keep_error(scanner);
      YYABORT;
    }
    $$ = texts.release();
  }
  | verbatim_term_list verbatim_term {
    Smt2TextListOwner texts{parser, $1};
    try {
      texts.list->push_back($2);
    } catch (...) {
      parser->release_text($2);
      smt2_keep_error(scanner);
      YYABORT;
    }
    $$ = texts.list;
    texts.list = nullptr;
  } ;

/* ---- Objective attributes ---- */

opt_attributes: ID SYMBOL {
    Smt2Text id(parser, $2);
    std::unique_ptr<zelk::opt::OptAttributes> attrs(new zelk::opt::OptAttributes());
    SMT2_CALL(attrs->set_id(id.text()));
    $$ = attrs.release();
  }
  | SIGNED { SMT2_CALL({ $$ = new zelk::opt::OptAttributes(); $$->set_signed(true); }); }
  | WEIGHT plain_term { SMT2_CALL({ $$ = new zelk::opt::OptAttributes(); $$->set_weight($2); }); }
  | DWEIGHT plain_term { SMT2_CALL({ $$ = new zelk::opt::OptAttributes(); $$->set_weight($2); }); }
  | opt_attributes ID SYMBOL {
    std::unique_ptr<zelk::opt::OptAttributes> attrs($1);
    Smt2Text id(parser, $3);
    SMT2_CALL(attrs->set_id(id.text()));
    $$ = attrs.release();
  }
  | opt_attributes SIGNED { $$ = $1; $$->set_signed(true); }
  | opt_attributes WEIGHT plain_term { $$ = $1; $$->set_weight($3); }
  | opt_attributes DWEIGHT plain_term { $$ = $1; $$->set_weight($3); } ;

%%
