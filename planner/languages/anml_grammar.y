/* The ANML grammar (LALR(1)): declarations, statements, timing and
 * expressions of ANML problem text. Every production's action builds its part
 * of the problem as soon as the production is reduced, through the reader's
 * problem and the environment's model and expression factories; names are
 * left unresolved for the name resolver.
 *
 * Failures never unwind through the parser's own code: an action, the
 * scanner or the error report keeps the error in the reader and aborts the
 * parse, which lets the parser release every value still on its stacks; the
 * reader then throws the kept error. Lists are collected left-recursively, so
 * long texts need no deep parser stack; they keep the source order. */

%code requires {
#include <memory>
#include <string>
#include <vector>

#include "planner/expressions/warning_manager.hpp"
#include "planner/languages/anml_grammar_support.hpp"

namespace ruvex {
class AnmlParser;
}
}

%code {
#include <exception>
#include <utility>

#include "planner/foundation/environment.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/languages/anml_reader.hpp"
#include "planner/languages/parser_error.hpp"
#include "planner/model/action.hpp"
#include "planner/model/fluent.hpp"
#include "planner/model/metric.hpp"
#include "planner/model/model_factory.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/model/user_type.hpp"

// The parser's stacks grow by doubling; this only bounds them by memory.
#define YYMAXDEPTH 10000000

int ruvex_anml_parser_lex(RUVEX_ANML_PARSER_STYPE* value, RUVEX_ANML_PARSER_LTYPE* location,
                          void* scanner);
// The grammar's error report: keeps the error in the reader.
void ruvex_anml_parser_error(RUVEX_ANML_PARSER_LTYPE* location, void* scanner,
                             ruvex::AnmlParser* reader, const char* message);

namespace {

using ruvex::Node;
using NodeList = std::vector<Node*>;

template <typename T>
std::unique_ptr<T> own(T* value) {
  return std::unique_ptr<T>(value);
}

ruvex::model::ExpressionFactory& ef(ruvex::AnmlParser* reader) {
  return reader->environment().expression_factory;
}
ruvex::model::ModelFactory& mf(ruvex::AnmlParser* reader) {
  return *reader->environment().model_factory;
}

// The scanner as the parser calls it: a failure of the scanner, or of the
// reader's nesting bounds, is kept in the reader and turned into the error
// token, which aborts the parse.
int guarded_lex(RUVEX_ANML_PARSER_STYPE* value, RUVEX_ANML_PARSER_LTYPE* location,
                void* scanner, ruvex::AnmlParser* reader) {
  try {
    const int token = ruvex_anml_parser_lex(value, location, scanner);
    if (token == TK_L_PARENTHESIS) {
      reader->open_parenthesis();
    } else if (token == TK_R_PARENTHESIS) {
      reader->close_parenthesis();
    } else if (token == TK_L_BRACE) {
      reader->open_brace();
    } else if (token == TK_R_BRACE) {
      reader->close_brace();
    }
    return token;
  } catch (...) {
    reader->keep_error(std::current_exception());
    return RUVEX_ANML_PARSER_error;
  }
}

Node* start_point(ruvex::AnmlParser* reader) {
  return ef(reader).make_point_interval(ef(reader).make_start_anchor());
}

// The anchors of an interval over the whole action, end first: the nodes are
// numbered in the order they are made, so that order is fixed here.
std::pair<Node*, Node*> whole_action(ruvex::AnmlParser* reader) {
  Node* end = ef(reader).make_end_anchor();
  Node* start = ef(reader).make_start_anchor();
  return {start, end};
}

void add_expression(ruvex::AnmlParser* reader, Node* e) { reader->result()->add_expression(e); }

void add_expressions(ruvex::AnmlParser* reader, const NodeList& list) {
  for (Node* e : list) add_expression(reader, e);
}

// The interval qualifying each expression of a block.
NodeList* qualify(ruvex::AnmlParser* reader, Node* interval, NodeList* body) {
  for (Node*& e : *body) e = ef(reader).make_temporal_expression(interval, e);
  return body;
}

void cost_annotation(ruvex::AnmlParser* reader, const std::shared_ptr<ruvex::model::ActionImpl>& a,
                     const std::vector<ruvex::ExprOrString>& list) {
  if (list.size() != 2 || !list[0].is_string || list[0].text != "cost") return;
  if (list[1].is_string) reader->handle_error("Expected expression as const of an action in annotation!");
  reader->costs().emplace(a, list[1].expression);
}

void top_level_annotation(ruvex::AnmlParser* reader, const std::vector<ruvex::ExprOrString>& list) {
  const std::size_t n = list.size();
  if ((n != 2 && n != 3) || !list[0].is_string || !list[1].is_string || list[0].text != "metric") {
    reader->environment().warning_manager.warn("Unsupported annotation found.");
    return;
  }
  const std::string& command = list[1].text;
  auto problem = reader->result();
  if (command == "minimize-makespan") {
    if (n == 2) problem->add_metric(std::make_shared<ruvex::model::MinimizeMakespan>());
  } else if (command == "minimize-action-cost") {
    if (n != 3) return;
    reader->do_minimize_cost();
    if (list[2].is_string)
      reader->handle_error("Expected expression as default value for 'minimize-action-cost' metric");
    reader->set_default_cost(list[2].expression);
  } else if (command == "minimize") {
    if (n != 3) return;
    if (list[2].is_string) reader->handle_error("Expected expression as minimization objective");
    problem->add_metric(
        std::make_shared<ruvex::model::MinimizeExpressionOnFinalValue>(list[2].expression));
  } else if (command == "maximize") {
    if (n != 3) return;
    if (list[2].is_string) reader->handle_error("Expected expression as maximization objective");
    problem->add_metric(
        std::make_shared<ruvex::model::MaximizeExpressionOnFinalValue>(list[2].expression));
  }
}

// The expressions of a body, in source order.
NodeList body_expressions(const std::vector<ruvex::RuvexStatementSupport>& body) {
  NodeList out;
  out.reserve(body.size());
  for (const auto& s : body) out.push_back(s.expression);
  return out;
}

void append_statements(std::vector<ruvex::RuvexStatementSupport>& body, const NodeList& list) {
  for (Node* e : list) {
    ruvex::RuvexStatementSupport s;
    s.expression = e;
    body.push_back(std::move(s));
  }
}

ruvex::RuvexStatementSupport* statement_of(Node* e) {
  auto* s = new ruvex::RuvexStatementSupport;
  s->expression = e;
  return s;
}

// A numeric type bound: the value of a constant node, or no bound.
ruvex::rational bound_rational(ruvex::AnmlParser* reader, Node* n) {
  // Whole-numbered bounds are written without a point: accept them.
  if (ef(reader).is_integer_constant(n)) return ruvex::rational(ef(reader).get_integer_constant(n));
  return ef(reader).get_rational_constant(n);
}

std::shared_ptr<ruvex::model::TypeBase> integer_type(ruvex::AnmlParser* reader,
                                                     ruvex::BoundValue lower,
                                                     ruvex::BoundValue upper) {
  if (lower.infinity > 0 || upper.infinity < 0) reader->handle_error("syntax error");
  if (lower.infinity && upper.infinity) return mf(reader).make_integer_type();
  if (lower.infinity) return mf(reader).make_integer_type(ef(reader).get_integer_constant(upper.value), false);
  if (upper.infinity) return mf(reader).make_integer_type(ef(reader).get_integer_constant(lower.value), true);
  return mf(reader).make_integer_type(ef(reader).get_integer_constant(lower.value),
                                      ef(reader).get_integer_constant(upper.value));
}

std::shared_ptr<ruvex::model::TypeBase> rational_type(ruvex::AnmlParser* reader,
                                                      ruvex::BoundValue lower,
                                                      ruvex::BoundValue upper) {
  if (lower.infinity > 0 || upper.infinity < 0) reader->handle_error("syntax error");
  if (lower.infinity && upper.infinity) return mf(reader).make_rational_type();
  if (lower.infinity) return mf(reader).make_rational_type(bound_rational(reader, upper.value), false);
  if (upper.infinity) return mf(reader).make_rational_type(bound_rational(reader, lower.value), true);
  return mf(reader).make_rational_type(bound_rational(reader, lower.value),
                                       bound_rational(reader, upper.value));
}

ruvex::BoundValue infinity_bound(ruvex::AnmlParser* reader, const std::string& word, int sign) {
  if (word != "infinity") reader->handle_error("syntax error");
  return ruvex::BoundValue{nullptr, sign};
}

}  // namespace

#undef yylex
#define yylex(value, location, scanner) guarded_lex(value, location, scanner, reader)

// Runs an action; a failure is kept in the reader and aborts the parse.
#define ACTION(body)                                 \
  try {                                              \
    body                                             \
  } catch (...) {                                    \
    reader->keep_error(std::current_exception());    \
    YYABORT;                                         \
  }
}

