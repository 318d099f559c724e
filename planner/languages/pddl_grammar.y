/* The temporal PDDL grammar. Builds straight into the problem of the PDDL
 * reader while it parses: every name inside an expression becomes an
 * unresolved symbol and every type written by name a type placeholder, left
 * for the name resolver.
 *
 * Lists are right-recursive, so the rule of a list element runs after the
 * rest of the list has been reduced and lists hold their elements
 * last-written first; the declarations of one section reach the problem from
 * the last-written one backwards.
 *
 * Errors never unwind through the generated parser: an action or the scanner
 * that fails hands its exception to the reader and aborts the parse, which
 * frees what its stacks still hold; the reader throws it once the parse has
 * returned. */

%define api.pure full
%define api.prefix {ruvex_pddl_parser_}
%define parse.error simple
%locations
%parse-param {void* scanner} {ruvex::PddlParser* parser}
%lex-param {void* scanner} {ruvex::PddlParser* parser}

%code requires {
#include <memory>
#include <string>
#include <vector>

#include "planner/languages/pddl_grammar_support.hpp"

namespace ruvex {
class PddlParser;
}
}

%code {
#include <algorithm>
#include <exception>
#include <utility>

#include "planner/expressions/expression_factory.hpp"
#include "planner/languages/pddl_reader.hpp"
#include "planner/languages/pddl_scanner.hpp"

// Lists grow far beyond the generated parser's default depth: a problem's
// initial state is one list, and right recursion keeps all of it on the
// stack. The stacks live on the heap and double when full.
#define YYMAXDEPTH 100000000
#define YYINITDEPTH 200


namespace {

// The scanner, with its errors handed to the reader: an unknown character
// ends the parse as an invalid token, and the reader throws the scanner's
// error, not the syntax error that follows.
int pddl_guarded_lex(RUVEX_PDDL_PARSER_STYPE* value, RUVEX_PDDL_PARSER_LTYPE* location,
                     void* scanner, ruvex::PddlParser* parser) {
  try {
    return ruvex_pddl_parser_lex(value, location, scanner);
  } catch (...) {
    parser->keep_error(std::current_exception());
    return RUVEX_PDDL_PARSER_UNDEF;
  }
}

void ruvex_pddl_parser_error(RUVEX_PDDL_PARSER_LTYPE*, void*, ruvex::PddlParser* parser,
                             const char* message) {
  try {
    parser->handle_error(message);
  } catch (...) {
    parser->keep_error(std::current_exception());
  }
}

template <typename T>
std::unique_ptr<T> own(T* value) {
  return std::unique_ptr<T>(value);
}

}  // namespace

#undef yylex
#define yylex pddl_guarded_lex

// Every action that may fail runs inside these: its error goes to the reader
// and the parse is abandoned.
#define PDDL_TRY try {
#define PDDL_CATCH                                   \
  }                                                  \
  catch (...) {                                      \
    parser->keep_error(std::current_exception());    \
    YYABORT;                                         \
  }
}

%union {
  std::string* text;
  ruvex::Node* node;
  ruvex::PddlNodeList* nodes;
  ruvex::PddlNameList* names;
  ruvex::PddlParameterList* parameters;
  ruvex::PddlTypedNameList* typed_names;
  ruvex::PddlTypeList* types;
}

%token <text> TK_IDENTIFIER TK_PARAMETER TK_NATURAL TK_RATIONAL
%token TK_L_PARENTHESIS TK_R_PARENTHESIS
%token TK_MINUS TK_PLUS TK_TIMES TK_DIV
%token TK_LE TK_GE TK_GT TK_LT TK_EQUALS
%token TK_REQUIREMENTS TK_TYPING TK_FLUENTS TK_UNCONTROLLABLE_DURATIVE_ACTIONS
%token TK_DURATIVE_ACTIONS TK_STRIPS TK_EQUALITY TK_NEGATIVE_PRECONDITIONS
%token TK_DEFINE TK_DOMAIN TK_PROBLEM TK_EITHER
%token TK_TYPES TK_PREDICATES TK_FUNCTIONS
%token TK_UNCONTROLLABLE_DURATIVE_ACTION TK_DURATIVE_ACTION
%token TK_PARAMETERS TK_DURATION TK_CONDITION TK_EFFECT
%token TK_DURATION_ANCHOR TK_DOMAIN_REF
%token TK_OBJECTS TK_INIT TK_GOAL TK_METRIC
%token TK_MINIMIZE TK_TOTAL_TIME
%token TK_AT_START TK_AT_END TK_OVER_ALL
%token TK_AT TK_AND TK_OR TK_NOT
%token TK_IMPLIES
%token TK_FALSE TK_TRUE

