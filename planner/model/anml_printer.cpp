#include "planner/model/anml_printer.hpp"

#include <algorithm>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "planner/expressions/expression_payload.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/model/action.hpp"
#include "planner/model/fluent.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/model/user_type.hpp"
#include "planner/model/written_names.hpp"
#include "planner/model/written_size.hpp"

namespace ruvex::model {

namespace {

void write_parameter_list(std::ostream& out,
                          const std::vector<std::shared_ptr<ParameterImpl>>& parameters,
                          const WrittenParameterNames* names = nullptr) {
  out << "(";
  bool first = true;
  for (const auto& p : parameters) {
    if (!first) out << ", ";
    first = false;
    const std::string* written = &p->name();
    if (names != nullptr) {
      const auto it = names->find(p.get());
      if (it != names->end()) written = &it->second;
    }
    out << p->type() << " " << *written;
  }
  out << ")";
}

void write_expression_lines(std::ostream& out, const ExpressionScope& scope,
                            const WrittenParameterNames* names = nullptr) {
  for (Node* e : scope.get_expressions()) out << print_expression(e, names) << ";" << std::endl;
}

// The names an action's expressions may read, at every level of the scope:
// fluents, constants and (for a problem) instances.
void add_read_names(const TypeScope& scope, std::set<std::string>& names) {
  for (const auto& [name, constant] : scope.get_constants()) names.insert(name);
  for (const auto& [name, fluent] : scope.get_fluents()) names.insert(name);
  for (const auto& [name, user_type] : scope.get_user_types()) add_read_names(*user_type, names);
}

// The reader binds a name in an action's body to the action's parameter of
// that name before anything else (`f(p)` reads the parameter p where an
// instance p is meant, and `f` itself names a parameter f when there is
// one), and refuses two parameters of one name. Such a parameter is written
// as its name, "_" and the first number that makes a name of no other
// parameter of the action and of nothing the action may read; a parameter's
// name means nothing outside its action, so the action reads back the same.
WrittenParameterNames written_parameter_names(const ActionImpl& action,
                                              const std::set<std::string>& read_names) {
  WrittenParameterNames renamed;
  std::set<std::string> own;
  for (const auto& p : action.parameters()) own.insert(p->name());
  std::set<std::string> written;
  for (const auto& p : action.parameters()) {
    std::string name = p->name();
    if (read_names.count(name) != 0 || written.count(name) != 0) {
      for (unsigned long k = 1;; ++k) {
        std::string candidate = p->name() + "_" + std::to_string(k);
        if (read_names.count(candidate) == 0 && own.count(candidate) == 0 &&
            written.count(candidate) == 0) {
          name = std::move(candidate);
          break;
        }
      }
      renamed.emplace(p.get(), name);
    }
    written.insert(name);
  }
  return renamed;
}

void write_action(std::ostream& out, const ActionImpl& action,
                  const std::set<std::string>& read_names) {
  const WrittenParameterNames names = written_parameter_names(action, read_names);
  out << "action " << action.name();
  write_parameter_list(out, action.parameters(), &names);
  out << " {\n";
  write_expression_lines(out, action, &names);
  out << "};";
}

void write_user_type(std::ostream& out, const UserTypeImpl& user_type,
                     const std::set<std::string>& read_names);

// Entries of a value table in argument order (node identifiers, a tuple
// before its extensions), so the text does not depend on hash order.
std::vector<const FunctionValueImpl::Table::value_type*> sorted_entries(
    const FunctionValueImpl& table) {
  std::vector<const FunctionValueImpl::Table::value_type*> entries;
  entries.reserve(table.assignments().size());
  for (const auto& entry : table.assignments()) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) {
    return std::lexicographical_compare(a->first.begin(), a->first.end(), b->first.begin(),
                                        b->first.end(),
                                        [](const Node* x, const Node* y) { return x->id < y->id; });
  });
  return entries;
}