%define api.pure full
%define api.prefix {ruvex_anml_parser_}
%define parse.error simple
%define parse.trace
%locations
%lex-param {void* scanner}
%parse-param {void* scanner} {ruvex::AnmlParser* reader}

%union {
  std::string* text;
  ruvex::Node* node;
  std::vector<ruvex::Node*>* nodes;
  bool boolean;
  std::vector<std::string>* names;
  std::shared_ptr<ruvex::model::TypeBase>* type;
  std::vector<std::shared_ptr<ruvex::model::TypeBase>>* types;
  std::shared_ptr<ruvex::model::UserTypeImpl>* user_type;
  std::vector<std::shared_ptr<ruvex::model::InstanceImpl>>* instances;
  std::shared_ptr<ruvex::model::FluentImpl>* fluent;
  std::shared_ptr<ruvex::model::ConstantImpl>* constant;
  std::shared_ptr<ruvex::model::ActionImpl>* action;
  std::vector<std::shared_ptr<ruvex::model::ParameterImpl>>* parameters;
  ruvex::RuvexStatementSupport* statement;
  std::vector<ruvex::RuvexStatementSupport>* statements;
  std::vector<ruvex::ExprOrString>* annotations;
  ruvex::ChainValue chain;
  ruvex::BoundValue bound;
}

