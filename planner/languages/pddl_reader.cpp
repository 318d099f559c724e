#include "planner/languages/pddl_reader.hpp"

#include <algorithm>
#include <istream>
#include <set>
#include <sstream>
#include <unordered_set>
#include <utility>

#include "planner/foundation/environment.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/expressions/numbers.hpp"
#include "planner/languages/name_resolver.hpp"
#include "planner/languages/parser_error.hpp"
#include "planner/languages/pddl_grammar.hpp"
#include "planner/languages/pddl_scanner.hpp"
#include "planner/model/model_factory.hpp"
#include "planner/model/user_type.hpp"

namespace ruvex {

using model::ProblemInstanceImpl;
using model::TypeBase;
using model::UserTypeImpl;

namespace {

// The one place where the reader meets the name resolver.
std::shared_ptr<ProblemInstanceImpl> resolve_names(Environment& env,
                                                   std::shared_ptr<ProblemInstanceImpl> problem,
                                                   const NameResolver::BodyOrder& body_order) {
  return NameResolver(env, &body_order)(std::move(problem));
}

const std::string& placeholder_name(const std::shared_ptr<TypeBase>& placeholder) {
  return static_cast<const UserTypeImpl&>(*placeholder).name();
}

// A parameter's name as the text writes it, without the "?" (the scanner
// prefixed it with "_param_" and turned "-" into "_").
std::string written_parameter_name(const std::string& name) {
  const std::string prefix = "_param_";
  return name.compare(0, prefix.size(), prefix) == 0 ? name.substr(prefix.size()) : name;
}

// Destroys the scanner of a parse on every way out of it.
class ScannerGuard {
 public:
  ScannerGuard(void*& slot, void* scanner) : slot_(slot), scanner_(scanner) { slot_ = scanner; }
  ~ScannerGuard() {
    slot_ = nullptr;
    ruvex_pddl_parser_lex_destroy(scanner_);
  }
  ScannerGuard(const ScannerGuard&) = delete;
  ScannerGuard& operator=(const ScannerGuard&) = delete;