void write_constant_values(std::ostream& out, const TypeScope::ConstantMap& constants) {
  for (const auto& [name, constant] : constants) {
    for (const auto& [instance_name, table] : constant->all_values()) {
      std::string prefix = instance_name.empty() ? std::string() : instance_name + ".";
      if (constant->arity() > 0) {
        for (const auto* entry : sorted_entries(*table)) {
          const ArgumentTuple& args = entry->first;
          out << prefix << name << "(";
          for (std::size_t i = 0; i < args.size(); ++i) {
            if (i > 0) out << ", ";
            out << print_expression(args[i]);
          }
          if (args.size() < constant->arity()) out << (args.empty() ? "*" : ", *");
          out << ")"
              << " := " << print_expression(entry->second) << ";" << std::endl;
        }
      } else if (Node* value = table->default_value()) {
        out << prefix << name << " := " << print_expression(value) << ";" << std::endl;
      }
    }
  }
}

void write_scope(std::ostream& out, const TypeScope& scope,
                 const std::set<std::string>& read_names) {
  bool written = false;
  auto section = [&]() {
    if (written) out << "\n";
    written = true;
  };
  if (!scope.get_constants().empty()) {
    section();
    for (const auto& [name, constant] : scope.get_constants()) {
      out << "constant " << constant->type() << " " << name;
      if (constant->has_parameters()) write_parameter_list(out, constant->parameters());
      out << ";\n";
    }
  }
  if (!scope.get_fluents().empty()) {
    section();
    for (const auto& [name, fluent] : scope.get_fluents()) {
      out << "fluent " << fluent->type() << " " << name;
      if (fluent->has_parameters()) write_parameter_list(out, fluent->parameters());
      out << ";\n";
    }
  }
  if (!scope.get_user_types().empty()) {
    section();
    for (const auto& [name, user_type] : scope.get_user_types()) {
      write_user_type(out, *user_type, read_names);
      out << "\n";
    }
  }
  if (!scope.get_actions().empty()) {
    section();
    for (const auto& [name, action] : scope.get_actions()) {
      write_action(out, *action, read_names);
      out << "\n";
    }
  }
}

void write_user_type(std::ostream& out, const UserTypeImpl& user_type,
                     const std::set<std::string>& read_names) {
  out << "type " << user_type.name();
  for (const auto& base : user_type.base_types()) out << " < " << base->reference_name();
  if (!user_type.get_fluents().empty() || !user_type.get_constants().empty() ||
      !user_type.get_user_types().empty() || !user_type.get_actions().empty()) {
    out << " with {\n";
    write_scope(out, user_type, read_names);
    out << "}";
  }
  out << ";";
  if (!user_type.get_constants().empty()) {
    out << "\n";
    write_constant_values(out, user_type.get_constants());
  }
}

void check_name(const char* what, const std::string& name) {
  const std::string fault = anml_name_fault(name);
  if (fault.empty()) return;
  throw InvalidParameterError("The problem cannot be written as ANML: the ")
      << what << " " << quoted_name(name)
      << " has a name the ANML reader does not read back: " << fault;
}

void check_names(const std::vector<std::shared_ptr<ParameterImpl>>& parameters) {
  for (const auto& p : parameters) check_name("parameter", p->name());
}

// The reader takes a constant's values from its assignments, and refuses a
// constant that receives none.
void check_has_value(const std::string& name, const ConstantImpl& constant) {
  for (const auto& [instance_name, table] : constant.all_values())
    if (table->has_assignments()) return;
  throw InvalidParameterError("The problem cannot be written as ANML: the constant ")
      << quoted_name(name) << " has no value, and the ANML reader reads a constant only with one";
}

