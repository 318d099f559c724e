/*
 * Turns requests for expressions into calls on the node manager, each passing a payload and the
 * children. Operators pass the address of a payload member. Leaves first go through an interning
 * table, so equal keys reach the node manager with the same payload pointer. The readers go the
 * other way: they check a node's kind, then cast its payload to the matching type. Payloads are
 * freed only when the factory is destroyed, which is why nodes can hold plain pointers to them.
 */
#include "planner/expressions/expression_factory.hpp"

#include <algorithm>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/errors.hpp"

namespace ruvex::model {

// owner_before compares control blocks rather than objects, so a key keeps its place in the map
// after its instance or action has died. A weak pointer also keeps its control block allocated, so
// a later object cannot be mistaken for the dead one. Empty instances are equivalent to each other
// and fall through to the action and the status.
bool ActionStatusIsLess::operator()(const ActionStatusIsKey& a, const ActionStatusIsKey& b) const {
  if (a.instance.owner_before(b.instance)) return true;
  if (b.instance.owner_before(a.instance)) return false;
  if (a.action.owner_before(b.action)) return true;
  if (b.action.owner_before(a.action)) return false;
  return a.status > b.status;
}

bool ExpressionFactory::ParameterListLess::operator()(const ParameterList& a,
                                                      const ParameterList& b) const {
  // Lists are compared element by element by address, so (x, y) and (y, x) are different keys and
  // a list sorts before its own extensions. std::less gives a total order even for pointers into
  // unrelated allocations, which the built-in < does not promise. The map's keys hold shared
  // pointers, so no address in them can be reused while the factory lives.
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(),
      [](const std::shared_ptr<ParameterImpl>& x, const std::shared_ptr<ParameterImpl>& y) {
        return std::less<const ParameterImpl*>()(x.get(), y.get());
      });
}

ExpressionFactory::ExpressionFactory(Environment& env) : EnvObject(env) {
  nm_.set_environment(&env);
}

ExpressionFactory::~ExpressionFactory() {
  // Interned payloads; the shared ones are members and go with the factory,
  // the nodes with the node store, last.
  unresolved_symbols_.for_each([](const TextRecord& r) { delete r.payload; });
  // The sets keep these pointers until they are destroyed themselves, which neither hashes nor
  // reads the elements. No lookup may follow this point. Nodes outlive their payloads here too, so
  // releasing the node store must not read a payload.
  for (RationalPayload* p : rationals_) delete p;
  for (IntegerPayload* p : integers_) delete p;
  for (auto& [k, p] : foralls_) delete p;
  contains_labels_.for_each([](const TextRecord& r) { delete r.payload; });
  label_references_.for_each([](const TextRecord& r) { delete r.payload; });
  for (auto& [k, p] : action_statuses_) delete p;
}

// The list is passed on at any length: one argument still gives an AND, OR, TIMES or PLUS node
// with a single child, and an empty list gives a node with none. Code that takes such nodes apart
// cannot assume two children.
Node* ExpressionFactory::make_list(Payload* p, const NodeList& args) {
  return nm_.make_node(p, args.data(), args.size());
}

// ---- operators ----

