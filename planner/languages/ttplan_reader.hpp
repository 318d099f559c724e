// The reader of time-triggered plan text, one step per line:
//   <start>: [<object>.]<action>(<param>, ...) [<duration>]
// Blank lines and lines starting with ";" (after white space) are skipped.
// Names are resolved in a given problem: the object among its instances, the
// action among its actions and then among its user types' actions (user
// types in name order), a name parameter among its instances. Times,
// durations and fractional parameters become exact rationals read in decimal
// (a leading zero never selects another base); a time or a duration may also
// carry an exponent of at most 400 ("1e+28", "1.5E-3"), as the plan printer
// writes large values when "rational-precision" is off. Whole parameters
// become integer constants. Every error names the line, counted from 1 over every
// line read.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>

#include "planner/foundation/env_object.hpp"

namespace ruvex {

class TimeTriggeredPlan;
namespace model {
class ProblemInstanceImpl;
}

class TTPParser : public EnvObject {
 public:
  TTPParser(Environment& env, std::shared_ptr<model::ProblemInstanceImpl> problem);
  virtual ~TTPParser() = default;

  // A new plan with one step per step line of the stream. The first bad line
  // raises ParserError (or the number reading's error, or std::out_of_range
  // "stoi" for an integer parameter beyond 32 bits); so does a stream that
  // fails while being read.
  std::shared_ptr<TimeTriggeredPlan> parse(std::istream& in);

 private:
  std::shared_ptr<model::ProblemInstanceImpl> problem_;
};

}  // namespace ruvex
