// The two engines that optimise one floating-point objective outside the
// generic objective search, both over the bits of the objective's IEEE
// pattern (sign, then exponent, then significand, most significant first).
//
// OFPBSEngine ties each bit to a fresh Boolean (an attractor) and settles
// the bits from the sign down under assumptions, like the bit-vector
// engine; the value each bit is asked for follows a small state machine:
// the walk starts attracted to the infinity in the goal's direction and
// turns towards zero or towards the largest finite value as the sign and
// the exponent bits are settled.
//
// OFPBLSEngine builds a pivot pattern bit by bit and asks whether the
// objective can be not worse than it; a satisfiable answer is a better
// model, an unsatisfiable one asserts that the objective is worse than the
// pivot, and the next pivot bit moves the other way.
//
// Both start from a plain check and keep NaN out of the optimum: once a
// first model is known, the objective is asserted different from NaN (a
// NaN model stays the answer only when no other value is possible). Every
// assertion of a walk lives in one backtrack point, which the engine pops
// whichever way it is left.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "solver/opt/engine.hpp"

namespace zelk::opt {

class FpObjective;

// Whether the search's objective term has a floating-point sort.
bool is_fp_objective(const TermManager* tm, const OptSearch* search);

// What both engines share: the check wrapper, model keeping and the first
// model with its NaN exclusion.
class FpEngineBase : public Engine {
 public:
  explicit FpEngineBase(OptContext* context);
  ~FpEngineBase() override;

  void reset() override;
  int check(Range begin, Range end) override;
  using Engine::check;

  const Term_* get_model_value(const Term_* term);
  // Hands the model value of `term` to the search as a satisfiable step;
  // answers whether the search goes on.
  bool do_store_solution(OptSearch* search, const Term_* term);
  // The saved model becomes the environment's again.
  void restore_model();
  void save_model(OptSearch* search);

 protected:
  // The engine's walk over the objective at `position` (inside the
  // backtrack point that `check` opens).
  virtual int search(Range position) = 0;
  // The first check and the NaN exclusion: -1, 0 or 1 as the engine's
  // answer, or 2 when the walk goes on.
  int first_model(OptSearch* search);
  static constexpr int kGoOn = 2;
  int configured_engine() const;
};

class OFPBSEngine : public FpEngineBase {
 public:
  // Where the expected values of the bits are drawn.
  enum attractor : std::int32_t {
    to_minus_inf = 0,
    to_min_finite = 1,
    to_minus_zero = 2,
    to_plus_zero = 3,
    to_max_finite = 4,
    to_plus_inf = 5,
  };

  explicit OFPBSEngine(OptContext* context);
  ~OFPBSEngine() override;

  bool should_handle(Range position) const override;

  std::size_t do_init_search(const FpObjective* objective, std::vector<const Term_*>& attractors);
  static attractor init_expected_values(std::vector<bool>& values, bool minimize, std::size_t e,
                                        std::size_t m);
  static void update_expected_values(std::vector<bool>& values, attractor& state, bool bit,
                                     std::size_t position, std::size_t e, std::size_t m);
  void do_set_polarity_and_branching(const std::vector<const Term_*>& attractors,
                                     const std::vector<bool>& values, std::size_t from,
                                     std::size_t e, attractor state);
  int do_ofpbs_search(Range position);

 protected:
  int search(Range position) override { return do_ofpbs_search(position); }
};

class OFPBLSEngine : public FpEngineBase {
 public:
  explicit OFPBLSEngine(OptContext* context);
  ~OFPBLSEngine() override;

  bool should_handle(Range position) const override;

  // The pivot pattern of step `position`, bit i at index i (bit e + m the
  // sign); `flip` inverts the previous step's bit, whose check failed.
  static void update_fp_piv(bool minimize, std::vector<bool>& pivot, std::size_t e, std::size_t m,
                            std::size_t position, bool flip);
  int do_ofpbls_search(Range position);

 protected:
  int search(Range position) override { return do_ofpbls_search(position); }
};

}  // namespace zelk::opt