%token TK_EOF 258
%token <text> TK_IDENTIFIER 259 TK_NATURAL 260 TK_RATIONAL 261 TK_STRING 262
%token TK_L_BRACE 263 TK_R_BRACE 264 TK_L_BRACKET 265 TK_R_BRACKET 266
%token TK_L_PARENTHESIS 267 TK_R_PARENTHESIS 268 TK_ACTION 269 TK_PROCESS 270
%token TK_TYPE 271 TK_INSTANCE 272 TK_GOAL 273 TK_CONTAINS 274 TK_ASSIGN 275
%token TK_INCREASE 276 TK_DECREASE 277 TK_IN_ASSIGN 278 TK_COMMA 279 TK_SEMI 280
%token TK_DOT 281 TK_COLON 282 TK_FORALL 283 TK_ANNOTATION 284 TK_SET 285
%token TK_BOOLEAN 286 TK_INTEGER 287 TK_FLOAT 288 TK_FLUENT 289 TK_CONSTANT 290
%token TK_WITH 291 TK_SQRT 292 TK_MINUS 293 TK_PLUS 294 TK_TIMES 295 TK_DIV 296
%token TK_IN 297 TK_SUBSET 298 TK_UNION 299 TK_INTERSECTION 300 TK_DIFFERENCE 301
%token TK_ALL 302 TK_START 303 TK_END 304 TK_DURATION 305 TK_TIME 306 TK_AND 307
%token TK_OR 308 TK_XOR 309 TK_NOT 310 TK_IMPLIES 311 TK_FALSE 312 TK_TRUE 313
%token TK_LE 314 TK_GE 315 TK_GT 316 TK_LT 317 TK_EQUALS 318 TK_NOT_EQUALS 319

%type <user_type> type_decl
%type <types> opt_inheritance_list
%type <instances> instance_decl
%type <names> identifier_list
%type <fluent> fluent_decl
%type <constant> constant_decl
%type <action> action_decl
%type <type> type_ref primitive_type
%type <parameters> parameter_list nonempty_parameter_list
%type <statement> class_stmt
%type <statements> class_body action_body
%type <nodes> action_item
%type <annotations> annotation_list
%type <boolean> boolean_const
%type <node> integer_const float_const timed_expression interval temporal_expression
%type <node> assignment_expression in_assignment_expression forall_expression fluent_ref
%type <node> expression boolean_expression xor_expression or_expression and_expression
%type <node> batom_expression arithmetic_expression times_expression arithmetic_atom_expression
%type <nodes> expression_list argument_list expression_block_body expression_block goal_item
%type <chain> sum_chain product_chain
%type <bound> integer_bound float_bound

%destructor { delete $$; } <text> <nodes> <names> <type> <types> <user_type> <instances>
%destructor { delete $$; } <fluent> <constant> <action> <parameters> <statement> <statements>
%destructor { delete $$; } <annotations>
%destructor { delete $$.chain; } <chain>

%start anml_body

%%

anml_body
  : %empty
  | anml_body anml_stmt TK_SEMI
  ;

anml_stmt
  : type_decl
      { auto t = own($1); ACTION(reader->result()->add_user_type(*t);) }
  | fluent_decl
      { auto f = own($1); ACTION(reader->result()->add_fluent(*f);) }
  | fluent_decl TK_ASSIGN expression
      {
        auto f = own($1);
        ACTION(
          reader->result()->add_fluent(*f);
          Node* target = ef(reader).make_unresolved_symbol((*f)->name());
          Node* initial = ef(reader).make_assign(target, $3);
          add_expression(reader, ef(reader).make_temporal_expression(start_point(reader), initial));
        )
      }
  | constant_decl
      { auto c = own($1); ACTION(reader->result()->add_constant(*c);) }
  | constant_decl TK_ASSIGN expression
      {
        auto c = own($1);
        ACTION(
          reader->result()->add_constant(*c);
          Node* target = ef(reader).make_unresolved_symbol((*c)->name());
          add_expression(reader, ef(reader).make_assign(target, $3));
        )
      }
  | action_decl
      { auto a = own($1); ACTION(reader->result()->add_action(*a);) }
  | timed_expression
      { ACTION(add_expression(reader, $1);) }
  | expression_block
      { auto list = own($1); ACTION(add_expressions(reader, *list);) }
  | instance_decl
      {
        auto list = own($1);
        ACTION(for (auto& i : *list) reader->result()->add_instance(i);)
      }
  | goal_decl
  | TK_ANNOTATION TK_L_PARENTHESIS annotation_list TK_R_PARENTHESIS
      { auto list = own($3); ACTION(top_level_annotation(reader, *list);) }
  ;

