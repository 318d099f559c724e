// Lexicographic optimisation: the first objective has priority over the
// second, and so on. The unified engine runs one search over all
// objectives, each model forcing the next to be lexicographically better
// through Boolean labels; the iterated engine optimises one objective at a
// time through the box engine and pins each optimum before the next.
#pragma once

#include <functional>
#include <vector>

#include "solver/base/delta_number.hpp"
#include "solver/opt/engine.hpp"

namespace zelk::opt {

class LexEngine : public Engine {
 public:
  using Engine::Engine;
  void reset() override { reset_model(); }

 protected:
  // Runs `search` inside a backtrack point of its own, leaves the saved
  // model (if any) as the environment's, and on any exception pops back to
  // the depth the check started at.
  int do_check(const std::function<int()>& search);
  void install_saved_model();
};

class UniLexEngine : public LexEngine {
 public:
  UniLexEngine(OptContext* context, BoxEngine* box) : LexEngine(context), box_(box) {}
  int check(Range begin, Range end) override;
  int do_lex_search(Range begin, Range end);

 private:
  // Brings the saved model, objective by objective, to the best each one
  // reaches with the ones before it held at their values in it.
  int improve_saved_model(Range begin, Range end);

  BoxEngine* box_;
  // Per objective of the last improvement: the window of an optimum no
  // model attains and that optimum, or null where a value pins it.
  std::vector<const Term_*> near_;
  std::vector<la::DNumber> limits_;
};

class IteLexEngine : public LexEngine {
 public:
  IteLexEngine(OptContext* context, BoxEngine* box) : LexEngine(context), box_(box) {}
  int check(Range begin, Range end) override;
  // Goes on past an unbounded objective, pinning it at its model value.
  int check_pareto(Range begin, Range end);
  const Term_* get_search_cut(OptSearch* search, bool only_not_worse);
  int do_lex_search(Range begin, Range end, bool pareto);

 private:
  BoxEngine* box_;
};

}  // namespace zelk::opt
