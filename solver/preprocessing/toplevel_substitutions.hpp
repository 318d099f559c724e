#pragma once
// The substitution checks of top-level propagation.
//
// One small check per kind of fact: each looks at a top-level conjunct whose
// top symbol has the tag it is registered for and answers whether the fact
// defines a user constant that is not protected, and by what. The
// propagator tries the checks of a tag in registration order and takes the
// first answer.

#include <string>
#include <vector>

#include "solver/preprocessing/toplevel_propagator.hpp"

namespace zelk {
namespace tpsubst {

using Check = ToplevelPropagator::subst_check_fun;

class BoolConstSubst : public Check {
 public:
  using Check::operator();
  bool operator()(ToplevelPropagator* tp, TermManager* tm, const Term_* fact, const Term_** var,
                  const Term_** value) override;
  std::string get_signature() override { return "BoolConstSubst"; }
};

class NegBoolConstSubst : public Check {
 public:
  using Check::operator();
  bool operator()(ToplevelPropagator* tp, TermManager* tm, const Term_* fact, const Term_** var,
                  const Term_** value) override;
  std::string get_signature() override { return "NegBoolConstSubst"; }
};

class IffSubst : public Check {
 public:
  using Check::operator();
  bool operator()(ToplevelPropagator* tp, TermManager* tm, const Term_* fact, const Term_** var,
                  const Term_** value) override;
  std::string get_signature() override { return "IffSubst"; }
};

class NotIffSubst : public Check {
 public:
  using Check::operator();
  bool operator()(ToplevelPropagator* tp, TermManager* tm, const Term_* fact, const Term_** var,
                  const Term_** value) override;
  std::string get_signature() override { return "NotIffSubst"; }
};

class EqSubst : public Check {
 public:
  explicit EqSubst(bool values_only) : values_only_(values_only) {}
  using Check::operator();
  bool operator()(ToplevelPropagator* tp, TermManager* tm, const Term_* fact, const Term_** var,
                  const Term_** value, bool* keep) override;
  std::string get_signature() override { return "EqSubst"; }
  // A numeral, or an array term built from stores, constant arrays and
  // numerals only.
  bool is_value(TermManager* tm, const Term_* t);

 private:
  bool values_only_;
  std::vector<bool> marks_;
};

class RatPolyEqSubst : public Check {
 public:
  using Check::operator();
  bool operator()(ToplevelPropagator* tp, TermManager* tm, const Term_* fact, const Term_** var,
                  const Term_** value) override;
  bool is_expensive() const override { return true; }
  std::string get_signature() override { return "RatPolyEqSubst"; }

 private:
  std::vector<const Term_*> worklist_;
};

class BVZextEqSubst : public Check {
 public:
  using Check::operator();
  bool operator()(ToplevelPropagator* tp, TermManager* tm, const Term_* fact, const Term_** var,
                  const Term_** value) override;
  std::string get_signature() override { return "BVZextEqSubst"; }
};

class BVSextEqSubst : public Check {
 public:
  using Check::operator();
  bool operator()(ToplevelPropagator* tp, TermManager* tm, const Term_* fact, const Term_** var,
                  const Term_** value) override;
  std::string get_signature() override { return "BVSextEqSubst"; }
};

class BVSelectEqSubst : public Check {
 public:
  using Check::operator();
  bool operator()(ToplevelPropagator* tp, TermManager* tm, const Term_* fact, const Term_** var,
                  const Term_** value) override;
  std::string get_signature() override { return "BVSelectEqSubst"; }
};

class BVDiseqOneSubst : public Check {
 public:
  using Check::operator();
  bool operator()(ToplevelPropagator* tp, TermManager* tm, const Term_* fact, const Term_** var,
                  const Term_** value) override;
  std::string get_signature() override { return "BVDiseqOneSubst"; }
};

// Not among the standard checks: a caller may register it for equalities.
class ArrayReadEqSubst : public Check {
 public:
  using Check::operator();
  bool operator()(ToplevelPropagator* tp, TermManager* tm, const Term_* fact, const Term_** var,
                  const Term_** value, bool* keep) override;
  std::string get_signature() override { return "ArrayReadEqSubst"; }
};

}  // namespace tpsubst
}  // namespace zelk