goal_decl
  : TK_GOAL timed_expression
      { ACTION(add_expression(reader, $2);) }
  | TK_GOAL expression_block
      { auto list = own($2); ACTION(add_expressions(reader, *list);) }
  | TK_GOAL TK_L_BRACE goal_body TK_R_BRACE
  ;

goal_body
  : goal_item TK_SEMI
      { auto list = own($1); ACTION(add_expressions(reader, *list);) }
  | goal_body goal_item TK_SEMI
      { auto list = own($2); ACTION(add_expressions(reader, *list);) }
  ;

goal_item
  : expression_block
      { $$ = $1; }
  | timed_expression
      { ACTION($$ = new NodeList{$1};) }
  ;

/* ---- user types ---- */

type_decl
  : TK_TYPE TK_IDENTIFIER opt_inheritance_list
      {
        auto name = own($2);
        auto bases = own($3);
        ACTION($$ = new std::shared_ptr<ruvex::model::UserTypeImpl>(ruvex::ruvex_anml_parser_user_type(
                   *reader->environment().model_factory, *name, *bases, {}, reader->taken_types()));)
      }
  | TK_TYPE TK_IDENTIFIER opt_inheritance_list TK_WITH TK_L_BRACE class_body TK_R_BRACE
      {
        auto name = own($2);
        auto bases = own($3);
        auto body = own($6);
        ACTION($$ = new std::shared_ptr<ruvex::model::UserTypeImpl>(ruvex::ruvex_anml_parser_user_type(
                   *reader->environment().model_factory, *name, *bases, *body, reader->taken_types()));)
      }
  ;

opt_inheritance_list
  : %empty
      { ACTION($$ = new std::vector<std::shared_ptr<ruvex::model::TypeBase>>();) }
  | opt_inheritance_list TK_LT TK_IDENTIFIER
      {
        auto list = own($1);
        auto name = own($3);
        ACTION(list->push_back(mf(reader).make_unresolved_type(*name)); $$ = list.release();)
      }
  ;

class_body
  : %empty
      { ACTION($$ = new std::vector<ruvex::RuvexStatementSupport>();) }
  | class_body class_stmt TK_SEMI
      {
        auto body = own($1);
        auto s = own($2);
        ACTION(body->push_back(std::move(*s)); $$ = body.release();)
      }
  ;

class_stmt
  : type_decl
      { auto t = own($1); ACTION($$ = new ruvex::RuvexStatementSupport; $$->user_type = *t;) }
  | fluent_decl
      { auto f = own($1); ACTION($$ = new ruvex::RuvexStatementSupport; $$->fluent = *f;) }
  | constant_decl
      { auto c = own($1); ACTION($$ = new ruvex::RuvexStatementSupport; $$->constant = *c;) }
  | action_decl
      { auto a = own($1); ACTION($$ = new ruvex::RuvexStatementSupport; $$->action = *a;) }
  ;

/* ---- instances, fluents, constants ---- */

instance_decl
  : TK_INSTANCE type_ref identifier_list
      {
        auto type = own($2);
        auto names = own($3);
        ACTION(
          // Only a type given by name can be an instance's type.
          if (!(*type)->is_unresolved() && !(*type)->is_user_defined())
            reader->handle_error("Expected a user type in an instance declaration");
          auto user_type = std::static_pointer_cast<ruvex::model::UserTypeImpl>(*type);
          auto list = std::make_unique<std::vector<std::shared_ptr<ruvex::model::InstanceImpl>>>();
          for (const auto& name : *names) list->push_back(mf(reader).make_instance(name, user_type));
          $$ = list.release();
        )
      }
  ;

identifier_list
  : TK_IDENTIFIER
      { auto name = own($1); ACTION($$ = new std::vector<std::string>{std::move(*name)};) }
  | identifier_list TK_COMMA TK_IDENTIFIER
      {
        auto list = own($1);
        auto name = own($3);
        ACTION(list->push_back(std::move(*name)); $$ = list.release();)
      }
  ;

fluent_decl
  : TK_FLUENT type_ref TK_IDENTIFIER
      {
        auto type = own($2);
        auto name = own($3);
        ACTION($$ = new std::shared_ptr<ruvex::model::FluentImpl>(
                   mf(reader).make_fluent(*name, *type, {}, {}));)
      }
  | TK_FLUENT type_ref TK_IDENTIFIER TK_L_PARENTHESIS parameter_list TK_R_PARENTHESIS
      {
        auto type = own($2);
        auto name = own($3);
        auto parameters = own($5);
        ACTION($$ = new std::shared_ptr<ruvex::model::FluentImpl>(
                   mf(reader).make_fluent(*name, *type, {}, *parameters));)
      }
  ;