Node* ExpressionFactory::make_and(Node* a, Node* b) { return nm_.make_node(&and_, a, b); }
Node* ExpressionFactory::make_and(const NodeList& args) { return make_list(&and_, args); }
Node* ExpressionFactory::make_or(Node* a, Node* b) { return nm_.make_node(&or_, a, b); }
Node* ExpressionFactory::make_or(const NodeList& args) { return make_list(&or_, args); }
Node* ExpressionFactory::make_times(Node* a, Node* b) { return nm_.make_node(&times_, a, b); }
Node* ExpressionFactory::make_times(const NodeList& args) { return make_list(&times_, args); }
Node* ExpressionFactory::make_plus(Node* a, Node* b) { return nm_.make_node(&plus_, a, b); }
Node* ExpressionFactory::make_plus(const NodeList& args) { return make_list(&plus_, args); }
Node* ExpressionFactory::make_not(Node* e) { return nm_.make_node(&not_, e); }
Node* ExpressionFactory::make_imply(Node* a, Node* b) { return nm_.make_node(&imply_, a, b); }
Node* ExpressionFactory::make_iff(Node* a, Node* b) { return nm_.make_node(&iff_, a, b); }
Node* ExpressionFactory::make_equals(Node* a, Node* b) { return nm_.make_node(&equals_, a, b); }
Node* ExpressionFactory::make_lt(Node* a, Node* b) { return nm_.make_node(&lt_, a, b); }
Node* ExpressionFactory::make_le(Node* a, Node* b) { return nm_.make_node(&le_, a, b); }
// A greater-than keeps its own kind and is not turned into a less-than with swapped operands, so
// code that handles comparisons has to cover all four kinds.
Node* ExpressionFactory::make_gt(Node* a, Node* b) { return nm_.make_node(&gt_, a, b); }
Node* ExpressionFactory::make_ge(Node* a, Node* b) { return nm_.make_node(&ge_, a, b); }
Node* ExpressionFactory::make_div(Node* a, Node* b) { return nm_.make_node(&div_, a, b); }
Node* ExpressionFactory::make_minus(Node* a, Node* b) { return nm_.make_node(&minus_, a, b); }
Node* ExpressionFactory::make_sqrt(Node* a, Node* b) { return nm_.make_node(&sqrt_, a, b); }
Node* ExpressionFactory::make_in(Node* a, Node* b) { return nm_.make_node(&in_, a, b); }
Node* ExpressionFactory::make_subset(Node* a, Node* b) { return nm_.make_node(&subset_, a, b); }
Node* ExpressionFactory::make_union(Node* a, Node* b) { return nm_.make_node(&union_, a, b); }
Node* ExpressionFactory::make_intersection(Node* a, Node* b) {
  return nm_.make_node(&intersection_, a, b);
}
Node* ExpressionFactory::make_difference(Node* a, Node* b) {
  return nm_.make_node(&difference_, a, b);
}
Node* ExpressionFactory::make_set_constant(const NodeList& elements) {
  return make_list(&set_constant_, elements);
}
Node* ExpressionFactory::make_assign(Node* t, Node* v) { return nm_.make_node(&assign_, t, v); }
Node* ExpressionFactory::make_increase(Node* t, Node* v) { return nm_.make_node(&increase_, t, v); }
Node* ExpressionFactory::make_decrease(Node* t, Node* v) { return nm_.make_node(&decrease_, t, v); }
Node* ExpressionFactory::make_open_interval(Node* l, Node* u) {
  return nm_.make_node(&open_interval_, l, u);
}
Node* ExpressionFactory::make_closed_interval(Node* l, Node* u) {
  return nm_.make_node(&closed_interval_, l, u);
}
Node* ExpressionFactory::make_left_open_interval(Node* l, Node* u) {
  return nm_.make_node(&left_open_interval_, l, u);
}
Node* ExpressionFactory::make_right_open_interval(Node* l, Node* u) {
  return nm_.make_node(&right_open_interval_, l, u);
}
Node* ExpressionFactory::make_point_interval(Node* p) {
  // The payload is the one closed intervals use, and only the child count tells a point from them.
  // Code that reads an upper bound from child 1 must therefore rule out a point first.
  return nm_.make_node(&closed_interval_, p);
}
Node* ExpressionFactory::make_temporal_expression(Node* i, Node* e) {
  return nm_.make_node(&temporal_expression_, i, e);
}
Node* ExpressionFactory::make_scoping(Node* s, Node* m) { return nm_.make_node(&dot_, s, m); }
Node* ExpressionFactory::make_start_anchor() { return nm_.make_node(&start_); }
Node* ExpressionFactory::make_end_anchor() { return nm_.make_node(&end_); }
Node* ExpressionFactory::make_duration_anchor() { return nm_.make_node(&duration_); }
Node* ExpressionFactory::make_time_anchor() { return nm_.make_node(&time_); }
Node* ExpressionFactory::make_boolean_constant(bool value) {
  // The value lies in the payload's kind alone; the node has no children and no stored flag.
  return nm_.make_node(value ? &true_ : &false_);
}

Node* ExpressionFactory::make_in_assign(Node* duration, Node* interval) {
  // is_closed_interval also accepts a point, so a duration fixed to a single value passes as well
  // as one between two bounds.
  if (is_duration_anchor(duration) && is_closed_interval(interval)) {
    return nm_.make_node(&in_assign_, duration, interval);
  }
  throw InternalError("") << "Found an :in assign having "
                          << "non-compatible operands: " << quoted_expression(env_, interval);
}

Node* ExpressionFactory::make_unary_minus(Node* e) {
  // The constant is the second factor and nothing is folded: negating the constant 5 gives
  // TIMES(5, -1), not the constant -5.
  Node* minus_one = make_integer_constant(integer(-1));
  return make_times(e, minus_one);
}