// Every name the scope text writes, nested scopes included, and every
// constant has a value.
void check_names(const TypeScope& scope) {
  for (const auto& [name, constant] : scope.get_constants()) {
    check_name("constant", name);
    check_names(constant->parameters());
    check_has_value(name, *constant);
  }
  for (const auto& [name, fluent] : scope.get_fluents()) {
    check_name("fluent", name);
    check_names(fluent->parameters());
  }
  for (const auto& [name, user_type] : scope.get_user_types()) {
    check_name("user type", name);
    check_names(*user_type);
  }
  for (const auto& [name, action] : scope.get_actions()) {
    check_name("action", name);
    check_names(action->parameters());
  }
}

// The reader binds a name to a member constant of that name before any
// fluent, constant or instance of the top level (it reads the members'
// value lines there), and takes the name after a dot for an instance of
// that name: a problem where such names meet is refused, naming both.
void check_member_names(const ProblemInstanceImpl& problem, const TypeScope& scope) {
  for (const auto& [type_name, user_type] : scope.get_user_types()) {
    for (const auto& [name, constant] : user_type->get_constants()) {
      const char* other = problem.get_fluents().count(name) != 0      ? "fluent"
                          : problem.get_constants().count(name) != 0  ? "constant"
                          : problem.get_instances().count(name) != 0 ? "instance"
                                                                      : nullptr;
      if (other != nullptr)
        throw InvalidParameterError("The problem cannot be written as ANML: the member constant ")
            << quoted_name(name) << " of the user type " << quoted_name(type_name)
            << " has the name of the " << other << " " << quoted_name(name)
            << ", which the ANML reader would read as the member constant";
    }
    for (const auto& [name, fluent] : user_type->get_fluents()) {
      if (problem.get_instances().count(name) != 0)
        throw InvalidParameterError("The problem cannot be written as ANML: the member fluent ")
            << quoted_name(name) << " of the user type " << quoted_name(type_name)
            << " has the name of the instance " << quoted_name(name)
            << ", which the ANML reader would read after a dot instead of the member";
    }
    check_member_names(problem, *user_type);
  }
}

// Inside a type's body the reader takes a plain name for the innermost
// member of that name, so a member action that reads or changes a fluent or
// constant of a wider scope under a name a member takes in between would
// read back as the member: such a problem is refused, naming both.
void check_hidden_references(const ProblemInstanceImpl& problem,
                             std::vector<std::pair<const TypeScope*, std::string>>& chain) {
  const auto& [scope, type_name] = chain.back();
  // The innermost scope that has a fluent or constant of this name: its index
  // in the chain, or -1 for the problem (or nothing of that name).
  auto innermost = [&](const std::string& name) {
    for (int i = static_cast<int>(chain.size()) - 1; i >= 0; --i)
      if (chain[i].first->get_fluents().count(name) != 0 ||
          chain[i].first->get_constants().count(name) != 0)
        return i;
    return -1;
  };
  auto member_of = [](const TypeScope& where, const std::string& name) -> const void* {
    if (auto it = where.get_fluents().find(name); it != where.get_fluents().end())
      return it->second.get();
    if (auto it = where.get_constants().find(name); it != where.get_constants().end())
      return it->second.get();
    return nullptr;
  };
  for (const auto& [action_name, action] : scope->get_actions()) {
    std::vector<const Node*> todo(action->get_expressions().begin(),
                                  action->get_expressions().end());
    std::set<const Node*> seen;
    while (!todo.empty()) {
      const Node* n = todo.back();
      todo.pop_back();
      if (!seen.insert(n).second) continue;
      const ExpressionKind kind = kind_of(n);
      if (kind == ExpressionKind::DOT) {
        // The name after the dot is looked up in the type of what is before it.
        todo.push_back(n->children[0]);
        for (std::uint64_t i = 1; i < n->num_children; ++i)
          todo.insert(todo.end(), n->children[i]->begin(), n->children[i]->end());
        continue;
      }
      todo.insert(todo.end(), n->begin(), n->end());
      std::string name;
      const void* object = nullptr;
      const char* what = nullptr;
      if (kind == ExpressionKind::FLUENT_REFERENCE) {
        auto f = static_cast<const FluentPayload*>(n->payload)->fluent.lock();
        if (!f) continue;
        name = f->name();
        object = f.get();
        what = "fluent";
      } else if (kind == ExpressionKind::CONSTANT_REFERENCE) {
        auto c = static_cast<const ConstantPayload*>(n->payload)->constant.lock();
        if (!c) continue;
        name = c->name();
        object = c.get();
        what = "constant";
      } else {
        continue;
      }
      const int hider = innermost(name);
      if (hider < 0 || member_of(*chain[hider].first, name) == object) continue;
      std::string owner = "of the problem";
      for (int i = hider - 1; i >= 0; --i) {
        if (member_of(*chain[i].first, name) == object) {
          owner = "of the user type " + quoted_name(chain[i].second);
          break;
        }
      }
      if (owner == "of the problem" && member_of(problem, name) != object)
        owner = "of another scope";
      throw InvalidParameterError("The problem cannot be written as ANML: the action ")
          << quoted_name(action_name) << " of the user type " << quoted_name(type_name)
          << " refers to the " << what << " " << quoted_name(name) << " " << owner
          << ", and the member of that name in the user type " << quoted_name(chain[hider].second)
          << " hides it from the ANML reader";
    }
  }
  for (const auto& [name, nested] : scope->get_user_types()) {
    chain.emplace_back(nested.get(), name);
    check_hidden_references(problem, chain);
    chain.pop_back();
  }
}