%type <node> pddl_expression pddl_number pddl_init_expression
%type <nodes> pddl_expression_list pddl_init_expression_list
%type <names> pddl_parameter_list
%type <parameters> pddl_formal_parameters_list
%type <typed_names> pddl_typed_names_list
%type <types> pddl_either_list

%destructor { delete $$; } <text> <nodes> <names> <parameters> <typed_names> <types>

%start pddl_body

%%

pddl_body
  : TK_L_PARENTHESIS TK_DEFINE pddl_domain TK_R_PARENTHESIS pddl_body
  | TK_L_PARENTHESIS TK_DEFINE pddl_problem TK_R_PARENTHESIS pddl_body
  | %empty
  ;

pddl_domain
  : TK_L_PARENTHESIS TK_DOMAIN TK_IDENTIFIER TK_R_PARENTHESIS pddl_domain_body { delete $3; }
  ;

pddl_domain_body
  : pddl_domain_element pddl_domain_body
  | %empty
  ;

pddl_domain_element
  : pddl_requirements
  | pddl_types
  | pddl_predicates
  | pddl_functions
  | pddl_durative_action
  | pddl_uncontrollable_durative_action
  ;

pddl_requirements
  : TK_L_PARENTHESIS TK_REQUIREMENTS pddl_requirements_list TK_R_PARENTHESIS
  ;

pddl_requirements_list
  : TK_TYPING pddl_requirements_list
  | TK_FLUENTS pddl_requirements_list
  | TK_UNCONTROLLABLE_DURATIVE_ACTIONS pddl_requirements_list
  | TK_DURATIVE_ACTIONS pddl_requirements_list
  | TK_STRIPS pddl_requirements_list
  | TK_EQUALITY pddl_requirements_list
  | TK_NEGATIVE_PRECONDITIONS pddl_requirements_list
  | %empty
  ;

pddl_types
  : TK_L_PARENTHESIS TK_TYPES pddl_typed_names_list TK_R_PARENTHESIS {
      PDDL_TRY
      auto list = own($3);
      parser->declare_types(*list);
      PDDL_CATCH
    }
  ;

pddl_predicates
  : TK_L_PARENTHESIS TK_PREDICATES pddl_predicate_decl_list TK_R_PARENTHESIS
  ;

pddl_predicate_decl_list
  : TK_L_PARENTHESIS TK_IDENTIFIER pddl_formal_parameters_list TK_R_PARENTHESIS pddl_predicate_decl_list {
      PDDL_TRY
      auto name = own($2);
      auto parameters = own($3);
      parser->declare_fluent(*name, *parameters, true);
      PDDL_CATCH
    }
  | %empty
  ;

pddl_functions
  : TK_L_PARENTHESIS TK_FUNCTIONS pddl_function_decl_list TK_R_PARENTHESIS
  ;

pddl_function_decl_list
  : TK_L_PARENTHESIS TK_IDENTIFIER pddl_formal_parameters_list TK_R_PARENTHESIS pddl_function_decl_list {
      PDDL_TRY
      auto name = own($2);
      auto parameters = own($3);
      parser->declare_fluent(*name, *parameters, false);
      PDDL_CATCH
    }
  | TK_L_PARENTHESIS TK_IDENTIFIER pddl_formal_parameters_list TK_R_PARENTHESIS TK_MINUS TK_IDENTIFIER {
      // A value type after a function ("- number", as later PDDL writes it):
      // named here rather than left to the syntax error that follows.
      PDDL_TRY
      auto name = own($2);
      auto parameters = own($3);
      auto type = own($6);
      parser->raise_error("function value types are not read ('" + *name + "' is given '- " +
                          *type + "'): a function is written without one");
      PDDL_CATCH
    }
  | %empty
  ;