constant_decl
  : TK_CONSTANT type_ref TK_IDENTIFIER
      {
        auto type = own($2);
        auto name = own($3);
        ACTION($$ = new std::shared_ptr<ruvex::model::ConstantImpl>(
                   mf(reader).make_constant(*name, *type, {}, {}, {}));)
      }
  | TK_CONSTANT type_ref TK_IDENTIFIER TK_L_PARENTHESIS parameter_list TK_R_PARENTHESIS
      {
        auto type = own($2);
        auto name = own($3);
        auto parameters = own($5);
        ACTION($$ = new std::shared_ptr<ruvex::model::ConstantImpl>(
                   mf(reader).make_constant(*name, *type, {}, *parameters, {}));)
      }
  ;

/* ---- types ---- */

type_ref
  : primitive_type
      { $$ = $1; }
  | TK_SET TK_L_PARENTHESIS type_ref TK_R_PARENTHESIS
      {
        auto element = own($3);
        ACTION($$ = new std::shared_ptr<ruvex::model::TypeBase>(mf(reader).make_set_type(*element));)
      }
  | TK_IDENTIFIER
      {
        auto name = own($1);
        ACTION($$ = new std::shared_ptr<ruvex::model::TypeBase>(mf(reader).make_unresolved_type(*name));)
      }
  ;

primitive_type
  : TK_BOOLEAN
      { ACTION($$ = new std::shared_ptr<ruvex::model::TypeBase>(mf(reader).make_boolean_type());) }
  | TK_INTEGER
      { ACTION($$ = new std::shared_ptr<ruvex::model::TypeBase>(mf(reader).make_integer_type());) }
  | TK_INTEGER TK_L_BRACKET integer_bound TK_COMMA integer_bound TK_R_BRACKET
      { ACTION($$ = new std::shared_ptr<ruvex::model::TypeBase>(integer_type(reader, $3, $5));) }
  | TK_FLOAT
      { ACTION($$ = new std::shared_ptr<ruvex::model::TypeBase>(mf(reader).make_rational_type());) }
  | TK_FLOAT TK_L_BRACKET float_bound TK_COMMA float_bound TK_R_BRACKET
      { ACTION($$ = new std::shared_ptr<ruvex::model::TypeBase>(rational_type(reader, $3, $5));) }
  ;

/* A side without a bound is written "-infinity" or "infinity", as the
   problem printer writes half-bounded types. */
integer_bound
  : integer_const
      { $$ = ruvex::BoundValue{$1, 0}; }
  | TK_IDENTIFIER
      { auto word = own($1); ACTION($$ = infinity_bound(reader, *word, 1);) }
  | TK_MINUS TK_IDENTIFIER
      { auto word = own($2); ACTION($$ = infinity_bound(reader, *word, -1);) }
  ;

float_bound
  : float_const
      { $$ = ruvex::BoundValue{$1, 0}; }
  | TK_IDENTIFIER
      { auto word = own($1); ACTION($$ = infinity_bound(reader, *word, 1);) }
  | TK_MINUS TK_IDENTIFIER
      { auto word = own($2); ACTION($$ = infinity_bound(reader, *word, -1);) }
  ;

/* ---- actions ---- */

action_decl
  : TK_ACTION TK_IDENTIFIER TK_L_PARENTHESIS parameter_list TK_R_PARENTHESIS
    TK_L_BRACE action_body TK_R_BRACE
      {
        auto name = own($2);
        auto parameters = own($4);
        auto body = own($7);
        ACTION($$ = new std::shared_ptr<ruvex::model::ActionImpl>(mf(reader).make_action(
                   *name, {}, false, *parameters, body_expressions(*body), {}));)
      }
  | TK_ACTION TK_IDENTIFIER TK_L_PARENTHESIS parameter_list TK_R_PARENTHESIS
    TK_ANNOTATION TK_L_PARENTHESIS annotation_list TK_R_PARENTHESIS
    TK_L_BRACE action_body TK_R_BRACE
      {
        auto name = own($2);
        auto parameters = own($4);
        auto annotations = own($8);
        auto body = own($11);
        ACTION(
          auto action = mf(reader).make_action(*name, {}, false, *parameters,
                                               body_expressions(*body), {});
          cost_annotation(reader, action, *annotations);
          $$ = new std::shared_ptr<ruvex::model::ActionImpl>(std::move(action));
        )
      }
  | TK_PROCESS TK_IDENTIFIER TK_L_PARENTHESIS parameter_list TK_R_PARENTHESIS
    TK_L_BRACE action_body TK_R_BRACE
      {
        auto name = own($2);
        auto parameters = own($4);
        auto body = own($7);
        ACTION($$ = new std::shared_ptr<ruvex::model::ActionImpl>(mf(reader).make_action(
                   *name, {}, true, *parameters, body_expressions(*body), {}));)
      }
  ;

parameter_list
  : %empty
      { ACTION($$ = new std::vector<std::shared_ptr<ruvex::model::ParameterImpl>>();) }
  | nonempty_parameter_list
      { $$ = $1; }
  ;

