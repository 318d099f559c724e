#pragma once
// Writing a problem and its parts as ANML text.
//
// One stream operator per kind of model object; the problem's operator calls
// the others. The text has no indentation; declarations and value lines end
// with ";". Tables are written in name order and expressions in creation
// order; the entries of a value table and the base types of a user type, held
// in hashed or identity-ordered containers, are written in argument and name
// order, so the same problem gives the same text on every run.
//
// The problem's operator writes only text the ANML reader reads back as the
// same problem: a problem holding a name that reader would not read back (a
// keyword, see written_names.hpp), or whose text nests deeper than it reads,
// is refused with an InvalidParameterError naming the cause, and nothing is
// written.

#include <iosfwd>
#include <memory>

#include "planner/model/metric.hpp"

namespace ruvex::model {

class ProblemInstanceImpl;
class TypeScope;
class ExpressionScope;
class UserTypeImpl;
class ActionImpl;
class FluentImpl;
class ConstantImpl;
class TypeBase;

std::ostream& operator<<(std::ostream& out, const std::shared_ptr<ProblemInstanceImpl>& problem);
std::ostream& operator<<(std::ostream& out, const std::shared_ptr<TypeScope>& scope);
std::ostream& operator<<(std::ostream& out, const std::shared_ptr<ExpressionScope>& scope);
std::ostream& operator<<(std::ostream& out, const std::shared_ptr<UserTypeImpl>& user_type);
std::ostream& operator<<(std::ostream& out, const std::shared_ptr<ActionImpl>& action);
// The name and, when there are parameters, the parameter list.
std::ostream& operator<<(std::ostream& out, const std::shared_ptr<FluentImpl>& fluent);
std::ostream& operator<<(std::ostream& out, const std::shared_ptr<ConstantImpl>& constant);
std::ostream& operator<<(std::ostream& out, const MetricKind& kind);

}  // namespace ruvex::model