// ---- interned leaves ----

Node* ExpressionFactory::make_rational_constant(const rational& value) {
  // The set hashes and compares by value and can be searched with the bare number, so a payload is
  // allocated only for a value not seen before. Rationals and integers have separate tables and
  // kinds: the rational 3 and the integer 3 are different leaves.
  auto it = rationals_.find(value);
  RationalPayload* p;
  if (it != rationals_.end()) {
    p = *it;
  } else {
    p = new RationalPayload(value);
    rationals_.insert(p);
  }
  return nm_.make_node(p);
}

Node* ExpressionFactory::make_integer_constant(const integer& value) {
  auto it = integers_.find(value);
  IntegerPayload* p;
  if (it != integers_.end()) {
    p = *it;
  } else {
    p = new IntegerPayload(value);
    integers_.insert(p);
  }
  return nm_.make_node(p);
}

// Finds the payload of a name or creates it. The kind is not part of the key, so each table must
// be used with one kind only; in a shared table, whichever kind came first would be returned for
// both. That is why symbols, contains labels and label references each have their own.
IdentifierPayload* ExpressionFactory::intern_text(TextTable& table, ExpressionKind kind,
                                                  const std::string& name) {
  const std::uint64_t hash = std::hash<std::string>()(name);
  // The hash only narrows the search; comparing the names settles collisions between different
  // texts.
  if (TextRecord* r =
          table.find(hash, [&](const TextRecord& t) { return t.payload->name == name; }))
    return r->payload;
  // The unique pointer owns the payload until the table has taken the record, so an insertion that
  // throws does not leak it.
  auto fresh = std::make_unique<IdentifierPayload>(kind, name);
  table.insert(TextRecord{hash, fresh.get()});
  return fresh.release();
}

Node* ExpressionFactory::make_unresolved_symbol(const std::string& name, const NodeList& args) {
  return make_list(intern_text(unresolved_symbols_, ExpressionKind::UNRESOLVED_SYMBOL, name), args);
}

Node* ExpressionFactory::remake_unresolved_symbol(const Node* symbol, const NodeList& args) {
  // The payload is reused as it is, so the kind check is what keeps the new node an unresolved
  // symbol. The symbol must come from this same factory, which owns its payload.
  if (kind_of(symbol) != ExpressionKind::UNRESOLVED_SYMBOL)
    throw InvalidParameterError("An unresolved symbol was expected");
  // Every symbol's payload is the one record of its name in the text table.
  return make_list(symbol->payload, args);
}

Node* ExpressionFactory::make_label_reference(const std::string& name) {
  return nm_.make_node(intern_text(label_references_, ExpressionKind::LABEL_REFERENCE, name));
}

Node* ExpressionFactory::make_contains(Node* interval, Node* duration, const std::string& label) {
  IdentifierPayload* p = intern_text(contains_labels_, ExpressionKind::CONTAINS, label);
  // A missing duration is left out rather than stored as a null child, so readers tell the two
  // forms apart by the number of children.
  return duration == nullptr ? nm_.make_node(p, interval) : nm_.make_node(p, interval, duration);
}

template <typename Object, typename PayloadT>
ExpressionFactory::ObjectPayloads<Object, PayloadT>::~ObjectPayloads() {
  // A payload sits either in the live table or in the retired list, never in both, so each is
  // deleted once.
  live.for_each([](const Entry& e) { delete e.payload; });
  for (PayloadT* p : retired) delete p;
}

// Finds or creates the payload of a model-object reference in its table.
template <typename PayloadT, typename Object>
PayloadT* ExpressionFactory::intern_object(ObjectPayloads<Object, PayloadT>& table,
                                           const std::shared_ptr<Object>& object) {
  using Entry = typename ObjectPayloads<Object, PayloadT>::Entry;
  // The address finds a candidate entry and ownership then confirms it. The object must not be
  // null, because a null address marks a free slot in the table.
  const Object* address = object.get();
  Entry* entry = table.live.find(reinterpret_cast<std::uintptr_t>(address),
                                 [address](const Entry& e) { return e.address == address; });
  if (entry != nullptr) {
    const std::weak_ptr<Object>& held = entry->object;
    // If neither pointer orders before the other, they share a control block and the entry belongs
    // to this object. Otherwise the entry's object has died and a new one lies at its address. For
    // example, a fluent is freed and another is allocated in its place: the address matches, the
    // owners differ, and the new fluent gets its own payload below.
    if (!held.owner_before(object) && !object.owner_before(held)) return entry->payload;
  }
  // The table keeps a weak pointer, so interning a reference does not prolong the object's life.
  std::weak_ptr<Object> key(object);
  auto fresh = std::make_unique<PayloadT>(key);
  if (entry != nullptr) {
    // The old payload is stored in the retired list before the entry is overwritten. If the list
    // cannot grow, the entry is still intact and the fresh payload is freed by its unique pointer.
    // The entry's address needs no change, as it is the key under which it was found.
    table.retired.push_back(entry->payload);
    entry->object = std::move(key);
    entry->payload = fresh.get();
  } else {
    table.live.insert(Entry{address, std::move(key), fresh.get()});
  }
  // By now the table points to the payload and is responsible for deleting it, so the unique
  // pointer gives it up.
  return fresh.release();
}

