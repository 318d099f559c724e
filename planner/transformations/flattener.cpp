/*
 * Turns a problem whose user types own fluents, constants and actions into an equivalent flat one,
 * then translates single actions between the two. The type map is filled first, since each later
 * step asks it for flattened types; instances, top-level symbols, member symbols and actions
 * follow, and the remaining expressions come last. Two walks do the rewriting: one resolves
 * scoping through the member maps, the other substitutes new instances, parameters and top-level
 * symbols for old ones. The maps filled on the way stay in the flattener, and the single-action
 * methods read them, so those depend on a finished computation.
 */
#include "planner/transformations/flattener.hpp"

#include "planner/foundation/environment.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/model/model_factory.hpp"

namespace ruvex::model {

// ---------------------------------------------------------------------------
// InstantiateWalker

InstantiateWalker::InstantiateWalker(Environment& env, const FluentMap& fluents,
                                     const ConstantMap& constants, Node* object, Rebind rebind)
    : ExpressionIdentity(env),
      fluent_map(fluents),
      constant_map(constants),
      object_reference(object),
      rebind(std::move(rebind)) {}

InstantiateWalker::~InstantiateWalker() = default;

namespace {

// Takes `rest` by value, so a caller that moves its list in pays for no copy of it.
std::vector<Node*> prepend(Node* first, std::vector<Node*> rest) {
  rest.insert(rest.begin(), first);
  return rest;
}

}  // namespace

// Lifts a bare member name when the walk has an object: inside a member action, `m(a)` becomes the
// lifted `m` applied to (object, a). A fluent missing from the map, such as a top-level one, keeps
// its symbol and gets only its walked arguments; the later substitution replaces that symbol.
Node* InstantiateWalker::walk_fluent_reference(Node* e) const {
  auto& f = env_.expression_factory;
  auto fluent = f.get_fluent_from_reference(e);
  std::vector<Node*> args = walked_children(e);
  if (object_reference != nullptr) {
    auto it = fluent_map.find(fluent);
    if (it != fluent_map.end()) {
      return f.make_fluent_reference(it->second, prepend(object_reference, std::move(args)));
    }
  }
  return f.make_fluent_reference(fluent, args);
}

// Same scheme as for fluents, with the constant map deciding whether the object goes in front of
// the arguments.
Node* InstantiateWalker::walk_constant_reference(Node* e) const {
  auto& f = env_.expression_factory;
  auto constant = f.get_constant_from_reference(e);
  std::vector<Node*> args = walked_children(e);
  if (object_reference != nullptr) {
    auto it = constant_map.find(constant);
    if (it != constant_map.end()) {
      return f.make_constant_reference(it->second, prepend(object_reference, std::move(args)));
    }
  }
  return f.make_constant_reference(constant, args);
}

// Resolves `o.m(a)` to the lifted `m` applied to (o, a). The object written in the scoping is used
// here, not `object_reference`, so inside a member action `other.m` reads the other object's
// member.
Node* InstantiateWalker::walk_dot(Node* e) const {
  auto& f = env_.expression_factory;
  Node* object = child(e, 0);
  // The member is taken as written, not as walked: its walked form may already carry the action's
  // own object as first argument, and the maps are keyed by the input problem's symbols. Only its
  // arguments are read in walked form.
  Node* member = e->children[1];
  std::vector<Node*> args;
  args.reserve(member->num_children + 1);
  args.push_back(object);
  for (Node* c : *member) args.push_back(memoized_value(c));
  if (f.is_fluent_reference(member)) {
    auto it = fluent_map.find(f.get_fluent_from_reference(member));
    // Unlike a bare reference, a scoped one has no fallback: without a lifted member there is
    // nothing the object could be passed to.
    if (it == fluent_map.end()) {
      throw InternalError("Scoping over a fluent that is not a member of a user type: ")
          << print_expression(e);
    }
    return f.make_fluent_reference(it->second, args);
  }
  if (f.is_constant_reference(member)) {
    auto it = constant_map.find(f.get_constant_from_reference(member));
    if (it == constant_map.end()) {
      throw InternalError("Scoping over a constant that is not a member of a user type: ")
          << print_expression(e);
    }
    return f.make_constant_reference(it->second, args);
  }
  throw InternalError("Invalid right-hand side in scoping: ") << print_expression(e);
}

// The body is walked under the old variables first and only then redirected to the new ones, so
// scoping inside it is resolved before any variable changes. Without a `rebind` function the
// variables stay as they are.
Node* InstantiateWalker::walk_forall(Node* e) const {
  auto& f = env_.expression_factory;
  const auto& variables = f.get_parameters_from_forall(e);
  std::vector<Node*> body = walked_children(e);
  if (!rebind) return f.make_forall(variables, body);
  ExpressionFactory::ParameterList rebound;
  ExpressionSubstituter::Substitution renamed;
  for (const auto& v : variables) {
    auto fresh = rebind(v);
    // Only variables that really change enter the table; the others still go into `rebound`, so
    // the number and order of the variables are kept.
    if (fresh != v) renamed[f.make_parameter_reference(v)] = f.make_parameter_reference(fresh);
    rebound.push_back(std::move(fresh));
  }
  if (renamed.empty()) return f.make_forall(variables, body);
  ExpressionSubstituter reads_rebound(env_, renamed, {}, false);
  for (Node*& b : body) b = reads_rebound(b);
  return f.make_forall(rebound, body);
}

// ---------------------------------------------------------------------------
// Flattener: computation

namespace {

// Joins the enclosing names and the member's own with underscores after a leading one: path {A, B}
// with name c gives `_A_B_c`, and an empty path gives `_c`.
std::string lifted_name(const std::vector<std::string>& path, const std::string& name) {
  std::string result = "_";
  for (const auto& p : path) {
    result += p;
    result += '_';
  }
  result += name;
  return result;
}

}  // namespace

Flattener::Flattener(std::shared_ptr<ProblemInstanceImpl> input)
    : BasicTransformer(std::move(input)) {}

Flattener::~Flattener() = default;

// Keyed by the variable's identity, not its name, so two quantifiers that use the same name for
// different variables get separate results. The unchanged case is stored too, which makes a
// repeated request a plain lookup.
std::shared_ptr<ParameterImpl> Flattener::bound_variable(
    const std::shared_ptr<ParameterImpl>& variable) {
  auto it = bound_variables.find(variable);
  if (it != bound_variables.end()) return it->second;
  auto flat = flat_type(variable->type());
  auto result =
      flat == variable->type() ? variable : std::make_shared<ParameterImpl>(variable->name(), flat);
  bound_variables.emplace(variable, result);
  return result;
}

// The function captures this flattener by pointer, so a walker holding it must not be used after
// the flattener is gone.
InstantiateWalker::Rebind Flattener::rebinder() {
  return [this](const std::shared_ptr<ParameterImpl>& v) { return bound_variable(v); };
}

// Depends on `build_types` having run: a user type not yet in `type_map` falls through and comes
// back unchanged. Null also comes back as null. Callers compare the result with the argument by
// pointer to learn whether anything changed.
std::shared_ptr<TypeBase> Flattener::flat_type(const std::shared_ptr<TypeBase>& type) const {
  if (type && type->is_user_defined()) {
    auto user = std::dynamic_pointer_cast<UserTypeImpl>(type);
    auto it = type_map.find(user);
    if (it != type_map.end()) return it->second;
  }
  // A set of a flattened type holds the flattened type's instances: left
  // over the old type, which keeps none, it could hold nothing.
  if (type && type->is_set()) {
    auto set = std::static_pointer_cast<const SetTypeBase>(type);
    // The recursion handles nested sets: for a set of sets of T, the inner set type is made first
    // and the outer one is then built over it. A set whose element type does not change is
    // returned as it is.
    auto element = flat_type(set->type());
    if (element != set->type()) {
      flat_set_types.push_back(problem->environment().model_factory->make_set_type(element));
      return flat_set_types.back();
    }
  }
  return type;
}

// Walks the type tree depth first, entering a type before those nested in it. `path` holds the
// names of the enclosing types only, so T with a nested U gives `_T` and then `_T_U`; each name
// pushed is popped again, which leaves the caller's path as it was.
void Flattener::build_types(Path& path, std::vector<std::shared_ptr<UserTypeImpl>>& types,
                            const TypeScope& scope) {
  auto& mf = *problem->environment().model_factory;
  for (const auto& [name, type] : scope.get_user_types()) {
    auto flat = mf.make_user_type(lifted_name(path, name));
    types.push_back(flat);
    type_map[type] = flat;
    path.push_back(name);
    build_types(path, types, *type);
    path.pop_back();
  }
}

// Lifts the members of one type, then recurses into its nested types. On entry `path` must already
// end with the type's own name, since members are named from it. Fluents and constants are
// registered before the actions because the actions' walker looks members up in those maps.
void Flattener::rewrite_types(Path& path, std::vector<std::shared_ptr<FluentImpl>>& fluents,
                              std::vector<std::shared_ptr<ConstantImpl>>& constants,
                              std::vector<std::shared_ptr<ActionImpl>>& actions,
                              const std::shared_ptr<UserTypeImpl>& type,
                              Substitution& expression_table, Substitution& symbol_table,
                              const MinimizeActionCost* cost_metric, CostMap& new_costs) {
  Environment& env = problem->environment();
  auto& mf = *env.model_factory;
  auto& ef = env.expression_factory;
  auto owner = type_map.find(type);
  if (owner == type_map.end()) {
    throw InternalError("A user type was not registered by the flattener: ") << type->name();
  }
  auto object_type = owner->second;

  // The "object" parameter followed by fresh copies of the member's own.
  auto lifted_parameters = [&](const std::vector<std::shared_ptr<ParameterImpl>>& own,
                               Substitution* table) {
    ModelFactory::ParameterList result;
    // Each member gets an "object" parameter of its own. In an action it is the first entry of the
    // list, and the walker is given its reference as the object that bare member names apply to.
    result.push_back(std::make_shared<ParameterImpl>("object", object_type));
    for (const auto& p : own) {
      auto fresh = std::make_shared<ParameterImpl>(p->name(), flat_type(p->type()));
      // Only the actions pass a table: their expressions read the old parameters and must be
      // redirected to the copies. Fluents and constants pass null, as no expression rewritten here
      // reads their parameters.
      if (table != nullptr) {
        (*table)[ef.make_parameter_reference(p)] = ef.make_parameter_reference(fresh);
      }
      result.push_back(std::move(fresh));
    }
    return result;
  };

  for (const auto& [name, fluent] : type->get_fluents()) {
    auto lifted = mf.make_fluent(lifted_name(path, name), flat_type(fluent->type()), {},
                                 lifted_parameters(fluent->parameters(), nullptr));
    fluents.push_back(lifted);
    fluent_map[fluent] = lifted;
    // Read by `post_condition_back` to turn a lifted fluent into a member again. Top-level fluents
    // are not entered here, which is how that method tells the two apart.
    reverse_fluent_map[lifted] = fluent;
  }

  for (const auto& [name, constant] : type->get_constants()) {
    auto params = lifted_parameters(constant->parameters(), nullptr);
    ExpressionSubstituter s(env, expression_table, symbol_table, false);
    auto values = std::make_shared<FunctionValueImpl>();
    // The input keeps one value table per instance name; the lifted constant needs a single one
    // with the instance as first argument. If instance a has the value 3 and b has 5, the merged
    // table maps (a) to 3 and (b) to 5; with a parameter, an entry (x) in the table of a becomes
    // (a, x).
    for (const auto& [instance_name, table] : constant->all_values()) {
      // The name leads to the flattened problem's instance, so `do_computation` must have filled
      // `instances_by_name` before it gets here.
      auto instance = instances_by_name.find(instance_name);
      if (instance == instances_by_name.end()) {
        throw InternalError("The values of constant ")
            << constant->name() << " name an unknown instance '" << instance_name << "'";
      }
      Node* object = s(ef.make_instance_reference(instance->second));
      // An instance without a table adds no entry, so the lifted constant stays undefined for that
      // object. The name has been checked by then, so an unknown instance raises even when its
      // table is null.
      if (!table) continue;
      if (constant->has_parameters()) {
        for (const auto& [args, value] : table->assignments()) {
          std::vector<Node*> key{object};
          for (Node* a : args) key.push_back(s(a));
          values->add_assignment(key, s(value));
        }
      } else if (Node* value = table->default_value()) {
        values->add_assignment({object}, s(value));
      }
    }
    auto lifted = mf.make_constant(lifted_name(path, name), flat_type(constant->type()), {}, params,
                                   {{"", values}});
    constants.push_back(lifted);
    constant_map[constant] = lifted;
  }

  for (const auto& [name, action] : type->get_actions()) {
    if (!action->simulated_effects().empty()) {
      throw InternalError("Flattening cannot be applied to problem with simulated effects");
    }
    auto params = lifted_parameters(action->parameters(), &expression_table);
    // Made after `lifted_parameters` has entered this action's parameters in `expression_table`;
    // the table also holds the instance replacements.
    ExpressionSubstituter s(env, expression_table, symbol_table, false);
    InstantiateWalker w(env, fluent_map, constant_map, ef.make_parameter_reference(params[0]),
                        rebinder());
    std::vector<Node*> expressions;
    // The walker first resolves scoping and bare member names through maps keyed by the input's
    // symbols; the substituter then replaces the old parameters, instances and top-level symbols
    // left in the result.
    for (Node* e : action->get_expressions()) expressions.push_back(s(w(e)));
    auto lifted =
        mf.make_action(lifted_name(path, name), {}, action->is_process(), params, expressions, {});
    actions.push_back(lifted);
    action_map[action] = lifted;
    reverse_action_map[lifted] = action;
    // The cost may read the action's parameters just as its expressions do, so it goes through the
    // same two walks and is filed under the lifted action.
    if (cost_metric != nullptr) new_costs[lifted] = s(w(action_cost(*cost_metric, action)));
  }

  for (const auto& [name, nested] : type->get_user_types()) {
    path.push_back(name);
    rewrite_types(path, fluents, constants, actions, nested, expression_table, symbol_table,
                  cost_metric, new_costs);
    path.pop_back();
  }
}

// Builds the flat problem in dependency order: types, instances, top-level fluents and constants,
// members of the types, top-level actions, and finally the expressions that belong to the problem
// itself. Each step relies on tables filled by the ones before it.
void Flattener::do_computation() {
  Environment& env = problem->environment();
  auto& mf = *env.model_factory;
  auto& ef = env.expression_factory;

  log_debug("Flattener started!");
  // The first table maps references to instances and parameters, the second references to
  // top-level fluents and constants. Both grow during the computation and are passed to the
  // substituters together.
  Substitution expression_table;
  Substitution symbol_table;

  log_debug("--> Re-introduce the user-types as a non-structured enumerations");
  Path path;
  std::vector<std::shared_ptr<UserTypeImpl>> types;
  build_types(path, types, *problem);

  log_debug("--> Re-introduce the top-level instances, fluents and constants");
  std::vector<std::shared_ptr<InstanceImpl>> instances;
  for (const auto& [name, instance] : problem->get_instances()) {
    auto used = instance;
    auto it = type_map.find(instance->type());
    // An instance whose type was not flattened is shared by both problems and needs no
    // substitution. Either way it is entered by name below, where the constant tables and
    // `instance_forward` look it up.
    if (it != type_map.end()) {
      used = mf.make_instance(name, it->second);
      expression_table[ef.make_instance_reference(instance)] = ef.make_instance_reference(used);
    }
    instances.push_back(used);
    instances_by_name[name] = used;
  }

  // Parameters of user types get the flattened type; others stay themselves.
  auto top_level_parameters = [&](const std::vector<std::shared_ptr<ParameterImpl>>& own,
                                  Substitution* table) {
    // Differs from the member version in that a parameter with an unaffected type is reused, so it
    // needs no table entry; only the replaced ones are recorded.
    ModelFactory::ParameterList result;
    for (const auto& p : own) {
      auto type = p->type();
      auto flat = flat_type(type);
      if (flat == type) {
        result.push_back(p);
        continue;
      }
      auto fresh = std::make_shared<ParameterImpl>(p->name(), flat);
      if (table != nullptr) {
        (*table)[ef.make_parameter_reference(p)] = ef.make_parameter_reference(fresh);
      }
      result.push_back(std::move(fresh));
    }
    return result;
  };

  std::vector<std::shared_ptr<FluentImpl>> fluents;
  for (const auto& [name, fluent] : problem->get_fluents()) {
    auto flat = mf.make_fluent(name, flat_type(fluent->type()), fluent->path(),
                               top_level_parameters(fluent->parameters(), nullptr));
    fluents.push_back(flat);
    // Top-level fluents are made anew even when no type in them changes, so this entry is needed
    // for each of them: without it, expressions would go on naming the input problem's fluent.
    symbol_table[ef.make_fluent_reference(fluent)] = ef.make_fluent_reference(flat);
  }

  std::vector<std::shared_ptr<ConstantImpl>> constants;
  for (const auto& [name, constant] : problem->get_constants()) {
    auto params = top_level_parameters(constant->parameters(), nullptr);
    ExpressionSubstituter s(env, expression_table, symbol_table, false);
    ModelFactory::ValueTables tables;
    // A constant without a value table leaves `tables` empty, so the flat constant has none
    // either. Otherwise both the arguments and the values are substituted, since either may name
    // an instance that was replaced.
    if (auto table = constant->value()) {
      auto values = std::make_shared<FunctionValueImpl>();
      if (constant->has_parameters()) {
        for (const auto& [args, value] : table->assignments()) {
          std::vector<Node*> key;
          for (Node* a : args) key.push_back(s(a));
          values->add_assignment(key, s(value));
        }
      } else if (Node* value = table->default_value()) {
        values->add_assignment({}, s(value));
      }
      tables[""] = values;
    }
    auto flat =
        mf.make_constant(name, flat_type(constant->type()), constant->path(), params, tables);
    constants.push_back(flat);
    symbol_table[ef.make_constant_reference(constant)] = ef.make_constant_reference(flat);
  }

  auto cost_metric = find_cost_metric(*problem);
  CostMap new_costs;

  std::vector<std::shared_ptr<ActionImpl>> actions;
  for (const auto& [name, type] : problem->get_user_types()) {
    // Starts the path afresh with the type's own name. The recursion pops only what it pushed
    // itself, so the previous top-level name is still there and has to be overwritten.
    path.assign(1, name);
    rewrite_types(path, fluents, constants, actions, type, expression_table, symbol_table,
                  cost_metric.get(), new_costs);
  }

  // No object is given, so outside member actions a bare member name is not lifted; only explicit
  // scoping is resolved. The member maps are complete here, because all types were rewritten
  // above.
  InstantiateWalker w(env, fluent_map, constant_map, nullptr, rebinder());
  ExpressionSubstituter g(env, expression_table, symbol_table, false);

  for (const auto& [name, action] : problem->get_actions()) {
    if (!action->simulated_effects().empty()) {
      throw InternalError("Flattening cannot be applied to problem with simulated effects");
    }
    // One table per action: `g` is shared by all top-level actions and by the problem's own
    // expressions, so the renaming of a single action's parameters is kept apart and applied last,
    // through `p`.
    Substitution parameter_table;
    auto params = top_level_parameters(action->parameters(), &parameter_table);
    ExpressionSubstituter p(env, parameter_table, {}, false);
    std::vector<Node*> expressions;
    for (Node* e : action->get_expressions()) expressions.push_back(p(g(w(e))));
    auto flat = mf.make_action(name, action->path(), action->is_process(), params, expressions, {});
    actions.push_back(flat);
    action_map[action] = flat;
    reverse_action_map[flat] = action;
    if (cost_metric) new_costs[flat] = p(g(w(action_cost(*cost_metric, action))));
  }

  log_debug("--> Rewrite the expressions to get rid of scoping");
  // Starts from the input's parts and replaces the five lists rebuilt above; expressions,
  // orderings and metrics are then rewritten in place.
  ProblemParts parts = ProblemParts::of(*problem);
  parts.user_types = std::move(types);
  parts.instances = std::move(instances);
  parts.fluents = std::move(fluents);
  parts.constants = std::move(constants);
  parts.actions = std::move(actions);
  auto unscope = [&](Node* e) { return g(w(e)); };
  parts.rewrite_expressions(unscope);
  parts.rewrite_orderings(unscope);
  // Costs per action were rewritten along with their actions, as each needs its action's own
  // parameter renaming; they are handed over ready-made and keyed by the new actions.
  parts.rewrite_metrics(unscope, &new_costs);

  new_problem = mf.make_problem_instance(parts);
  log_debug("Flattening completed!");
}

// ---------------------------------------------------------------------------
// Flattener: single actions

// A plan mapped back outlives the planner, and with it the flattened problem:
// its instances, which expression nodes hold only weakly, are gone by the time
// the plan is printed or validated. So the instances in a mapped-back step are
// the input problem's, found by name.
std::shared_ptr<InstanceImpl> Flattener::input_instance(
    const std::shared_ptr<InstanceImpl>& flat) const {
  const auto& inputs = problem->get_instances();
  auto it = inputs.find(flat->name());
  return it == inputs.end() ? flat : it->second;
}

// Looks only at the node itself and does not descend into it: an argument that is a compound
// expression is returned as it is.
Node* Flattener::instance_back(Node* node) const {
  auto& ef = problem->environment().expression_factory;
  if (!ef.is_instance_reference(node)) return node;
  auto flat = ef.get_instance_from_reference(node);
  auto input = input_instance(flat);
  return input == flat ? node : ef.make_instance_reference(input);
}

// Tells a member action by its parameter count, since lifting adds exactly one. If `move(to)` of
// r1 was lifted, the flat step has arguments (r1, l2) against one input parameter, so r1 becomes
// the owner and (l2) the arguments. An action missing from the reverse map stands for itself and
// comes back without an owner.
ActionInstance Flattener::action_back(const std::shared_ptr<ActionImpl>& flat,
                                      const std::vector<Node*>& arguments) const {
  auto it = reverse_action_map.find(flat);
  auto action = it == reverse_action_map.end() ? flat : it->second;
  std::vector<Node*> mapped;
  mapped.reserve(arguments.size());
  for (Node* a : arguments) mapped.push_back(instance_back(a));
  // The test for an empty list comes first because the code below reads `mapped[0]`.
  if (mapped.empty() || flat->parameters().size() == action->parameters().size()) {
    return {nullptr, action, mapped};
  }
  auto& ef = problem->environment().expression_factory;
  if (!ef.is_instance_reference(mapped[0])) {
    throw InternalError("Invalid object parameter for action ") << flat->name();
  }
  return {ef.get_instance_from_reference(mapped[0]), action,
          std::vector<Node*>(mapped.begin() + 1, mapped.end())};
}

// The instance passed in is ignored: actions of the flat problem have no owner, and the real one
// is recovered from the first argument.
ActionInstance Flattener::map_back(std::shared_ptr<InstanceImpl>,
                                   std::shared_ptr<ActionImpl> action,
                                   std::vector<Node*> arguments) const {
  return action_back(action, arguments);
}

// The inverse of `instance_back`, matching by name through the table filled during the
// computation. An unknown name, or an instance both problems share, gives back the same node.
Node* Flattener::instance_forward(Node* node) const {
  auto& ef = problem->environment().expression_factory;
  if (!ef.is_instance_reference(node)) return node;
  auto instance = ef.get_instance_from_reference(node);
  auto it = instances_by_name.find(instance->name());
  if (it == instances_by_name.end() || it->second == instance) return node;
  return ef.make_instance_reference(it->second);
}

// Accepts only actions of the input problem and gives exactly one flat step. The owner, when there
// is one, goes in front of the arguments, matching the "object" parameter that lifting puts first.
std::vector<MappedActionInstance> Flattener::map_forward(std::shared_ptr<InstanceImpl> instance,
                                                         std::shared_ptr<ActionImpl> action,
                                                         std::vector<Node*> arguments) const {
  auto it = action_map.find(action);
  if (it == action_map.end()) {
    throw InternalError("Found an action that is unknown to the flattener!");
  }
  auto& ef = problem->environment().expression_factory;
  std::vector<Node*> args;
  args.reserve(arguments.size() + 1);
  if (instance) args.push_back(instance_forward(ef.make_instance_reference(instance)));
  for (Node* a : arguments) args.push_back(instance_forward(a));
  return {MappedActionInstance{nullptr, it->second, std::move(args), nullptr}};
}

// Restores scoping in the conjuncts of the form fluent = value whose fluent was lifted: `_T_m(a,
// b) = c` becomes `a.m(b) = c`, with the instances mapped back. Other conjuncts are passed on
// untouched and in their place. Null stays null, and anything but a conjunction is an error.
Node* Flattener::post_condition_back(Node* post_condition) const {
  if (post_condition == nullptr) return nullptr;
  auto& ef = problem->environment().expression_factory;
  if (!ef.is_and(post_condition)) {
    throw InternalError("A post-condition must be a conjunction: ")
        << print_expression(post_condition);
  }
  std::vector<Node*> conjuncts;
  for (Node* c : *post_condition) {
    if (!ef.is_equals(c) || !ef.is_fluent_reference(c->children[0]) ||
        c->children[0]->num_children == 0) {
      conjuncts.push_back(c);
      continue;
    }
    Node* lhs = c->children[0];
    auto it = reverse_fluent_map.find(ef.get_fluent_from_reference(lhs));
    if (it == reverse_fluent_map.end()) {
      conjuncts.push_back(c);
      continue;
    }
    std::vector<Node*> rest;
    // Starts at the second argument; the first is the object, which moves to the left of the
    // scoping.
    for (auto a = lhs->begin() + 1; a != lhs->end(); ++a) rest.push_back(instance_back(*a));
    Node* member = ef.make_fluent_reference(it->second, rest);
    conjuncts.push_back(ef.make_equals(ef.make_scoping(instance_back(lhs->children[0]), member),
                                       instance_back(c->children[1])));
  }
  return ef.make_and(conjuncts);
}

}  // namespace ruvex::model