pddl_formal_parameters_list
  : pddl_parameter_list TK_MINUS TK_IDENTIFIER pddl_formal_parameters_list {
      PDDL_TRY
      auto names = own($1);
      auto type = own($3);
      auto rest = own($4);
      parser->add_parameter_group(*names, parser->type_placeholder(*type), *rest);
      $$ = rest.release();
      PDDL_CATCH
    }
  | pddl_parameter_list TK_MINUS TK_L_PARENTHESIS TK_EITHER pddl_either_list TK_R_PARENTHESIS pddl_formal_parameters_list {
      PDDL_TRY
      auto names = own($1);
      auto either = own($5);
      auto rest = own($7);
      auto type = parser->declare_either_type(*names, *either);
      parser->add_parameter_group(*names, type, *rest);
      $$ = rest.release();
      PDDL_CATCH
    }
  | pddl_parameter_list {
      // Untyped parameters (":strips" domains written without ":typing"):
      // the list must end in "- type", so the cause is named, not left to a
      // syntax error at the closing parenthesis.
      $$ = nullptr;
      PDDL_TRY
      auto names = own($1);
      parser->refuse_untyped_parameters(*names);
      PDDL_CATCH
    }
  | %empty { $$ = new ruvex::PddlParameterList(); }
  ;

pddl_parameter_list
  : TK_PARAMETER {
      PDDL_TRY
      auto name = own($1);
      auto list = std::make_unique<ruvex::PddlNameList>();
      list->push_back(std::move(*name));
      $$ = list.release();
      PDDL_CATCH
    }
  | TK_PARAMETER pddl_parameter_list {
      PDDL_TRY
      auto name = own($1);
      auto list = own($2);
      list->push_back(std::move(*name));
      $$ = list.release();
      PDDL_CATCH
    }
  ;

pddl_durative_action
  : TK_L_PARENTHESIS TK_DURATIVE_ACTION TK_IDENTIFIER
    TK_PARAMETERS TK_L_PARENTHESIS pddl_formal_parameters_list TK_R_PARENTHESIS
    TK_DURATION pddl_expression TK_CONDITION pddl_expression TK_EFFECT pddl_expression
    TK_R_PARENTHESIS {
      PDDL_TRY
      auto name = own($3);
      auto parameters = own($6);
      parser->declare_action(*name, *parameters, $9, $11, $13, false);
      PDDL_CATCH
    }
  ;

pddl_uncontrollable_durative_action
  : TK_L_PARENTHESIS TK_UNCONTROLLABLE_DURATIVE_ACTION TK_IDENTIFIER
    TK_PARAMETERS TK_L_PARENTHESIS pddl_formal_parameters_list TK_R_PARENTHESIS
    TK_DURATION pddl_expression TK_CONDITION pddl_expression TK_EFFECT pddl_expression
    TK_R_PARENTHESIS {
      PDDL_TRY
      auto name = own($3);
      auto parameters = own($6);
      parser->declare_action(*name, *parameters, $9, $11, $13, true);
      PDDL_CATCH
    }
  ;

pddl_number
  : TK_RATIONAL {
      PDDL_TRY
      auto text = own($1);
      $$ = parser->rational_number(*text);
      PDDL_CATCH
    }
  | TK_NATURAL {
      PDDL_TRY
      auto text = own($1);
      $$ = parser->natural_number(*text);
      PDDL_CATCH
    }
  ;

