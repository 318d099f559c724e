// The expression factory: the single place where planning expressions are
// made, recognised and taken apart.
//
// Each environment owns one. It owns the node store (and through it every
// node), every payload and the interning tables. Operator kinds carry one
// payload object per kind held by the factory, so building an operator node
// needs no table lookup. Leaves carry interned payloads, one per distinct key:
// numbers and texts are found by hashing, references to model objects, forall
// parameter lists and action statuses by an ordered search over object
// identity. Building never simplifies, reorders, flattens, folds or type-checks:
// the factory returns exactly the node asked for.
//
// make_* build, is_* recognise by kind (never fail, never allocate) and get_*
// read leaf data back after checking the kind (InvalidParameterError
// otherwise). Children are read from the node itself.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "planner/foundation/env_object.hpp"
#include "planner/expressions/expression_payload.hpp"
#include "planner/expressions/flat_table.hpp"
#include "planner/expressions/node.hpp"
#include "planner/expressions/numbers.hpp"

namespace ruvex::model {

// Order of action-status keys: by the instance's owner (an absent instance
// first), then by the action's owner, then by status text in descending order.
struct ActionStatusIsKey {
  std::weak_ptr<InstanceImpl> instance;
  std::weak_ptr<ActionImpl> action;
  std::string status;
};
struct ActionStatusIsLess {
  bool operator()(const ActionStatusIsKey& a, const ActionStatusIsKey& b) const;
};

class ExpressionFactory : public EnvObject {
 public:
  using NodeList = std::vector<Node*>;
  using ParameterList = std::vector<std::shared_ptr<ParameterImpl>>;

  explicit ExpressionFactory(Environment& env);
  ExpressionFactory(const ExpressionFactory&) = delete;
  ExpressionFactory& operator=(const ExpressionFactory&) = delete;
  virtual ~ExpressionFactory();

  NodeManager& node_manager() { return nm_; }
  const NodeManager& node_manager() const { return nm_; }

  // ---- build: operators (one shared payload per kind) ----
  Node* make_and(Node* a, Node* b);
  Node* make_and(const NodeList& args);
  Node* make_or(Node* a, Node* b);
  Node* make_or(const NodeList& args);
  Node* make_times(Node* a, Node* b);
  Node* make_times(const NodeList& args);
  Node* make_plus(Node* a, Node* b);
  Node* make_plus(const NodeList& args);
  Node* make_not(Node* e);
  Node* make_imply(Node* a, Node* b);
  Node* make_iff(Node* a, Node* b);
  Node* make_equals(Node* a, Node* b);
  Node* make_lt(Node* a, Node* b);
  Node* make_le(Node* a, Node* b);
  Node* make_gt(Node* a, Node* b);
  Node* make_ge(Node* a, Node* b);
  Node* make_div(Node* a, Node* b);
  Node* make_minus(Node* a, Node* b);
  // Radicand, then precision (an integer constant: decimal places).
  Node* make_sqrt(Node* a, Node* b);
  Node* make_in(Node* a, Node* b);
  Node* make_subset(Node* a, Node* b);
  Node* make_union(Node* a, Node* b);
  Node* make_intersection(Node* a, Node* b);
  Node* make_difference(Node* a, Node* b);
  Node* make_set_constant(const NodeList& elements);
  Node* make_assign(Node* target, Node* value);
  Node* make_increase(Node* target, Node* value);
  Node* make_decrease(Node* target, Node* value);
  Node* make_open_interval(Node* lower, Node* upper);
  Node* make_closed_interval(Node* lower, Node* upper);
  Node* make_left_open_interval(Node* lower, Node* upper);
  Node* make_right_open_interval(Node* lower, Node* upper);
  // A one-child interval with the closed payload.
  Node* make_point_interval(Node* point);
  Node* make_temporal_expression(Node* interval, Node* expression);
  // Member access: the member taken within the scope.
  Node* make_scoping(Node* scope, Node* member);
  Node* make_start_anchor();
  Node* make_end_anchor();
  Node* make_duration_anchor();
  Node* make_time_anchor();
  Node* make_boolean_constant(bool value);
  // The duration anchor constrained to a closed interval; other operands
  // raise InternalError.
  Node* make_in_assign(Node* duration, Node* interval);
  // times(e, -1): a TIMES node, not a kind of its own.
  Node* make_unary_minus(Node* e);

