// The planner context. Everything a caller builds lives in exactly one
// environment: expression nodes in its expression factory's node store, model
// objects made by its model factory, and the warnings of its checks in its
// warning list. Members are public: the objects of the environment reach them
// directly. They are made in declaration order and destroyed in reverse, so
// the expression factory (with every node and payload) goes before the
// environment's reference to the model factory, and model objects that
// outlive the environment find their reference to the factory expired.
//
// The environment sits below every other part of the planner: this header
// names the factories, the type checker and the warning list only by
// declaration, and a source that uses one of them includes its header. The
// environment owns each of them on the heap and shows it as a reference.
// Its constructor builds them all, so it is defined above them
// (planner/semantics/environment.cpp); only their owners (the C functions,
// tests and tools) make environments.
//
// An environment made through the C interface is shared: its handle holds one
// reference (`handle_reference`, dropped by the handle's destroy), and so does
// every handle made in it (model objects, problems, plans, iterators). The
// environment is freed with the last of them, so destroying the environment's
// handle first leaves every other handle usable. Environments made directly
// (tests, tools) are owned by their maker and shared by nobody.
#pragma once

#include <iosfwd>
#include <memory>

#include "planner/foundation/configuration.hpp"
#include "planner/foundation/env_object.hpp"

namespace ruvex {

struct Node;

namespace model {
class ExpressionFactory;
class ExpressionTypeChecker;
class ModelFactory;
}  // namespace model

class WarningManager;

class Environment : public std::enable_shared_from_this<Environment> {
 public:
  Environment();
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;
  ~Environment();

  // Creates every model object of the environment; made first, released last.
  std::shared_ptr<model::ModelFactory> model_factory;

 private:
  // Each owner comes just before the reference that shows its object, so
  // that the reference is bound before the next member is made (the type
  // checker, made next, already walks with the expression factory).
  std::unique_ptr<model::ExpressionFactory> expression_factory_owner_;

 public:
  model::ExpressionFactory& expression_factory;

 private:
  std::unique_ptr<model::ExpressionTypeChecker> type_checker_owner_;

 public:
  // Types every expression the C interface builds before handing it out.
  model::ExpressionTypeChecker& type_checker;

 private:
  std::unique_ptr<WarningManager> warning_manager_owner_;

 public:
  WarningManager& warning_manager;
  // The planner options with their current values; made last, released first.
  Configuration configuration;

  // Writes an expression as error messages quote it (the one-line syntax of
  // the expression printer). The printer names the model objects that leaves
  // refer to, so it sits on the model floor; the expression factory and the
  // walkers below it write through this pointer, which the constructor sets.
  void (*write_expression)(std::ostream& out, const Node* n) = nullptr;

  // The reference held by the environment's own C handle; empty when the
  // environment is not shared or its handle was destroyed.
  std::shared_ptr<Environment> handle_reference;

  // A new shared reference, or an empty one when the environment is not
  // shared (or is being torn down).
  std::shared_ptr<Environment> shared() { return weak_from_this().lock(); }
};

// `out << quoted_expression(env, n)` writes `n` through the environment's
// expression writer.
struct quoted_expression {
  quoted_expression(const Environment& e, const Node* n) : env(e), node(n) {}
  const Environment& env;
  const Node* node;  // not owned
};

inline std::ostream& operator<<(std::ostream& out, const quoted_expression& q) {
  q.env.write_expression(out, q.node);
  return out;
}

}  // namespace ruvex
