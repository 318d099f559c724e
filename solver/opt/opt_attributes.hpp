// The attributes of an objective or a soft formula, as the SMT-LIB v2 reader
// collects them: a weight term (null when absent), an id (empty when absent)
// and a signed flag (false when absent). A plain record: nothing is checked.
#pragma once

#include <string>

namespace zelk {

class Term_;

namespace opt {

class OptAttributes {
 public:
  OptAttributes() = default;

  void reset() { *this = OptAttributes(); }
  void set_weight(const Term_* w) { weight_ = w; }
  void set_id(const std::string& id) { id_ = id; }
  void set_signed(bool s) { signed_ = s; }

  const Term_* get_weight() const { return weight_; }
  std::string get_id() const { return id_; }
  bool get_signed() const { return signed_; }

 private:
  const Term_* weight_ = nullptr;
  std::string id_;
  bool signed_ = false;
};

}  // namespace opt
}  // namespace zelk