  // ---- build: interned leaves ----
  Node* make_rational_constant(const rational& value);
  Node* make_integer_constant(const integer& value);
  Node* make_unresolved_symbol(const std::string& name, const NodeList& args = {});
  // The unresolved symbol of `symbol`'s name over `args`: the node
  // make_unresolved_symbol(name, args) gives, taken from `symbol`'s own
  // payload without hashing the name again (walks over unresolved problems
  // look the bare name up at every symbol).
  Node* remake_unresolved_symbol(const Node* symbol, const NodeList& args = {});
  Node* make_label_reference(const std::string& name);
  // `duration` may be null; an empty label means no label.
  Node* make_contains(Node* interval, Node* duration = nullptr, const std::string& label = "");
  Node* make_fluent_reference(const std::shared_ptr<FluentImpl>& fluent, const NodeList& args = {});
  Node* make_constant_reference(const std::shared_ptr<ConstantImpl>& constant,
                                const NodeList& args = {});
  Node* make_parameter_reference(const std::shared_ptr<ParameterImpl>& parameter);
  Node* make_instance_reference(const std::shared_ptr<InstanceImpl>& instance);
  Node* make_forall(const ParameterList& parameters, const NodeList& body);
  Node* make_action_status_is(const std::shared_ptr<InstanceImpl>& instance,
                              const std::shared_ptr<ActionImpl>& action, const std::string& status);
  Node* make_action_status_is(const std::shared_ptr<ActionImpl>& action, const std::string& status);