Node* ExpressionFactory::make_fluent_reference(const std::shared_ptr<FluentImpl>& fluent,
                                               const NodeList& args) {
  return make_list(intern_object<FluentPayload>(fluents_, fluent), args);
}

Node* ExpressionFactory::make_constant_reference(const std::shared_ptr<ConstantImpl>& constant,
                                                 const NodeList& args) {
  return make_list(intern_object<ConstantPayload>(constants_, constant), args);
}

Node* ExpressionFactory::make_parameter_reference(const std::shared_ptr<ParameterImpl>& parameter) {
  return nm_.make_node(intern_object<ParameterPayload>(parameters_, parameter));
}

Node* ExpressionFactory::make_instance_reference(const std::shared_ptr<InstanceImpl>& instance) {
  return nm_.make_node(intern_object<InstancePayload>(instances_, instance));
}

Node* ExpressionFactory::make_forall(const ParameterList& parameters, const NodeList& body) {
  // Only the parameter list is interned; the body becomes the node's children. Two foralls over
  // the same parameters with different bodies thus share one payload.
  auto it = foralls_.find(parameters);
  ForallPayload* p;
  if (it != foralls_.end()) {
    p = it->second;
  } else {
    p = new ForallPayload(parameters);
    // The map's key is a copy of the list with its shared pointers, so quantified parameters stay
    // alive as long as the factory, unlike objects reached through the reference tables.
    foralls_.emplace(parameters, p);
  }
  return make_list(p, body);
}

Node* ExpressionFactory::make_action_status_is(const std::shared_ptr<InstanceImpl>& instance,
                                               const std::shared_ptr<ActionImpl>& action,
                                               const std::string& status) {
  ActionStatusIsKey key{instance, action, status};
  auto it = action_statuses_.find(key);
  ActionStatusIsPayload* p;
  if (it != action_statuses_.end()) {
    p = it->second;
  } else {
    // Whether an instance was given is recorded now, because an expired weak pointer could not
    // later be told from one that was never set.
    p = new ActionStatusIsPayload(instance, action, status, instance != nullptr);
    // The key may be moved from here, as the payload was built from the arguments and not from it.
    action_statuses_.emplace(std::move(key), p);
  }
  return nm_.make_node(p);
}

Node* ExpressionFactory::make_action_status_is(const std::shared_ptr<ActionImpl>& action,
                                               const std::string& status) {
  return make_action_status_is(std::shared_ptr<InstanceImpl>(), action, status);
}

// ---- recognise ----

bool ExpressionFactory::is_zero(const Node* n) const {
  // Only constants are examined and nothing is evaluated: a product with a zero factor is not
  // recognised as zero.
  switch (kind_of(n)) {
    case ExpressionKind::INTEGER_CONSTANT:
      return static_cast<const IntegerPayload*>(n->payload)->value.sign() == 0;
    case ExpressionKind::RATIONAL_CONSTANT:
      return static_cast<const RationalPayload*>(n->payload)->value.sign() == 0;
    default: return false;
  }
}

// ---- read ----

namespace {

template <typename PayloadT>
const PayloadT* payload_of(const Node* n, ExpressionKind k, const char* message) {
  // The cast is valid only because the kind was checked. Unresolved symbols, label references and
  // contains nodes all use IdentifierPayload, so the payload's type alone would not tell them
  // apart.
  if (kind_of(n) != k) throw InvalidParameterError(message);
  return static_cast<const PayloadT*>(n->payload);
}

}  // namespace

