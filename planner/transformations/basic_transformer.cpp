/*
 * Keeps the input problem, has the subclass build the new one on the first request and returns
 * that stored result on later ones; a separate helper writes debug lines to the log.
 */
#include "planner/transformations/basic_transformer.hpp"

#include "planner/foundation/log.hpp"
#include "planner/model/problem_instance.hpp"

namespace ruvex::model {

BasicTransformer::BasicTransformer(std::shared_ptr<ProblemInstanceImpl> input)
    : problem(std::move(input)) {}

BasicTransformer::~BasicTransformer() = default;

std::shared_ptr<ProblemInstanceImpl> BasicTransformer::get_new_problem() {
  if (!new_problem) do_computation();
  return new_problem;
}

void log_debug(const std::string& message) {
  if (static_cast<int>(LogLevel::DEBUG) > Log::reporting_level_) return;
  Log line(LogLevel::DEBUG);
  line.stream() << message;
}

}  // namespace ruvex::model
