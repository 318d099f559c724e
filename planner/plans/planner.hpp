// The base of every planner.
//
// A planner works in an environment on one problem. Its constructor applies
// the planner's chain of transformations: each transformer is built over the
// current problem, its new problem becomes the current one, and the
// transformer is kept, in order of application. `solve` searches on the final
// problem and maps the plan it finds back through the transformers from the
// last to the first, so that the caller receives a plan over the problem it
// gave, and which the plan keeps alive. A null plan means that no plan was
// found; it is not an error.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "planner/capi/env_object.hpp"

namespace ruvex {

class Plan;

namespace model {
class BasicTransformer;
class ProblemInstanceImpl;
}  // namespace model

class Planner : public EnvObject {
 public:
  Planner(Environment& env, std::shared_ptr<model::ProblemInstanceImpl> problem);
  Planner(const Planner&) = delete;
  Planner& operator=(const Planner&) = delete;
  virtual ~Planner();

  virtual std::string name() const = 0;
  virtual std::shared_ptr<Plan> solve() = 0;

  const std::shared_ptr<model::ProblemInstanceImpl>& get_problem() const { return problem; }
  const std::vector<std::shared_ptr<model::BasicTransformer>>& get_transformers() const {
    return transformers;
  }

 protected:
  // Applies one transformation of the chain: computes the transformer's new
  // problem, keeps the transformer and makes the new problem the current one.
  void apply(std::shared_ptr<model::BasicTransformer> transformer);
  // A plan of the final problem mapped back onto the problem given; a null
  // plan stays null.
  std::shared_ptr<Plan> map_back(std::shared_ptr<Plan> plan) const;

  std::shared_ptr<model::ProblemInstanceImpl> problem;
  std::vector<std::shared_ptr<model::BasicTransformer>> transformers;

 private:
  // The problem as given, which every plan handed out keeps alive.
  std::shared_ptr<model::ProblemInstanceImpl> given_;
};

}  // namespace ruvex
