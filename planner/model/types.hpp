#pragma once
// Value types of the planning model.
//
// Every fluent, constant, parameter and expression has a value type. Types are
// immutable once built and are interned by the model factory, so two types are
// the same type exactly when they are the same object: comparing types is one
// pointer comparison (`is_equal`). Types travel as shared references; model
// objects that merely use a type hold it weakly.
//
// Each type has a reference name, the text written wherever the type is
// written (problem text, forall parameter lists, type-checker messages). It is
// built on first request and kept, so printing a type allocates only once.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "planner/expressions/numbers.hpp"

namespace ruvex {
class Environment;
}

namespace ruvex::model {

class ModelFactory;

class TypeBase {
 public:
  enum TypeCode : std::int32_t {
    BOOLEAN_TYPE = 0,
    INTEGER_TYPE = 1,
    RATIONAL_TYPE = 2,
    STRING_TYPE = 3,
    USER_DEFINED_TYPE = 4,
    SET_TYPE = 5,
    UNRESOLVED_TYPE = 6,
    INTERVAL_TYPE = 7,
    VOID_TYPE = 8,
  };

  explicit TypeBase(TypeCode kind) : kind_(kind) {}
  TypeBase(const TypeBase&) = delete;
  TypeBase& operator=(const TypeBase&) = delete;

  virtual const std::string& reference_name() const = 0;
  virtual bool is_finite_domain() const = 0;
  virtual ~TypeBase() = default;

  TypeCode kind() const { return kind_; }
  // Identity: types are interned, so the same defining data is the same object.
  bool is_equal(const std::shared_ptr<TypeBase>& other) const { return other.get() == this; }

  bool is_boolean() const { return kind_ == BOOLEAN_TYPE; }
  bool is_integer() const { return kind_ == INTEGER_TYPE; }
  bool is_rational() const { return kind_ == RATIONAL_TYPE; }
  bool is_string() const { return kind_ == STRING_TYPE; }
  bool is_user_defined() const { return kind_ == USER_DEFINED_TYPE; }
  bool is_set() const { return kind_ == SET_TYPE; }
  bool is_unresolved() const { return kind_ == UNRESOLVED_TYPE; }
  bool is_interval() const { return kind_ == INTERVAL_TYPE; }
  bool is_void() const { return kind_ == VOID_TYPE; }

 protected:
  TypeCode kind_;
};

// Writes the type's reference name and nothing else.
std::ostream& operator<<(std::ostream& out, std::shared_ptr<TypeBase> type);

class BooleanTypeBase : public TypeBase {
 public:
  BooleanTypeBase() : TypeBase(BOOLEAN_TYPE) {}
  const std::string& reference_name() const override;
  bool is_finite_domain() const override { return true; }

 private:
  mutable std::string reference_name_;
};

class StringTypeBase : public TypeBase {
 public:
  StringTypeBase() : TypeBase(STRING_TYPE) {}
  const std::string& reference_name() const override;
  bool is_finite_domain() const override { return false; }

 private:
  mutable std::string reference_name_;
};

// A numeric type, optionally bounded below, above or both (bounds inclusive).
// A missing bound means unbounded on that side; its stored value is 0.
template <typename Number>
class NumericTypeBase : public TypeBase {
 public:
  bool has_lower_bound() const { return has_lower_; }
  bool has_upper_bound() const { return has_upper_; }
  const Number& lower_bound() const;
  const Number& upper_bound() const;
  const std::string& reference_name() const override;

 protected:
  NumericTypeBase(TypeCode kind, const char* keyword);
  NumericTypeBase(TypeCode kind, const char* keyword, Number lower, Number upper);
  NumericTypeBase(TypeCode kind, const char* keyword, Number bound, bool is_lower);

  Number lower_;
  Number upper_;
  bool has_upper_ = false;
  bool has_lower_ = false;

 private:
  const char* keyword_;
  mutable std::string reference_name_;
};

extern template class NumericTypeBase<integer>;
extern template class NumericTypeBase<rational>;

class IntegerTypeBase : public NumericTypeBase<integer> {
 public:
  IntegerTypeBase();
  IntegerTypeBase(integer lower, integer upper);
  IntegerTypeBase(integer bound, bool is_lower);
  // Finite exactly when bounded on both sides; the bounds are not compared.
  bool is_finite_domain() const override { return has_lower_ && has_upper_; }
};

class RationalTypeBase : public NumericTypeBase<rational> {
 public:
  RationalTypeBase();
  RationalTypeBase(rational lower, rational upper);
  RationalTypeBase(rational bound, bool is_lower);
  // Only a single point is a finite set of rationals.
  bool is_finite_domain() const override;
};

class SetTypeBase : public TypeBase {
 public:
  SetTypeBase(Environment& env, std::shared_ptr<TypeBase> element);
  ~SetTypeBase() override;

  std::shared_ptr<TypeBase> type() const { return element_type_; }
  void set_shared() { shared_ = true; }

  const std::string& reference_name() const override;
  bool is_finite_domain() const override { return element_type_->is_finite_domain(); }

 private:
  std::shared_ptr<TypeBase> element_type_;
  std::weak_ptr<ModelFactory> factory_;
  bool shared_ = false;
  mutable std::string reference_name_;
};

// Registry functors: two set types are equal when they share the element object.
struct SetTypeHash {
  std::uint64_t operator()(const SetTypeBase* t) const;
};
struct SetTypeEquality {
  bool operator()(const SetTypeBase* a, const SetTypeBase* b) const;
};

}  // namespace ruvex::model