// A user type is written where it is declared: one declared in two places
// (a type of the problem that is also a member of another type, or a member
// of two types) would be written twice, and the reader reads the values of
// member constants only for a type of the problem, not inside a body.
void check_user_type_places(const ProblemInstanceImpl& problem) {
  std::map<const UserTypeImpl*, std::string> place;  // the first place met
  std::vector<std::pair<const TypeScope*, std::string>> todo;
  for (const auto& [name, user_type] : problem.get_user_types())
    place.emplace(user_type.get(), "a type of the problem");
  for (const auto& [name, user_type] : problem.get_user_types()) todo.emplace_back(user_type.get(), name);
  while (!todo.empty()) {
    const auto [scope, owner] = todo.back();
    todo.pop_back();
    for (const auto& [name, nested] : scope->get_user_types()) {
      const std::string here = "a member of the user type " + quoted_name(owner);
      if (const auto [it, first] = place.emplace(nested.get(), here); !first)
        throw InvalidParameterError("The problem cannot be written as ANML: the user type ")
            << quoted_name(name) << " is both " << it->second << " and " << here
            << ", and ANML declares a type in one place";
      if (!nested->get_constants().empty())
        throw InvalidParameterError("The problem cannot be written as ANML: the user type ")
            << quoted_name(name) << ", " << here << ", has the constant "
            << quoted_name(nested->get_constants().begin()->first)
            << ", and the ANML reader reads the values of constants of a type of the problem only";
      todo.emplace_back(nested.get(), name);
    }
  }
}

// Adds every expression the scope text writes, nested scopes included, to
// `size`; false once the total is past the bound.
bool add_written_sizes(WrittenSizeWalker& size, const TypeScope& scope) {
  for (const auto& [name, constant] : scope.get_constants()) {
    for (const auto& [instance_name, table] : constant->all_values()) {
      for (const auto& [arguments, value] : table->assignments()) {
        for (Node* a : arguments)
          if (!size.add(a)) return false;
        if (!size.add(value)) return false;
      }
    }
  }
  for (const auto& [name, user_type] : scope.get_user_types())
    if (!add_written_sizes(size, *user_type)) return false;
  for (const auto& [name, action] : scope.get_actions())
    for (Node* e : action->get_expressions())
      if (!size.add(e)) return false;
  return true;
}

void check_written_size(const std::shared_ptr<ProblemInstanceImpl>& problem) {
  WrittenSizeWalker size(problem->environment(), false);
  bool within = add_written_sizes(size, *problem);
  for (Node* e : problem->get_expressions()) within = within && size.add(e);
  if (!within)
    throw InvalidParameterError("The problem cannot be written as ANML: its text would hold more "
                                "than ")
        << kMaxWrittenNodes
        << " expression nodes (an expression used in several places is written out at each)";
}