  // ---- recognise ----
  static bool is_kind(const Node* n, ExpressionKind k) { return kind_of(n) == k; }
  bool is_and(const Node* n) const { return is_kind(n, ExpressionKind::AND); }
  bool is_or(const Node* n) const { return is_kind(n, ExpressionKind::OR); }
  bool is_not(const Node* n) const { return is_kind(n, ExpressionKind::NOT); }
  bool is_imply(const Node* n) const { return is_kind(n, ExpressionKind::IMPLY); }
  bool is_iff(const Node* n) const { return is_kind(n, ExpressionKind::IFF); }
  bool is_equals(const Node* n) const { return is_kind(n, ExpressionKind::EQUALS); }
  bool is_lt(const Node* n) const { return is_kind(n, ExpressionKind::LT); }
  bool is_le(const Node* n) const { return is_kind(n, ExpressionKind::LE); }
  bool is_gt(const Node* n) const { return is_kind(n, ExpressionKind::GT); }
  bool is_ge(const Node* n) const { return is_kind(n, ExpressionKind::GE); }
  bool is_times(const Node* n) const { return is_kind(n, ExpressionKind::TIMES); }
  bool is_plus(const Node* n) const { return is_kind(n, ExpressionKind::PLUS); }
  bool is_div(const Node* n) const { return is_kind(n, ExpressionKind::DIV); }
  bool is_minus(const Node* n) const { return is_kind(n, ExpressionKind::MINUS); }
  bool is_sqrt(const Node* n) const { return is_kind(n, ExpressionKind::SQRT); }
  bool is_in(const Node* n) const { return is_kind(n, ExpressionKind::IN); }
  bool is_subset(const Node* n) const { return is_kind(n, ExpressionKind::SUBSET); }
  bool is_union(const Node* n) const { return is_kind(n, ExpressionKind::UNION); }
  bool is_intersection(const Node* n) const { return is_kind(n, ExpressionKind::INTERSECTION); }
  bool is_difference(const Node* n) const { return is_kind(n, ExpressionKind::DIFFERENCE); }
  bool is_assign(const Node* n) const { return is_kind(n, ExpressionKind::ASSIGN); }
  bool is_increase(const Node* n) const { return is_kind(n, ExpressionKind::INCREASE); }
  bool is_decrease(const Node* n) const { return is_kind(n, ExpressionKind::DECREASE); }
  bool is_in_assign(const Node* n) const { return is_kind(n, ExpressionKind::IN_ASSIGN); }
  bool is_temporal_expression(const Node* n) const {
    return is_kind(n, ExpressionKind::TEMPORAL_EXPRESSION);
  }
  bool is_start_anchor(const Node* n) const { return is_kind(n, ExpressionKind::START_ANCHOR); }
  bool is_end_anchor(const Node* n) const { return is_kind(n, ExpressionKind::END_ANCHOR); }
  bool is_duration_anchor(const Node* n) const {
    return is_kind(n, ExpressionKind::DURATION_ANCHOR);
  }
  bool is_time_anchor(const Node* n) const { return is_kind(n, ExpressionKind::TIME_ANCHOR); }
  bool is_rational_constant(const Node* n) const {
    return is_kind(n, ExpressionKind::RATIONAL_CONSTANT);
  }
  bool is_integer_constant(const Node* n) const {
    return is_kind(n, ExpressionKind::INTEGER_CONSTANT);
  }
  bool is_set_constant(const Node* n) const { return is_kind(n, ExpressionKind::SET_CONSTANT); }
  bool is_forall(const Node* n) const { return is_kind(n, ExpressionKind::FORALL); }
  bool is_unresolved_symbol(const Node* n) const {
    return is_kind(n, ExpressionKind::UNRESOLVED_SYMBOL);
  }
  bool is_fluent_reference(const Node* n) const {
    return is_kind(n, ExpressionKind::FLUENT_REFERENCE);
  }
  bool is_constant_reference(const Node* n) const {
    return is_kind(n, ExpressionKind::CONSTANT_REFERENCE);
  }
  bool is_parameter_reference(const Node* n) const {
    return is_kind(n, ExpressionKind::PARAMETER_REFERENCE);
  }
  bool is_instance_reference(const Node* n) const {
    return is_kind(n, ExpressionKind::INSTANCE_REFERENCE);
  }
  bool is_label_reference(const Node* n) const {
    return is_kind(n, ExpressionKind::LABEL_REFERENCE);
  }
  bool is_contains(const Node* n) const { return is_kind(n, ExpressionKind::CONTAINS); }
  bool is_action_status_is(const Node* n) const {
    return is_kind(n, ExpressionKind::ACTION_STATUS_IS);
  }
  bool is_scoping(const Node* n) const { return is_kind(n, ExpressionKind::DOT); }
  bool is_boolean_constant(const Node* n) const {
    ExpressionKind k = kind_of(n);
    return k == ExpressionKind::TRUE_CONSTANT || k == ExpressionKind::FALSE_CONSTANT;
  }
  bool is_constant(const Node* n) const {
    ExpressionKind k = kind_of(n);
    return k == ExpressionKind::TRUE_CONSTANT || k == ExpressionKind::FALSE_CONSTANT ||
           k == ExpressionKind::RATIONAL_CONSTANT || k == ExpressionKind::INTEGER_CONSTANT ||
           k == ExpressionKind::SET_CONSTANT;
  }
  bool is_open_interval(const Node* n) const { return is_interval_with(n, false, false); }
  // Points included.
  bool is_closed_interval(const Node* n) const { return is_interval_with(n, true, true); }
  bool is_left_open_interval(const Node* n) const { return is_interval_with(n, false, true); }
  bool is_right_open_interval(const Node* n) const { return is_interval_with(n, true, false); }
  bool is_point_interval(const Node* n) const {
    return is_interval_with(n, true, true) && n->num_children == 1;
  }
  // An integer or rational constant equal to 0.
  bool is_zero(const Node* n) const;