pddl_expression
  : TK_L_PARENTHESIS TK_AND pddl_expression_list TK_R_PARENTHESIS {
      PDDL_TRY
      auto list = own($3);
      $$ = parser->factory().make_and(*list);
      PDDL_CATCH
    }
  | TK_L_PARENTHESIS TK_OR pddl_expression_list TK_R_PARENTHESIS {
      PDDL_TRY
      auto list = own($3);
      $$ = parser->factory().make_or(*list);
      PDDL_CATCH
    }
  | TK_L_PARENTHESIS TK_NOT pddl_expression TK_R_PARENTHESIS {
      PDDL_TRY
      $$ = parser->factory().make_not($3);
      PDDL_CATCH
    }
  | TK_L_PARENTHESIS TK_AT_START pddl_expression TK_R_PARENTHESIS {
      PDDL_TRY
      auto& f = parser->factory();
      $$ = f.make_temporal_expression(f.make_point_interval(f.make_start_anchor()), $3);
      PDDL_CATCH
    }
  | TK_L_PARENTHESIS TK_AT_END pddl_expression TK_R_PARENTHESIS {
      PDDL_TRY
      auto& f = parser->factory();
      $$ = f.make_temporal_expression(f.make_point_interval(f.make_end_anchor()), $3);
      PDDL_CATCH
    }
  | TK_L_PARENTHESIS TK_OVER_ALL pddl_expression TK_R_PARENTHESIS {
      PDDL_TRY
      auto& f = parser->factory();
      ruvex::Node* end = f.make_end_anchor();
      $$ = f.make_temporal_expression(f.make_open_interval(f.make_start_anchor(), end), $3);
      PDDL_CATCH
    }
  | TK_L_PARENTHESIS TK_EQUALS pddl_expression pddl_expression TK_R_PARENTHESIS {
      PDDL_TRY
      $$ = parser->factory().make_equals($3, $4);
      PDDL_CATCH
    }
  | TK_L_PARENTHESIS TK_LE pddl_expression pddl_expression TK_R_PARENTHESIS {
      PDDL_TRY
      $$ = parser->factory().make_le($3, $4);
      PDDL_CATCH
    }
  | TK_L_PARENTHESIS TK_GE pddl_expression pddl_expression TK_R_PARENTHESIS {
      PDDL_TRY
      $$ = parser->factory().make_ge($3, $4);
      PDDL_CATCH
    }
  | TK_L_PARENTHESIS TK_LT pddl_expression pddl_expression TK_R_PARENTHESIS {
      PDDL_TRY
      $$ = parser->factory().make_lt($3, $4);
      PDDL_CATCH
    }
  | TK_L_PARENTHESIS TK_GT pddl_expression pddl_expression TK_R_PARENTHESIS {
      PDDL_TRY
      $$ = parser->factory().make_gt($3, $4);
      PDDL_CATCH
    }
  | TK_L_PARENTHESIS TK_PLUS pddl_expression_list TK_R_PARENTHESIS {
      PDDL_TRY
      auto list = own($3);
      $$ = parser->factory().make_plus(*list);
      PDDL_CATCH
    }
  | TK_L_PARENTHESIS TK_TIMES pddl_expression_list TK_R_PARENTHESIS {
      PDDL_TRY
      auto list = own($3);
      $$ = parser->factory().make_times(*list);
      PDDL_CATCH
    }
  | TK_L_PARENTHESIS TK_MINUS pddl_expression pddl_expression TK_R_PARENTHESIS {
      PDDL_TRY
      $$ = parser->factory().make_minus($3, $4);
      PDDL_CATCH
    }
  | TK_L_PARENTHESIS TK_DIV pddl_expression pddl_expression TK_R_PARENTHESIS {
      PDDL_TRY
      $$ = parser->factory().make_div($3, $4);
      PDDL_CATCH
    }
  | TK_TRUE {
      PDDL_TRY
      $$ = parser->factory().make_boolean_constant(true);
      PDDL_CATCH
    }
  | TK_FALSE {
      PDDL_TRY
      $$ = parser->factory().make_boolean_constant(false);
      PDDL_CATCH
    }
  | TK_PARAMETER {
      PDDL_TRY
      auto name = own($1);
      $$ = parser->factory().make_unresolved_symbol(*name);
      PDDL_CATCH
    }
  | TK_IDENTIFIER {
      PDDL_TRY
      auto name = own($1);
      $$ = parser->factory().make_unresolved_symbol(*name);
      PDDL_CATCH
    }
  | TK_DURATION_ANCHOR {
      PDDL_TRY
      $$ = parser->factory().make_duration_anchor();
      PDDL_CATCH
    }
  | pddl_number { $$ = $1; }
  | TK_L_PARENTHESIS TK_IDENTIFIER pddl_expression_list TK_R_PARENTHESIS {
      PDDL_TRY
      auto name = own($2);
      auto arguments = own($3);
      $$ = parser->application(*name, *arguments);
      PDDL_CATCH
    }
  ;