bool ExpressionFactory::get_boolean_constant(const Node* n) const {
  if (!is_boolean_constant(n)) throw InvalidParameterError("A boolean constant was expected");
  // After the check only two kinds remain, so anything but TRUE_CONSTANT is false.
  return kind_of(n) == ExpressionKind::TRUE_CONSTANT;
}

const integer& ExpressionFactory::get_integer_constant(const Node* n) const {
  // The returned reference points into the interned payload and stays valid until the factory is
  // destroyed. The same holds for the labels, statuses and parameter lists returned by reference
  // below.
  return payload_of<IntegerPayload>(n, ExpressionKind::INTEGER_CONSTANT,
                                    "An integer constant was expected")
      ->value;
}

const rational& ExpressionFactory::get_rational_constant(const Node* n) const {
  // An integer constant is refused too, with no conversion, so callers that accept both kinds of
  // number must ask for the kind first. The check is written out here because the message quotes
  // the offending expression.
  if (!is_rational_constant(n)) {
    throw InvalidParameterError("A rational constant was expected, got ")
        << quoted_expression(env_, n);
  }
  return static_cast<const RationalPayload*>(n->payload)->value;
}

std::string ExpressionFactory::get_name_from_unresolved_symbol(const Node* n) const {
  return payload_of<IdentifierPayload>(n, ExpressionKind::UNRESOLVED_SYMBOL,
                                       "An unresolved symbol was expected")
      ->name;
}

const std::string& ExpressionFactory::get_name_from_label_reference(const Node* n) const {
  return payload_of<IdentifierPayload>(n, ExpressionKind::LABEL_REFERENCE,
                                       "A label reference node was expected")
      ->name;
}

const std::string& ExpressionFactory::get_label_from_contains(const Node* n) const {
  return payload_of<IdentifierPayload>(n, ExpressionKind::CONTAINS, "A contains node was expected")
      ->name;
}

const std::string& ExpressionFactory::get_status_from_action_status_is(const Node* n) const {
  return payload_of<ActionStatusIsPayload>(n, ExpressionKind::ACTION_STATUS_IS,
                                           "An 'action status is' node was expected")
      ->status;
}

const ExpressionFactory::ParameterList& ExpressionFactory::get_parameters_from_forall(
    const Node* n) const {
  return payload_of<ForallPayload>(n, ExpressionKind::FORALL, "A 'forall' node was expected")
      ->parameters;
}

std::shared_ptr<FluentImpl> ExpressionFactory::get_fluent_from_reference(const Node* n) const {
  return referenced_object(payload_of<FluentPayload>(n, ExpressionKind::FLUENT_REFERENCE,
                                                     "A fluent reference was expected")
                               ->fluent,
                           "fluent");
}

std::shared_ptr<ConstantImpl> ExpressionFactory::get_constant_from_reference(const Node* n) const {
  return referenced_object(payload_of<ConstantPayload>(n, ExpressionKind::CONSTANT_REFERENCE,
                                                       "A constant reference was expected")
                               ->constant,
                           "constant");
}

std::shared_ptr<ParameterImpl> ExpressionFactory::get_parameter_from_reference(
    const Node* n) const {
  return referenced_object(payload_of<ParameterPayload>(n, ExpressionKind::PARAMETER_REFERENCE,
                                                        "A parameter reference was expected")
                               ->parameter,
                           "parameter");
}

std::shared_ptr<InstanceImpl> ExpressionFactory::get_instance_from_reference(const Node* n) const {
  return referenced_object(payload_of<InstancePayload>(n, ExpressionKind::INSTANCE_REFERENCE,
                                                       "An instance reference was expected")
                               ->instance,
                           "instance");
}

std::shared_ptr<InstanceImpl> ExpressionFactory::get_instance_from_action_status_is(
    const Node* n) const {
  auto* p = payload_of<ActionStatusIsPayload>(n, ExpressionKind::ACTION_STATUS_IS,
                                              "An 'action status is' node was expected");
  // A node built without an instance answers with an empty pointer. Where one was given, the
  // stored pointer goes through referenced_object like every other reference.
  if (!p->has_instance) return nullptr;
  return referenced_object(p->instance, "instance");
}

std::shared_ptr<ActionImpl> ExpressionFactory::get_action_from_action_status_is(
    const Node* n) const {
  // The action has no presence flag like the instance's, so its pointer is resolved in every case.
  return referenced_object(payload_of<ActionStatusIsPayload>(n, ExpressionKind::ACTION_STATUS_IS,
                                                             "An 'action status is' node was expected")
                               ->action,
                           "action");
}

}  // namespace ruvex::model