  // ---- read leaf data ----
  bool get_boolean_constant(const Node* n) const;
  const integer& get_integer_constant(const Node* n) const;
  const rational& get_rational_constant(const Node* n) const;
  std::string get_name_from_unresolved_symbol(const Node* n) const;
  const std::string& get_name_from_label_reference(const Node* n) const;
  const std::string& get_label_from_contains(const Node* n) const;
  const std::string& get_status_from_action_status_is(const Node* n) const;
  const ParameterList& get_parameters_from_forall(const Node* n) const;
  std::shared_ptr<FluentImpl> get_fluent_from_reference(const Node* n) const;
  std::shared_ptr<ConstantImpl> get_constant_from_reference(const Node* n) const;
  std::shared_ptr<ParameterImpl> get_parameter_from_reference(const Node* n) const;
  std::shared_ptr<InstanceImpl> get_instance_from_reference(const Node* n) const;
  // Empty when the node was built without an instance.
  std::shared_ptr<InstanceImpl> get_instance_from_action_status_is(const Node* n) const;
  std::shared_ptr<ActionImpl> get_action_from_action_status_is(const Node* n) const;

 private:
  static bool is_interval_with(const Node* n, bool lower, bool upper) {
    if (kind_of(n) != ExpressionKind::INTERVAL) return false;
    auto* p = static_cast<const IntervalPayload*>(n->payload);
    return p->lower_included == lower && p->upper_included == upper;
  }
  Node* make_list(Payload* p, const NodeList& args);

