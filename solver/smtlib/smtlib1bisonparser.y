/* The SMT-LIB version 1 grammar: one call reads one benchmark, calling the
 * operations of zelk::SmtLib1Parser from the rule actions, left to right and
 * inner before outer.
 *
 * As in the v2 grammar, no failure unwinds through the generated parser:
 * actions own their right-hand side values from their first line, the first
 * failure is kept in the scanner's record and the call abandoned, and the
 * reader throws the kept failure once the call has returned. */

%define api.pure full
%define api.prefix {zelk_smtlib1_parser_}
%define api.token.prefix {TK1_}
%define parse.error simple
%parse-param {void* scanner} {zelk::SmtLib1Parser* parser}
%lex-param {void* scanner} {zelk::SmtLib1Parser* parser}

%code requires {
#include <vector>

namespace zelk {
class SmtLib1Parser;
class Term_;
class Type;
}
}

%code {
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "solver/base/qnumber.hpp"
#include "solver/smtlib/smtlib1parser.hpp"
#include "solver/smtlib/smtlib1scanner.hpp"

// Deep terms read iteratively: the stacks live on the heap beyond the first
// 200 entries and double when full, far beyond the generator's default.
#define YYINITDEPTH 200
#define YYMAXDEPTH 100000000

int zelk_smtlib1_parser_lex(ZELK_SMTLIB1_PARSER_STYPE* value, void* scanner);
zelk::SmtLib1ScannerExtra* zelk_smtlib1_parser_get_extra(void* scanner);

namespace {

using zelk::Term_;
using zelk::Type;
using TermList1 = std::vector<const Term_*>;
using SortList1 = std::vector<const Type*>;

void smt1_keep_error(void* scanner) {
  zelk::SmtLib1ScannerExtra* extra = zelk_smtlib1_parser_get_extra(scanner);
  if (!extra->error) extra->error = std::current_exception();
}

int smt1_guarded_lex(ZELK_SMTLIB1_PARSER_STYPE* value, void* scanner, zelk::SmtLib1Parser*) {
  try {
    return zelk_smtlib1_parser_lex(value, scanner);
  } catch (...) {
    smt1_keep_error(scanner);
    return TK1_ZELK_SMTLIB1_PARSER_UNDEF;
  }
}

void zelk_smtlib1_parser_error(void* scanner, zelk::SmtLib1Parser* parser, const char* message) {
  if (zelk_smtlib1_parser_get_extra(scanner)->error) return;
  try {
    parser->handle_error(message);
  } catch (...) {
    smt1_keep_error(scanner);
  }
}

// A token text owned by an action, freed when the action ends.
using Smt1Text = std::unique_ptr<char, decltype(&std::free)>;
Smt1Text smt1_text(char* t) { return Smt1Text(t, &std::free); }

// A width: a decimal numeral that must fit a signed 32-bit integer.
std::uint64_t smt1_width(zelk::SmtLib1Parser* parser, const char* text) {
  errno = 0;
  unsigned long v = std::strtoul(text, nullptr, 10);
  if (errno != 0 || v > 2147483647UL) parser->raise_error(std::string("width out of range: ") + text);
  return v;
}

}  // namespace

#undef yylex
#define yylex smt1_guarded_lex

#define SMT1_CALL(...)                                                 \
  do {                                                                  \
    if (zelk_smtlib1_parser_get_extra(scanner)->error) YYABORT;         \
    try {                                                               \
      __VA_ARGS__;                                                      \
    } catch (...) {                                                     \
      smt1_keep_error(scanner);                                         \
      YYABORT;                                                          \
    }                                                                   \
  } while (0)
}

%union {
  char* text;
  const zelk::Term_* term;
  const zelk::Type* sort;
  std::vector<const zelk::Term_*>* terms;
  std::vector<const zelk::Type*>* sorts;
}

%token END 0 "end of input"
%token <text> VAR FVAR IDENTIFIER BVDECCONSTANT BVBINCONSTANT BVHEXCONSTANT NUMERAL SYMBOL
%token <text> ATTRIBUTE STRING USER_VALUE
%token ASSUMPTION FORMULA EXTRAFUNS EXTRAPREDS EXTRASORTS LOGIC STATUS LET FLET
%token ':' '[' ']' '(' ')'