/* Lists keep the order of the text (and so conjuncts, operands and initial
   facts keep it in the problem): each element is appended as it is read. */
pddl_expression_list
  : pddl_expression_list pddl_expression {
      PDDL_TRY
      auto list = own($1);
      list->push_back($2);
      $$ = list.release();
      PDDL_CATCH
    }
  | %empty { $$ = new ruvex::PddlNodeList(); }
  ;

pddl_init_expression_list
  : pddl_init_expression_list pddl_init_expression {
      PDDL_TRY
      auto list = own($1);
      list->push_back($2);
      $$ = list.release();
      PDDL_CATCH
    }
  | %empty { $$ = new ruvex::PddlNodeList(); }
  ;

pddl_init_expression
  : pddl_expression { $$ = $1; }
  | TK_L_PARENTHESIS TK_AT pddl_number pddl_expression TK_R_PARENTHESIS {
      PDDL_TRY
      auto& f = parser->factory();
      $$ = f.make_temporal_expression(f.make_point_interval($3), $4);
      PDDL_CATCH
    }
  ;

pddl_problem
  : TK_L_PARENTHESIS TK_PROBLEM TK_IDENTIFIER TK_R_PARENTHESIS pddl_problem_body { delete $3; }
  ;

pddl_problem_body
  : pddl_problem_element pddl_problem_body
  | %empty
  ;

pddl_problem_element
  : pddl_domain_ref
  | pddl_objects
  | pddl_init
  | pddl_goal
  | pddl_metric
  ;

pddl_domain_ref
  : TK_L_PARENTHESIS TK_DOMAIN_REF TK_IDENTIFIER TK_R_PARENTHESIS { delete $3; }
  ;

pddl_objects
  : TK_L_PARENTHESIS TK_OBJECTS pddl_typed_names_list TK_R_PARENTHESIS {
      PDDL_TRY
      auto list = own($3);
      parser->declare_objects(*list);
      PDDL_CATCH
    }
  ;

pddl_either_list
  : TK_IDENTIFIER pddl_either_list {
      PDDL_TRY
      auto name = own($1);
      auto list = own($2);
      list->push_back(parser->type_placeholder(*name));
      $$ = list.release();
      PDDL_CATCH
    }
  | %empty { $$ = new ruvex::PddlTypeList(); }
  ;

pddl_typed_names_list
  : TK_IDENTIFIER pddl_typed_names_list {
      PDDL_TRY
      auto name = own($1);
      auto list = own($2);
      list->push_back(ruvex::PDDLTypedString{nullptr, std::move(name)});
      $$ = list.release();
      PDDL_CATCH
    }
  | TK_MINUS TK_IDENTIFIER pddl_typed_names_list {
      PDDL_TRY
      auto name = own($2);
      auto list = own($3);
      list->push_back(ruvex::PDDLTypedString{parser->type_placeholder(*name), nullptr});
      $$ = list.release();
      PDDL_CATCH
    }
  | %empty { $$ = new ruvex::PddlTypedNameList(); }
  ;

pddl_init
  : TK_L_PARENTHESIS TK_INIT pddl_init_expression_list TK_R_PARENTHESIS {
      PDDL_TRY
      auto list = own($3);
      parser->add_initial_values(*list);
      PDDL_CATCH
    }
  ;

pddl_goal
  : TK_L_PARENTHESIS TK_GOAL pddl_expression TK_R_PARENTHESIS {
      PDDL_TRY
      parser->add_goal($3);
      PDDL_CATCH
    }
  ;

pddl_metric
  : TK_L_PARENTHESIS TK_METRIC TK_MINIMIZE TK_L_PARENTHESIS TK_TOTAL_TIME TK_R_PARENTHESIS TK_R_PARENTHESIS
  ;

%%