nonempty_parameter_list
  : type_ref TK_IDENTIFIER
      {
        auto type = own($1);
        auto name = own($2);
        ACTION($$ = new std::vector<std::shared_ptr<ruvex::model::ParameterImpl>>{
                   std::make_shared<ruvex::model::ParameterImpl>(*name, *type)};)
      }
  | nonempty_parameter_list TK_COMMA type_ref TK_IDENTIFIER
      {
        auto list = own($1);
        auto type = own($3);
        auto name = own($4);
        ACTION(list->push_back(std::make_shared<ruvex::model::ParameterImpl>(*name, *type));
               $$ = list.release();)
      }
  ;

action_body
  : %empty
      { ACTION($$ = new std::vector<ruvex::RuvexStatementSupport>();) }
  | action_body action_item TK_SEMI
      {
        auto body = own($1);
        auto list = own($2);
        ACTION(append_statements(*body, *list); $$ = body.release();)
      }
  ;

action_item
  : expression_block
      { $$ = $1; }
  | timed_expression
      { ACTION($$ = new NodeList{$1};) }
  | in_assignment_expression
      { ACTION($$ = new NodeList{$1};) }
  /* The problem printer writes a duration constraint in parentheses. */
  | TK_L_PARENTHESIS in_assignment_expression TK_R_PARENTHESIS
      { ACTION($$ = new NodeList{$2};) }
  ;

/* ---- annotations ---- */

annotation_list
  : TK_STRING
      {
        auto text = own($1);
        ACTION($$ = new std::vector<ruvex::ExprOrString>(1);
               $$->back().is_string = true; $$->back().text = std::move(*text);)
      }
  | expression
      { ACTION($$ = new std::vector<ruvex::ExprOrString>(1); $$->back().expression = $1;) }
  | annotation_list TK_COMMA TK_STRING
      {
        auto list = own($1);
        auto text = own($3);
        ACTION(list->emplace_back(); list->back().is_string = true;
               list->back().text = std::move(*text); $$ = list.release();)
      }
  | annotation_list TK_COMMA expression
      {
        auto list = own($1);
        ACTION(list->emplace_back(); list->back().expression = $3; $$ = list.release();)
      }
  ;

/* ---- timing ---- */

timed_expression
  : interval expression
      { ACTION($$ = ef(reader).make_temporal_expression($1, $2);) }
  | expression
      { $$ = $1; }
  ;

expression_block
  : interval TK_L_BRACE expression_block_body TK_R_BRACE
      { auto body = own($3); ACTION($$ = qualify(reader, $1, body.release());) }
  ;

expression_block_body
  : expression TK_SEMI
      { ACTION($$ = new NodeList{$1};) }
  | expression_block_body expression TK_SEMI
      { auto list = own($1); ACTION(list->push_back($2); $$ = list.release();) }
  ;

interval
  : TK_L_BRACKET temporal_expression TK_COMMA temporal_expression TK_R_BRACKET
      { ACTION($$ = ef(reader).make_closed_interval($2, $4);) }
  | TK_L_BRACKET temporal_expression TK_COMMA temporal_expression TK_R_PARENTHESIS
      { ACTION($$ = ef(reader).make_right_open_interval($2, $4);) }
  | TK_L_PARENTHESIS temporal_expression TK_COMMA temporal_expression TK_R_BRACKET
      { ACTION($$ = ef(reader).make_left_open_interval($2, $4);) }
  | TK_L_PARENTHESIS temporal_expression TK_COMMA temporal_expression TK_R_PARENTHESIS
      { ACTION($$ = ef(reader).make_open_interval($2, $4);) }
  | TK_L_BRACKET TK_ALL TK_R_BRACKET
      { ACTION(auto span = whole_action(reader); $$ = ef(reader).make_closed_interval(span.first, span.second);) }
  | TK_L_PARENTHESIS TK_ALL TK_R_PARENTHESIS
      { ACTION(auto span = whole_action(reader); $$ = ef(reader).make_open_interval(span.first, span.second);) }
  /* The half-open forms over the whole action, as the problem printer writes them. */
  | TK_L_BRACKET TK_ALL TK_R_PARENTHESIS
      { ACTION(auto span = whole_action(reader); $$ = ef(reader).make_right_open_interval(span.first, span.second);) }
  | TK_L_PARENTHESIS TK_ALL TK_R_BRACKET
      { ACTION(auto span = whole_action(reader); $$ = ef(reader).make_left_open_interval(span.first, span.second);) }
  | TK_L_BRACKET temporal_expression TK_R_BRACKET
      { ACTION($$ = ef(reader).make_point_interval($2);) }
  | interval TK_CONTAINS
      { ACTION($$ = ef(reader).make_contains($1, nullptr, "");) }
  | interval TK_CONTAINS TK_L_BRACKET arithmetic_expression TK_R_BRACKET
      { ACTION($$ = ef(reader).make_contains($1, $4, "");) }
  | interval TK_IDENTIFIER TK_COLON
      {
        auto label = own($2);
        ACTION(
          // Only a contains interval carries a label.
          if (!ef(reader).is_contains($1)) reader->handle_error("syntax error");
          Node* duration = $1->num_children > 1 ? $1->children[1] : nullptr;
          $$ = ef(reader).make_contains($1->children[0], duration, *label);
        )
      }
  ;