void write_problem(std::ostream& out, const std::shared_ptr<ProblemInstanceImpl>& problem) {
  std::set<std::string> read_names;
  add_read_names(*problem, read_names);
  for (const auto& [name, instance] : problem->get_instances()) read_names.insert(name);
  write_scope(out, *problem, read_names);
  out << std::endl;
  for (const auto& [name, instance] : problem->get_instances())
    out << "instance " << instance->type()->name() << " " << name << ";" << std::endl;
  if (!problem->get_constants().empty()) {
    out << "\n";
    write_constant_values(out, problem->get_constants());
  }
  if (!problem->get_expressions().empty()) {
    out << std::endl;
    write_expression_lines(out, *problem);
  }
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const std::shared_ptr<ProblemInstanceImpl>& problem) {
  check_names(*problem);
  for (const auto& [name, instance] : problem->get_instances()) check_name("instance", name);
  check_member_names(*problem, *problem);
  for (const auto& [name, user_type] : problem->get_user_types()) {
    std::vector<std::pair<const TypeScope*, std::string>> chain{{user_type.get(), name}};
    check_hidden_references(*problem, chain);
  }
  check_user_type_places(*problem);
  check_written_size(problem);
  std::ostringstream text;
  write_problem(text, problem);
  const std::string written = text.str();
  for (const auto& [open, close, what] :
       {std::tuple{'(', ')', "parentheses"}, std::tuple{'{', '}', "braces"}}) {
    if (const int depth = deepest_nesting(written, open, close); depth > kAnmlMaxNesting) {
      throw InvalidParameterError("The problem cannot be written as ANML: its text nests ")
          << what << " " << depth << " deep, and the ANML reader reads at most " << kAnmlMaxNesting;
    }
  }
  return out << written << std::flush;
}

std::ostream& operator<<(std::ostream& out, const std::shared_ptr<TypeScope>& scope) {
  std::set<std::string> read_names;
  add_read_names(*scope, read_names);
  write_scope(out, *scope, read_names);
  return out;
}

std::ostream& operator<<(std::ostream& out, const std::shared_ptr<ExpressionScope>& scope) {
  write_expression_lines(out, *scope);
  return out;
}

std::ostream& operator<<(std::ostream& out, const std::shared_ptr<UserTypeImpl>& user_type) {
  std::set<std::string> read_names;
  add_read_names(*user_type, read_names);
  write_user_type(out, *user_type, read_names);
  return out;
}

std::ostream& operator<<(std::ostream& out, const std::shared_ptr<ActionImpl>& action) {
  write_action(out, *action, {});
  return out;
}

std::ostream& operator<<(std::ostream& out, const std::shared_ptr<FluentImpl>& fluent) {
  out << fluent->name();
  if (fluent->has_parameters()) write_parameter_list(out, fluent->parameters());
  return out;
}

std::ostream& operator<<(std::ostream& out, const std::shared_ptr<ConstantImpl>& constant) {
  out << constant->name();
  if (constant->has_parameters()) write_parameter_list(out, constant->parameters());
  return out;
}

std::ostream& operator<<(std::ostream& out, const MetricKind& kind) {
  switch (kind) {
    case MINIMIZE_MAKESPAN: return out << "MINIMIZE_MAKESPAN";
    case MINIMIZE_ACTION_COST: return out << "MINIMIZE_ACTION_COST";
    case MINIMIZE_EXPRESSION_ON_FINAL_VALUE: return out << "MINIMIZE_EXPRESSION_ON_FINAL_VALUE";
    case MAXIMIZE_EXPRESSION_ON_FINAL_VALUE: return out << "MAXIMIZE_EXPRESSION_ON_FINAL_VALUE";
  }
  return out;
}

}  // namespace ruvex::model