  // Hash and equality of number payloads by value, looked up by a number.
  struct RationalKeyHash {
    using is_transparent = void;
    std::size_t operator()(const RationalPayload* p) const { return p->value.hash(); }
    std::size_t operator()(const rational& v) const { return v.hash(); }
  };
  struct RationalKeyEq {
    using is_transparent = void;
    static const rational& v(const RationalPayload* p) { return p->value; }
    static const rational& v(const rational& r) { return r; }
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      return v(a) == v(b);
    }
  };
  struct IntegerKeyHash {
    using is_transparent = void;
    std::size_t operator()(const IntegerPayload* p) const { return p->value.hash(); }
    std::size_t operator()(const integer& v) const { return v.hash(); }
  };
  struct IntegerKeyEq {
    using is_transparent = void;
    static const integer& v(const IntegerPayload* p) { return p->value; }
    static const integer& v(const integer& i) { return i; }
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      return v(a) == v(b);
    }
  };
  struct ParameterListLess {
    bool operator()(const ParameterList& a, const ParameterList& b) const;
  };
  // Names to their payloads, by the name's hash.
  struct TextRecord {
    std::uint64_t hash = 0;
    IdentifierPayload* payload = nullptr;
  };
  struct TextKeys {
    static std::uint64_t key(const TextRecord& r) { return r.hash; }
    static bool empty(const TextRecord& r) { return r.payload == nullptr; }
  };
  using TextTable = FlatTable<TextRecord, TextKeys>;
  IdentifierPayload* intern_text(TextTable& table, ExpressionKind kind, const std::string& name);

  NodeManager nm_;

  // Interning tables; the factory owns the payloads they point to.
  TextTable unresolved_symbols_;
  std::unordered_set<RationalPayload*, RationalKeyHash, RationalKeyEq> rationals_;
  std::unordered_set<IntegerPayload*, IntegerKeyHash, IntegerKeyEq> integers_;
  // The payload of each model object, found by the object's address in a
  // flat table (one probe into one array, where a node-based hash map took an
  // allocation per object and a read of the bucket and of the node per
  // reference). An entry whose object died may meet a new object at the same
  // address: the old payload, which nodes still use, moves to `retired` and
  // the new object gets its own.
  template <typename Object, typename PayloadT>
  struct ObjectPayloads {
    struct Entry {
      const Object* address = nullptr;
      std::weak_ptr<Object> object;
      PayloadT* payload = nullptr;
    };
    struct EntryKeys {
      static std::uint64_t key(const Entry& e) {
        return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(e.address));
      }
      static bool empty(const Entry& e) { return e.address == nullptr; }
    };
    FlatTable<Entry, EntryKeys> live;
    std::vector<PayloadT*> retired;
    ~ObjectPayloads();
  };
  template <typename PayloadT, typename Object>
  static PayloadT* intern_object(ObjectPayloads<Object, PayloadT>& table,
                                 const std::shared_ptr<Object>& object);
  ObjectPayloads<FluentImpl, FluentPayload> fluents_;
  ObjectPayloads<ConstantImpl, ConstantPayload> constants_;
  ObjectPayloads<ParameterImpl, ParameterPayload> parameters_;
  ObjectPayloads<InstanceImpl, InstancePayload> instances_;
  std::map<ParameterList, ForallPayload*, ParameterListLess> foralls_;
  TextTable contains_labels_;
  TextTable label_references_;
  std::map<ActionStatusIsKey, ActionStatusIsPayload*, ActionStatusIsLess> action_statuses_;

  // Shared payloads, one per operator kind.
  TemporalAnchorPayload start_{ExpressionKind::START_ANCHOR};
  TemporalAnchorPayload end_{ExpressionKind::END_ANCHOR};
  TemporalAnchorPayload duration_{ExpressionKind::DURATION_ANCHOR};
  TemporalAnchorPayload time_{ExpressionKind::TIME_ANCHOR};
  ExpressionPayload and_{ExpressionKind::AND};
  ExpressionPayload or_{ExpressionKind::OR};
  ExpressionPayload not_{ExpressionKind::NOT};
  ExpressionPayload imply_{ExpressionKind::IMPLY};
  ExpressionPayload iff_{ExpressionKind::IFF};
  ExpressionPayload equals_{ExpressionKind::EQUALS};
  ExpressionPayload lt_{ExpressionKind::LT};
  ExpressionPayload le_{ExpressionKind::LE};
  ExpressionPayload gt_{ExpressionKind::GT};
  ExpressionPayload ge_{ExpressionKind::GE};
  ExpressionPayload times_{ExpressionKind::TIMES};
  ExpressionPayload plus_{ExpressionKind::PLUS};
  ExpressionPayload div_{ExpressionKind::DIV};
  ExpressionPayload minus_{ExpressionKind::MINUS};
  ExpressionPayload sqrt_{ExpressionKind::SQRT};
  ExpressionPayload in_{ExpressionKind::IN};
  ExpressionPayload subset_{ExpressionKind::SUBSET};
  ExpressionPayload union_{ExpressionKind::UNION};
  ExpressionPayload intersection_{ExpressionKind::INTERSECTION};
  ExpressionPayload difference_{ExpressionKind::DIFFERENCE};
  ExpressionPayload assign_{ExpressionKind::ASSIGN};
  ExpressionPayload increase_{ExpressionKind::INCREASE};
  ExpressionPayload decrease_{ExpressionKind::DECREASE};
  ExpressionPayload in_assign_{ExpressionKind::IN_ASSIGN};
  IntervalPayload open_interval_{false, false};
  IntervalPayload closed_interval_{true, true};
  IntervalPayload left_open_interval_{false, true};
  IntervalPayload right_open_interval_{true, false};
  ExpressionPayload temporal_expression_{ExpressionKind::TEMPORAL_EXPRESSION};
  ExpressionPayload dot_{ExpressionKind::DOT};
  ExpressionPayload true_{ExpressionKind::TRUE_CONSTANT};
  ExpressionPayload false_{ExpressionKind::FALSE_CONSTANT};
  ExpressionPayload set_constant_{ExpressionKind::SET_CONSTANT};
};

}  // namespace ruvex::model