temporal_expression
  : arithmetic_expression
      { $$ = $1; }
  ;

/* ---- assignments, duration constraint, quantifier ---- */

assignment_expression
  : fluent_ref TK_ASSIGN expression
      { ACTION($$ = ef(reader).make_assign($1, $3);) }
  | fluent_ref TK_INCREASE expression
      { ACTION($$ = ef(reader).make_increase($1, $3);) }
  | fluent_ref TK_DECREASE expression
      { ACTION($$ = ef(reader).make_decrease($1, $3);) }
  | TK_DURATION TK_ASSIGN arithmetic_expression
      { ACTION($$ = ef(reader).make_assign(ef(reader).make_duration_anchor(), $3);) }
  ;

in_assignment_expression
  : TK_DURATION TK_IN_ASSIGN TK_L_BRACKET temporal_expression TK_COMMA temporal_expression TK_R_BRACKET
      {
        ACTION(
          Node* range = ef(reader).make_closed_interval($4, $6);
          $$ = ef(reader).make_in_assign(ef(reader).make_duration_anchor(), range);
        )
      }
  ;

forall_expression
  : TK_FORALL TK_L_PARENTHESIS parameter_list TK_R_PARENTHESIS TK_L_BRACE action_body TK_R_BRACE
      {
        auto parameters = own($3);
        auto body = own($6);
        ACTION($$ = ef(reader).make_forall(*parameters, body_expressions(*body));)
      }
  ;

/* ---- names ---- */

fluent_ref
  : TK_IDENTIFIER
      { auto name = own($1); ACTION($$ = ef(reader).make_unresolved_symbol(*name);) }
  | fluent_ref TK_DOT TK_IDENTIFIER
      {
        auto name = own($3);
        ACTION($$ = ef(reader).make_scoping($1, ef(reader).make_unresolved_symbol(*name));)
      }
  | TK_IDENTIFIER TK_L_PARENTHESIS expression_list TK_R_PARENTHESIS
      {
        auto name = own($1);
        auto args = own($3);
        ACTION($$ = ef(reader).make_unresolved_symbol(*name, *args);)
      }
  | fluent_ref TK_DOT TK_IDENTIFIER TK_L_PARENTHESIS expression_list TK_R_PARENTHESIS
      {
        auto name = own($3);
        auto args = own($5);
        ACTION($$ = ef(reader).make_scoping($1, ef(reader).make_unresolved_symbol(*name, *args));)
      }
  | TK_START TK_L_PARENTHESIS TK_IDENTIFIER TK_R_PARENTHESIS
      { auto label = own($3); ACTION($$ = ef(reader).make_label_reference(*label);) }
  ;

expression_list
  : argument_list
      { $$ = $1; }
  | argument_list TK_COMMA TK_TIMES
      {
        auto list = own($1);
        ACTION(list->push_back(ef(reader).make_unresolved_symbol("*")); $$ = list.release();)
      }
  | TK_TIMES
      { ACTION($$ = new NodeList{ef(reader).make_unresolved_symbol("*")};) }
  ;

argument_list
  : boolean_expression
      { ACTION($$ = new NodeList{$1};) }
  | argument_list TK_COMMA boolean_expression
      { auto list = own($1); ACTION(list->push_back($3); $$ = list.release();) }
  ;

/* ---- operators ---- */

expression
  : boolean_expression { $$ = $1; }
  | assignment_expression { $$ = $1; }
  | forall_expression { $$ = $1; }
  ;

boolean_expression
  : xor_expression TK_IMPLIES boolean_expression
      { ACTION($$ = ef(reader).make_imply($1, $3);) }
  | xor_expression
      { $$ = $1; }
  ;

xor_expression
  : or_expression TK_XOR xor_expression
      {
        ACTION(
          auto& f = ef(reader);
          Node* not_both = f.make_not(f.make_and($1, $3));
          $$ = f.make_and(f.make_or($1, $3), not_both);
        )
      }
  | or_expression
      { $$ = $1; }
  ;

or_expression
  : and_expression TK_OR or_expression
      { ACTION($$ = ef(reader).make_or($1, $3);) }
  | and_expression
      { $$ = $1; }
  ;

and_expression
  : batom_expression TK_AND and_expression
      { ACTION($$ = ef(reader).make_and($1, $3);) }
  | batom_expression
      { $$ = $1; }
  ;

