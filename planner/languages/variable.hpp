// A state variable of the LTL encoding: a name and a planning type. The LTL
// expression factory that creates a variable owns it; reference nodes point
// to the variable, so changing its type changes what every reference sees.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>

namespace ruvex::model {
class TypeBase;
}

namespace ruvex::ltl {

class Variable {
 public:
  Variable(std::string name, std::shared_ptr<model::TypeBase> type)
      : name_(std::move(name)), type_(std::move(type)) {}
  Variable(const Variable& other) = default;
  Variable& operator=(const Variable&) = delete;

  const std::string& name() const { return name_; }
  const std::shared_ptr<model::TypeBase>& type() const { return type_; }
  std::shared_ptr<model::TypeBase>& type() { return type_; }
  void change_type(std::shared_ptr<model::TypeBase> type) { type_ = std::move(type); }

 private:
  std::string name_;
  std::shared_ptr<model::TypeBase> type_;
};

// Writes the variable's name.
std::ostream& operator<<(std::ostream& out, const Variable& v);

}  // namespace ruvex::ltl
