/*
 * Gives types their printed names and numeric types their optional bounds, and ties a set type's
 * lifetime to the model factory. Each printed name is built on first request and kept in the type,
 * with an empty string marking one not built yet. Set types build theirs from the element's name,
 * so nested names are resolved from the inside out. Set types are hashed and compared by the
 * identity of their element type.
 */
#include "planner/model/types.hpp"

#include <ostream>
#include <sstream>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/model/model_factory.hpp"

namespace ruvex::model {

// The pointer must not be null, as it is dereferenced without a check.
std::ostream& operator<<(std::ostream& out, std::shared_ptr<TypeBase> type) {
  return out << type->reference_name();
}

const std::string& BooleanTypeBase::reference_name() const {
  if (reference_name_.empty()) reference_name_ = "boolean";
  return reference_name_;
}

const std::string& StringTypeBase::reference_name() const {
  if (reference_name_.empty()) reference_name_ = "string";
  return reference_name_;
}

// Unbounded form: the zeros are only fillers, since both bound flags keep their defaults and the
// accessors go by the flags.
template <typename Number>
NumericTypeBase<Number>::NumericTypeBase(TypeCode kind, const char* keyword)
    : TypeBase(kind), lower_(0), upper_(0), keyword_(keyword) {}

template <typename Number>
NumericTypeBase<Number>::NumericTypeBase(TypeCode kind, const char* keyword, Number lower,
                                         Number upper)
    : TypeBase(kind),
      lower_(std::move(lower)),
      upper_(std::move(upper)),
      has_upper_(true),
      has_lower_(true),
      keyword_(keyword) {}

// One-sided form: `is_lower` decides which side `bound` belongs to, and exactly one flag is set.
// The other side stays at a filler zero that must not be read as a bound.
template <typename Number>
NumericTypeBase<Number>::NumericTypeBase(TypeCode kind, const char* keyword, Number bound,
                                         bool is_lower)
    : TypeBase(kind),
      lower_(0),
      upper_(0),
      has_upper_(!is_lower),
      has_lower_(is_lower),
      keyword_(keyword) {
  if (is_lower)
    lower_ = std::move(bound);
  else
    upper_ = std::move(bound);
}

// Throws rather than returning the filler, so callers need to know that the bound exists before
// they ask.
template <typename Number>
const Number& NumericTypeBase<Number>::lower_bound() const {
  if (!has_lower_) throw InvalidParameterError("No lower bound exists.");
  return lower_;
}

template <typename Number>
const Number& NumericTypeBase<Number>::upper_bound() const {
  if (!has_upper_) throw InvalidParameterError("No upper bound exists.");
  return upper_;
}

template <typename Number>
const std::string& NumericTypeBase<Number>::reference_name() const {
  if (reference_name_.empty()) {
    // Bounds are written in plain decimal whatever the caller's stream flags.
    std::ostringstream text;
    text << keyword_;
    // The bracket appears if at least one side is bounded, and the open side is spelled out. An
    // integer type with only a lower bound of 0 reads "integer [0, infinity]", one without bounds
    // just "integer".
    if (has_lower_ || has_upper_) {
      text << " [";
      if (has_lower_)
        text << lower_;
      else
        text << "-infinity";
      text << ", ";
      if (has_upper_)
        text << upper_;
      else
        text << "infinity";
      text << "]";
    }
    reference_name_ = text.str();
  }
  return reference_name_;
}

// The member templates are defined in this source file, so these two instantiations are what other
// translation units link against. A further number type would need its own line here.
template class NumericTypeBase<integer>;
template class NumericTypeBase<rational>;

IntegerTypeBase::IntegerTypeBase() : NumericTypeBase(INTEGER_TYPE, "integer") {}
IntegerTypeBase::IntegerTypeBase(integer lower, integer upper)
    : NumericTypeBase(INTEGER_TYPE, "integer", std::move(lower), std::move(upper)) {}
IntegerTypeBase::IntegerTypeBase(integer bound, bool is_lower)
    : NumericTypeBase(INTEGER_TYPE, "integer", std::move(bound), is_lower) {}

RationalTypeBase::RationalTypeBase() : NumericTypeBase(RATIONAL_TYPE, "float") {}
RationalTypeBase::RationalTypeBase(rational lower, rational upper)
    : NumericTypeBase(RATIONAL_TYPE, "float", std::move(lower), std::move(upper)) {}
RationalTypeBase::RationalTypeBase(rational bound, bool is_lower)
    : NumericTypeBase(RATIONAL_TYPE, "float", std::move(bound), is_lower) {}

// Between two different rationals lie infinitely many others, so only a range such as [3, 3] is
// finite, while [0, 1] is not.
bool RationalTypeBase::is_finite_domain() const {
  return has_lower_ && has_upper_ && lower_ == upper_;
}

SetTypeBase::SetTypeBase(Environment& env, std::shared_ptr<TypeBase> element)
    : TypeBase(SET_TYPE),
      element_type_(std::move(element)),
      factory_(env.model_factory->get_shared_ptr()) {}

// The factory is held weakly, so a set type may outlive it; the lock then fails and there is
// nothing to deregister from. The call is made in the destructor body, while the element type that
// SetTypeHash reads is still alive.
SetTypeBase::~SetTypeBase() {
  if (shared_) {
    if (auto factory = factory_.lock()) factory->remove_set_type(this);
  }
}

const std::string& SetTypeBase::reference_name() const {
  if (reference_name_.empty()) reference_name_ = "set(" + element_type_->reference_name() + ")";
  return reference_name_;
}

// The element's address serves as the hash, which agrees with SetTypeEquality. It differs between
// runs, so no output should depend on the resulting order.
std::uint64_t SetTypeHash::operator()(const SetTypeBase* t) const {
  return reinterpret_cast<std::uintptr_t>(t->type().get());
}

bool SetTypeEquality::operator()(const SetTypeBase* a, const SetTypeBase* b) const {
  return a->type().get() == b->type().get();
}

}  // namespace ruvex::model