%type <term> an_term
%type <text> bench_name logic_name status_name term_symbol term_var
%type <terms> an_term_list
%type <sort> sort_symb
%type <sorts> sort_list

%destructor { std::free($$); } <text>
%destructor { delete $$; } <terms> <sorts>

%start benchmark

%%

benchmark: '(' IDENTIFIER bench_name bench_attribute_list ')' {
    Smt1Text word = smt1_text($2);
    Smt1Text name = smt1_text($3);
    SMT1_CALL(if (std::strcmp(word.get(), "benchmark") != 0) parser->handle_error("syntax error"));
  } ;

bench_name: IDENTIFIER | SYMBOL ;

bench_attribute_list: bench_attribute | bench_attribute_list bench_attribute ;

bench_attribute: LOGIC logic_name {
    Smt1Text name = smt1_text($2);
    SMT1_CALL(parser->handle_logic(name.get()));
  }
  | STATUS status_name {
    Smt1Text word = smt1_text($2);
    SMT1_CALL(parser->handle_status(word.get()));
  }
  | ASSUMPTION an_term { SMT1_CALL(parser->handle_assumption($2)); }
  | FORMULA an_term { SMT1_CALL(parser->handle_formula($2)); }
  | EXTRASORTS '(' extra_sort_list ')'
  | EXTRAFUNS '(' func_decl_list ')'
  | EXTRAPREDS '(' pred_decl_list ')'
  | ATTRIBUTE STRING {
    Smt1Text key = smt1_text($1);
    Smt1Text value = smt1_text($2);
    SMT1_CALL(parser->handle_attribute(key.get(), value.get()));
  }
  | ATTRIBUTE USER_VALUE {
    Smt1Text key = smt1_text($1);
    Smt1Text value = smt1_text($2);
    SMT1_CALL(parser->handle_attribute(key.get(), value.get()));
  } ;

logic_name: IDENTIFIER
  | IDENTIFIER '[' NUMERAL ']' {
    Smt1Text name = smt1_text($1);
    Smt1Text n = smt1_text($3);
    SMT1_CALL({
      std::string text = std::string(name.get()) + "[" + n.get() + "]";
      $$ = static_cast<char*>(std::malloc(text.size() + 1));
      if ($$ == nullptr) throw std::bad_alloc();
      std::memcpy($$, text.c_str(), text.size() + 1);
    });
  } ;

status_name: IDENTIFIER ;

an_term: '(' begin_define_namespace define_decl an_term ')' {
    $$ = $4;
    SMT1_CALL(parser->pop_define_namespace());
  }
  | term_var {
    Smt1Text name = smt1_text($1);
    SMT1_CALL($$ = parser->make_term(name.get()));
  }
  | NUMERAL {
    Smt1Text n = smt1_text($1);
    SMT1_CALL($$ = parser->make_number_term(n.get()));
  }
  | BVDECCONSTANT '[' NUMERAL ']' {
    Smt1Text digits = smt1_text($1);
    Smt1Text width = smt1_text($3);
    SMT1_CALL($$ = parser->make_number_term(digits.get() + 2, smt1_width(parser, width.get()), 10));
  }
  | BVBINCONSTANT {
    Smt1Text digits = smt1_text($1);
    SMT1_CALL($$ = parser->make_number_term(digits.get() + 5, std::strlen(digits.get() + 5), 2));
  }
  | BVHEXCONSTANT {
    Smt1Text digits = smt1_text($1);
    SMT1_CALL($$ = parser->make_number_term(digits.get() + 5, 4 * std::strlen(digits.get() + 5), 16));
  }
  | '(' term_symbol an_term_list ')' {
    Smt1Text name = smt1_text($2);
    std::unique_ptr<TermList1> args($3);
    SMT1_CALL($$ = parser->make_term(name.get(), *args));
  }
  | '(' term_symbol '[' NUMERAL ']' an_term_list ')' {
    Smt1Text name = smt1_text($2);
    Smt1Text index = smt1_text($4);
    std::unique_ptr<TermList1> args($6);
    SMT1_CALL($$ = parser->make_term(name.get(), zelk::QNumber::from_str(index.get()), *args));
  }
  | '(' term_symbol '[' NUMERAL ':' NUMERAL ']' an_term_list ')' {
    Smt1Text name = smt1_text($2);
    Smt1Text first = smt1_text($4);
    Smt1Text second = smt1_text($6);
    std::unique_ptr<TermList1> args($8);
    SMT1_CALL($$ = parser->make_term(name.get(), zelk::QNumber::from_str(first.get()),
                                     zelk::QNumber::from_str(second.get()), *args));
  }
  | '(' an_term ')' { $$ = $2; } ;