batom_expression
  : TK_NOT batom_expression
      { ACTION($$ = ef(reader).make_not($2);) }
  | arithmetic_expression TK_LT arithmetic_expression
      { ACTION($$ = ef(reader).make_lt($1, $3);) }
  | arithmetic_expression TK_LE arithmetic_expression
      { ACTION($$ = ef(reader).make_le($1, $3);) }
  | arithmetic_expression TK_GT arithmetic_expression
      { ACTION($$ = ef(reader).make_gt($1, $3);) }
  | arithmetic_expression TK_GE arithmetic_expression
      { ACTION($$ = ef(reader).make_ge($1, $3);) }
  | arithmetic_expression TK_EQUALS arithmetic_expression
      { ACTION($$ = ef(reader).make_equals($1, $3);) }
  | arithmetic_expression TK_NOT_EQUALS arithmetic_expression
      { ACTION($$ = ef(reader).make_not(ef(reader).make_equals($1, $3));) }
  | arithmetic_expression TK_IN arithmetic_expression
      { ACTION($$ = ef(reader).make_in($1, $3);) }
  | arithmetic_expression TK_SUBSET arithmetic_expression
      { ACTION($$ = ef(reader).make_subset($1, $3);) }
  | arithmetic_expression TK_UNION arithmetic_expression
      { ACTION($$ = ef(reader).make_union($1, $3);) }
  | arithmetic_expression TK_INTERSECTION arithmetic_expression
      { ACTION($$ = ef(reader).make_intersection($1, $3);) }
  | arithmetic_expression TK_DIFFERENCE arithmetic_expression
      { ACTION($$ = ef(reader).make_difference($1, $3);) }
  | arithmetic_expression
      { $$ = $1; }
  ;

arithmetic_expression
  : sum_chain
      { ACTION($$ = ruvex::chain_build(reader->environment().expression_factory, $1, '+');) }
  ;

sum_chain
  : times_expression
      { $$ = ruvex::ChainValue{$1, nullptr}; }
  | sum_chain TK_PLUS times_expression
      { ACTION($$ = ruvex::chain_append($1, '+', $3);) }
  | sum_chain TK_MINUS times_expression
      { ACTION($$ = ruvex::chain_append($1, '-', $3);) }
  ;

times_expression
  : product_chain
      { ACTION($$ = ruvex::chain_build(reader->environment().expression_factory, $1, '*');) }
  ;

product_chain
  : arithmetic_atom_expression
      { $$ = ruvex::ChainValue{$1, nullptr}; }
  | product_chain TK_TIMES arithmetic_atom_expression
      { ACTION($$ = ruvex::chain_append($1, '*', $3);) }
  | product_chain TK_DIV arithmetic_atom_expression
      { ACTION($$ = ruvex::chain_append($1, '/', $3);) }
  ;

arithmetic_atom_expression
  : float_const
      { $$ = $1; }
  | boolean_const
      { ACTION($$ = ef(reader).make_boolean_constant($1);) }
  | fluent_ref
      { $$ = $1; }
  | TK_MINUS fluent_ref
      { ACTION($$ = ef(reader).make_unary_minus($2);) }
  | TK_START
      { ACTION($$ = ef(reader).make_start_anchor();) }
  | TK_END
      { ACTION($$ = ef(reader).make_end_anchor();) }
  | TK_DURATION
      { ACTION($$ = ef(reader).make_duration_anchor();) }
  | TK_TIME
      { ACTION($$ = ef(reader).make_time_anchor();) }
  | TK_L_PARENTHESIS expression TK_R_PARENTHESIS
      { $$ = $2; }
  | TK_L_BRACE expression_list TK_R_BRACE
      { auto list = own($2); ACTION($$ = ef(reader).make_set_constant(*list);) }
  | TK_L_BRACE TK_R_BRACE
      { ACTION($$ = ef(reader).make_set_constant({});) }
  | TK_SQRT TK_L_PARENTHESIS arithmetic_expression TK_COMMA arithmetic_expression TK_R_PARENTHESIS
      { ACTION($$ = ef(reader).make_sqrt($3, $5);) }
  ;

/* ---- literals ---- */

integer_const
  : TK_NATURAL
      { auto text = own($1); ACTION($$ = ruvex::anml_integer_constant(reader->environment().expression_factory, *text, false);) }
  | TK_MINUS TK_NATURAL
      { auto text = own($2); ACTION($$ = ruvex::anml_integer_constant(reader->environment().expression_factory, *text, true);) }
  ;

float_const
  : integer_const
      { $$ = $1; }
  | TK_RATIONAL
      { auto text = own($1); ACTION($$ = ruvex::anml_rational_constant(reader->environment().expression_factory, *text, false);) }
  | TK_MINUS TK_RATIONAL
      { auto text = own($2); ACTION($$ = ruvex::anml_rational_constant(reader->environment().expression_factory, *text, true);) }
  ;

boolean_const
  : TK_TRUE { $$ = true; }
  | TK_FALSE { $$ = false; }
  ;

%%

void ruvex_anml_parser_error(RUVEX_ANML_PARSER_LTYPE*, void*, ruvex::AnmlParser* reader,
                             const char* message) {
  try {
    reader->handle_error(message);
  } catch (...) {
    reader->keep_error(std::current_exception());
  }
}