 private:
  void*& slot_;
  void* scanner_;
};

// Calls `visit` on each operand of the conjunction `root` that is no
// conjunction itself (nested ones are opened), in the order of the text;
// `root` itself when it is no conjunction. Operands wait on a stack, last
// first, so that the first is taken next; no recursion.
template <typename Visit>
void for_each_conjunct(const model::ExpressionFactory& f, Node* root, Visit&& visit) {
  std::vector<Node*> pending{root};
  while (!pending.empty()) {
    Node* n = pending.back();
    pending.pop_back();
    if (f.is_and(n)) {
      for (std::uint64_t i = n->num_children; i-- > 0;) pending.push_back(n->children[i]);
    } else {
      visit(n);
    }
  }
}

}  // namespace

void PddlScannerInput::open(int line) {
  if (++depth_ > kPddlMaxNesting) {
    throw ParserError("Expressions nested deeper than ")
        << kPddlMaxNesting << " parentheses at line " << line;
  }
}

std::string* pddl_name_text(const char* text, std::size_t length, const char* prefix) {
  auto* result = new std::string(prefix);
  result->append(text, length);
  std::replace(result->begin(), result->end(), '-', '_');
  return result;
}

PddlParser::PddlParser(Environment& env) : EnvObject(env) {}

PddlParser::~PddlParser() = default;

void PddlParser::reset() { problem_.reset(); }

model::ExpressionFactory& PddlParser::factory() const { return env_.expression_factory; }

std::shared_ptr<ProblemInstanceImpl> PddlParser::parse(std::istream& in) {
  return parse(std::vector<std::istream*>{&in});
}

std::shared_ptr<ProblemInstanceImpl> PddlParser::parse(const std::vector<std::istream*>& inputs,
                                                       const std::vector<std::string>& file_names) {
  auto unresolved = read_unresolved(inputs, file_names);
  // The unresolved problem dies as soon as the resolver has rebuilt its
  // declarations, and the rest of the reading reuses its memory.
  reset();
  auto resolved = resolve_names(env_, std::move(unresolved), body_order_);
  body_order_.clear();
  return complete_closed_world(resolved);
}

std::shared_ptr<ProblemInstanceImpl> PddlParser::read_unresolved(
    const std::vector<std::istream*>& inputs, const std::vector<std::string>& file_names) {
  reset();
  declared_types_.clear();
  body_order_.clear();
  pending_error_ = nullptr;
  problem_ = std::make_shared<ProblemInstanceImpl>(env_);

  PddlScannerInput input(inputs);
  void* scanner = nullptr;
  if (ruvex_pddl_parser_lex_init(&scanner) != 0) throw ParserError("Unable to create the scanner");
  {
    ScannerGuard guard(scanner_, scanner);
    ruvex_pddl_parser_set_extra(&input, scanner);
    ruvex_pddl_parser_parse(scanner, this);
  }
  if (pending_error_) {
    std::exception_ptr error = std::move(pending_error_);
    pending_error_ = nullptr;
    std::rethrow_exception(error);
  }
  for (std::size_t i = 0; i < file_names.size() && i < inputs.size(); ++i) {
    if (!input.has_define(i))
      throw ParserError("File '") << file_names[i]
                                  << "' defines nothing: it holds no (define ...) of a domain "
                                     "or a problem";
  }
  return problem_;
}

std::shared_ptr<ProblemInstanceImpl> PddlParser::complete_closed_world(
    const std::shared_ptr<ProblemInstanceImpl>& resolved) const {
  auto& f = env_.expression_factory;
  // The completed problem keeps the objects and expressions of the resolved
  // one; it carries no metrics and no label orderings.
  model::ProblemParts parts = model::ProblemParts::of(*resolved);
  parts.metrics.clear();
  parts.orderings.clear();
  std::vector<Node*>& expressions = parts.expressions;

  // Only an assignment at exactly the start point initialises a fluent; one
  // assigned at a later time still starts out false.
  Node* start = f.make_point_interval(f.make_start_anchor());
  std::unordered_set<Node*, NodePtrHash> initialised;
  for (Node* e : expressions) {
    if (f.is_temporal_expression(e) && e->children[0] == start && f.is_assign(e->children[1]))
      initialised.insert(e->children[1]->children[0]);
  }
  Node* no = f.make_boolean_constant(false);
  for (Node* atom : resolved->all_ground_fluents(true)) {
    if (initialised.count(atom) == 0)
      expressions.push_back(f.make_temporal_expression(start, f.make_assign(atom, no)));
  }
  return env_.model_factory->make_problem_instance(parts);
}

std::vector<Node*> PddlParser::condition_to_effect(Node* expression) const {
  auto& f = env_.expression_factory;
  auto is_target = [&f](Node* n) { return f.is_fluent_reference(n) || f.is_unresolved_symbol(n); };
  std::vector<Node*> result;
  for_each_conjunct(f, expression, [&](Node* n) {
    if (f.is_temporal_expression(n)) {
      for (Node* effect : condition_to_effect(n->children[1]))
        result.push_back(f.make_temporal_expression(n->children[0], effect));
    } else if (f.is_not(n)) {
      if (!is_target(n->children[0])) raise_error("Found a malformed effect");
      result.push_back(f.make_assign(n->children[0], f.make_boolean_constant(false)));
    } else if (f.is_equals(n)) {
      if (!is_target(n->children[0])) raise_error("Found a malformed effect");
      result.push_back(f.make_assign(n->children[0], n->children[1]));
    } else if (is_target(n)) {
      result.push_back(f.make_assign(n, f.make_boolean_constant(true)));
    } else {
      raise_error("Found a malformed effect");
    }
  });
  return result;
}

Node* PddlParser::application(const std::string& name, const PddlNodeList& arguments) const {
  auto& f = env_.expression_factory;
  // The scanner has turned every "-" of a name into "_".
  static const std::pair<const char*, const char*> kRefused[] = {
      {"when", "conditional effects are not read ('when')"},
      {"imply", "implications are not read ('imply')"},
      {"increase", "numeric effects are not read ('increase')"},
      {"decrease", "numeric effects are not read ('decrease')"},
      {"assign", "numeric effects are not read ('assign')"},
      {"scale_up", "numeric effects are not read ('scale-up')"},
      {"scale_down", "numeric effects are not read ('scale-down')"},
  };
  for (const auto& [keyword, message] : kRefused) {
    if (name == keyword) raise_error(message);
  }
  // "at start", "at end" and "over all" are single tokens with one blank
  // inside; written otherwise they come here as a name applied to a name.
  if ((name == "at" || name == "over") && !arguments.empty() &&
      f.is_unresolved_symbol(arguments.front()) && arguments.front()->num_children == 0) {
    const std::string& second = f.get_name_from_unresolved_symbol(arguments.front());
    if ((name == "at" && (second == "start" || second == "end")) ||
        (name == "over" && second == "all")) {
      UnresolvedSymbolError error(name + " " + second);
      error << ": the reader takes '" << name << " " << second
            << "' with exactly one blank between its words";
      if (scanner_ != nullptr) error << " at line " << ruvex_pddl_parser_get_lineno(scanner_);
      throw error;
    }
  }
  return f.make_unresolved_symbol(name, arguments);
}

void PddlParser::refuse_untyped_parameters(const PddlNameList& names) const {
  // The list holds its names last-written first.
  raise_error("parameter ?" + written_parameter_name(names.back()) +
              " has no type: every parameter needs '- type' (the reader reads typed lists only)");
}

void PddlParser::raise_error(const std::string& message) const {
  if (scanner_ != nullptr)
    throw ParserError(message) << " at line " << ruvex_pddl_parser_get_lineno(scanner_);
  throw ParserError(message);
}

std::shared_ptr<TypeBase> PddlParser::type_placeholder(const std::string& name) const {
  return env_.model_factory->make_unresolved_type(name);
}

Node* PddlParser::natural_number(const std::string& text) const {
  return env_.expression_factory.make_rational_constant(rational(integer(text)));
}

Node* PddlParser::rational_number(const std::string& text) const {
  return env_.expression_factory.make_rational_constant(rational_from_string(text));
}

void PddlParser::declare_types(const PddlTypedNameList& entries) {
  auto& m = *env_.model_factory;
  std::shared_ptr<TypeBase> current;
  for (const auto& entry : entries) {
    if (!entry.name) {
      current = entry.type;
      const std::string& parent = placeholder_name(current);
      if (!problem_->has_user_type(parent)) problem_->add_user_type(m.make_user_type(parent));
      continue;
    }
    const std::string& name = *entry.name;
    if (problem_->has_user_type(name)) {
      // A type named so far only as a parent takes the base written for it
      // now, whatever the order of the entries; a type with an entry of its
      // own keeps what that entry gave it.
      if (!declared_types_.insert(name).second) continue;
      if (current) problem_->get_user_types().at(name)->add_base_type(current);
      continue;
    }
    auto type = m.make_user_type(name);
    if (current) type->add_base_type(current);
    problem_->add_user_type(type);
    declared_types_.insert(name);
  }
}

void PddlParser::declare_objects(const PddlTypedNameList& entries) {
  auto& m = *env_.model_factory;
  std::shared_ptr<UserTypeImpl> current;
  for (const auto& entry : entries) {
    if (!entry.name) {
      current = std::static_pointer_cast<UserTypeImpl>(entry.type);
      continue;
    }
    auto type = current ? current : m.make_object_type();
    problem_->add_instance(m.make_instance(*entry.name, type));
  }
}

void PddlParser::declare_fluent(const std::string& name, const PddlParameterList& parameters,
                                bool boolean) {
  auto& m = *env_.model_factory;
  PddlParameterList in_order(parameters.rbegin(), parameters.rend());
  auto type = boolean ? m.make_boolean_type() : m.make_rational_type();
  problem_->add_fluent(m.make_fluent(name, type, {}, in_order));
}

std::shared_ptr<TypeBase> PddlParser::declare_either_type(const PddlNameList& names,
                                                          const PddlTypeList& either) {
  std::set<std::string> members;
  for (const auto& placeholder : either) members.insert(placeholder_name(placeholder));
  // The either of one type is that type, and its objects are the ones the
  // parameter takes.
  if (members.size() == 1) return either.front();
  // A parameter takes the objects of exactly its own type, and the type made
  // for an either list would be a subtype of its members: no object of any
  // member could be passed for it, and every planner would answer no plan
  // where one exists. Refused instead, by its name.
  if (members.size() > 1) {
    std::ostringstream written;
    for (auto name = names.rbegin(); name != names.rend(); ++name)
      written << "?" << written_parameter_name(*name) << " ";
    written << "- (either";
    for (auto placeholder = either.rbegin(); placeholder != either.rend(); ++placeholder)
      written << " " << placeholder_name(*placeholder);
    raise_error("an either of two or more types is not read ('" + written.str() +
                ")'): a parameter takes the objects of exactly one type");
  }
  // The empty either, which no object can be declared of, takes none; each
  // list that writes it names the same type.
  const std::string name = "either";
  if (problem_->has_user_type(name)) return problem_->get_user_types().at(name);
  auto type = env_.model_factory->make_user_type(name);
  problem_->add_user_type(type);
  return type;
}

void PddlParser::add_parameter_group(const PddlNameList& names,
                                     const std::shared_ptr<TypeBase>& type,
                                     PddlParameterList& into) const {
  for (const auto& name : names) into.push_back(std::make_shared<model::ParameterImpl>(name, type));
}

Node* PddlParser::uncertain_duration(Node* conjunction) const {
  auto& f = env_.expression_factory;
  Node* lower = nullptr;
  Node* upper = nullptr;
  Node* term = nullptr;
  for (Node* operand : *conjunction) {
    bool anchor_first = operand->num_children == 2 && f.is_duration_anchor(operand->children[0]);
    if (f.is_le(operand)) {
      if (anchor_first) {
        term = operand->children[0];
        upper = operand->children[1];
      } else {
        lower = operand->children[0];
        term = operand->children[1];
      }
    } else if (f.is_ge(operand)) {
      if (anchor_first) {
        lower = operand->children[1];
      } else {
        upper = operand->children[0];
      }
    }
  }
  // Without both bounds and the duration there is no interval to build.
  if (lower == nullptr || upper == nullptr || term == nullptr)
    raise_error("Found a malformed uncontrollable duration");
  return f.make_in_assign(term, f.make_closed_interval(lower, upper));
}

void PddlParser::declare_action(const std::string& name, const PddlParameterList& parameters,
                                Node* duration, Node* condition, Node* effect,
                                bool uncontrollable) {
  auto& f = env_.expression_factory;
  PddlParameterList in_order(parameters.rbegin(), parameters.rend());
  std::vector<Node*> expressions;
  if (!f.is_and(duration)) {
    expressions.push_back(duration);
  } else if (uncontrollable) {
    expressions.push_back(uncertain_duration(duration));
  } else {
    expressions.insert(expressions.end(), duration->begin(), duration->end());
  }
  // Every conjunct of the condition is one expression of the action, nested
  // conjunctions too (the writer gives a condition over a closed interval as
  // a conjunction of its three parts).
  for_each_conjunct(f, condition, [&](Node* c) { expressions.push_back(c); });
  for (Node* e : condition_to_effect(effect)) expressions.push_back(e);
  const std::string full_name = "action_" + name;
  problem_->add_action(
      env_.model_factory->make_action(full_name, {}, false, in_order, expressions, {}));
  body_order_[full_name] = std::move(expressions);
}

void PddlParser::add_initial_values(const PddlNodeList& elements) {
  auto& f = env_.expression_factory;
  Node* start = f.make_point_interval(f.make_start_anchor());
  for (Node* element : elements) {
    Node* when = start;
    Node* body = element;
    if (f.is_temporal_expression(element)) {
      when = element->children[0];
      body = element->children[1];
    }
    for (Node* effect : condition_to_effect(body))
      problem_->add_expression(f.make_temporal_expression(when, effect));
  }
}

void PddlParser::add_goal(Node* goal) {
  auto& f = env_.expression_factory;
  Node* end = f.make_point_interval(f.make_end_anchor());
  if (f.is_and(goal)) {
    for (Node* operand : *goal) problem_->add_expression(f.make_temporal_expression(end, operand));
  } else {
    problem_->add_expression(f.make_temporal_expression(end, goal));
  }
}

}  // namespace ruvex