term_symbol: IDENTIFIER | VAR | FVAR | SYMBOL ;

term_var: IDENTIFIER | VAR | FVAR ;

an_term_list: an_term {
    std::unique_ptr<TermList1> terms(new TermList1());
    SMT1_CALL(terms->push_back($1));
    $$ = terms.release();
  }
  | an_term_list an_term {
    std::unique_ptr<TermList1> terms($1);
    SMT1_CALL(terms->push_back($2));
    $$ = terms.release();
  } ;

begin_define_namespace: LET { SMT1_CALL(parser->push_define_namespace()); }
  | FLET { SMT1_CALL(parser->push_define_namespace()); } ;

define_decl: '(' VAR an_term ')' {
    Smt1Text name = smt1_text($2);
    SMT1_CALL(parser->define_symbol(name.get(), $3));
  }
  | '(' FVAR an_term ')' {
    Smt1Text name = smt1_text($2);
    SMT1_CALL(parser->define_symbol(name.get(), $3));
  } ;

extra_sort_list: IDENTIFIER {
    Smt1Text name = smt1_text($1);
    SMT1_CALL(parser->handle_extrasort(name.get()));
  }
  | extra_sort_list IDENTIFIER {
    Smt1Text name = smt1_text($2);
    SMT1_CALL(parser->handle_extrasort(name.get()));
  } ;

func_decl_list: func_decl | func_decl_list func_decl ;

func_decl: '(' IDENTIFIER sort_list ')' {
    Smt1Text name = smt1_text($2);
    std::unique_ptr<SortList1> sorts($3);
    SMT1_CALL(parser->handle_declaration(name.get(), parser->make_sort(*sorts)));
  } ;

sort_list: sort_symb {
    std::unique_ptr<SortList1> sorts(new SortList1());
    SMT1_CALL(sorts->push_back($1));
    $$ = sorts.release();
  }
  | sort_list sort_symb {
    std::unique_ptr<SortList1> sorts($1);
    SMT1_CALL(sorts->push_back($2));
    $$ = sorts.release();
  } ;

sort_symb: IDENTIFIER {
    Smt1Text name = smt1_text($1);
    SMT1_CALL($$ = parser->make_sort(std::string(name.get())));
  }
  | IDENTIFIER '[' NUMERAL ']' {
    Smt1Text name = smt1_text($1);
    Smt1Text width = smt1_text($3);
    SMT1_CALL($$ = parser->make_sort(name.get(), smt1_width(parser, width.get())));
  }
  | IDENTIFIER '[' NUMERAL ':' NUMERAL ']' {
    Smt1Text name = smt1_text($1);
    Smt1Text first = smt1_text($3);
    Smt1Text second = smt1_text($5);
    SMT1_CALL($$ = parser->make_sort(name.get(), smt1_width(parser, first.get()),
                                     smt1_width(parser, second.get())));
  } ;

pred_decl_list: pred_decl | pred_decl_list pred_decl ;

pred_decl: '(' IDENTIFIER sort_list ')' {
    Smt1Text name = smt1_text($2);
    std::unique_ptr<SortList1> sorts($3);
    SMT1_CALL({
      sorts->push_back(parser->make_bool_sort());
      parser->handle_declaration(name.get(), parser->make_sort(*sorts));
    });
  }
  | '(' IDENTIFIER ')' {
    Smt1Text name = smt1_text($2);
    SMT1_CALL(parser->handle_declaration(name.get(), parser->make_bool_sort()));
  } ;

%%
