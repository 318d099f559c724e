#include "planner/expressions/expression_payload.hpp"

#include "planner/foundation/errors.hpp"

namespace ruvex::model {

// Out of line so that each payload class has one home for its virtual table.
ExpressionPayload::~ExpressionPayload() = default;
IntervalPayload::~IntervalPayload() = default;
TemporalAnchorPayload::~TemporalAnchorPayload() = default;
IdentifierPayload::~IdentifierPayload() = default;
RationalPayload::~RationalPayload() = default;
IntegerPayload::~IntegerPayload() = default;
FluentPayload::~FluentPayload() = default;
ConstantPayload::~ConstantPayload() = default;
ParameterPayload::~ParameterPayload() = default;
InstancePayload::~InstancePayload() = default;
ForallPayload::~ForallPayload() = default;
ActionStatusIsPayload::~ActionStatusIsPayload() = default;

void throw_referenced_object_gone(const char* what) {
  const bool vowel = what[0] == 'a' || what[0] == 'i';  // "an action", "an instance"
  throw InvalidParameterError("The expression refers to ")
      << (vowel ? "an " : "a ") << what
      << " that no longer exists (every handle and problem that held it was destroyed)";
}

}  // namespace ruvex::model
