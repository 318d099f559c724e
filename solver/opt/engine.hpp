// The engines of the optimising environment: each drives the environment
// through checks, backtrack points and cuts until every objective search of
// a range holds its answer. Engines are also listeners of the environment's
// events, so that one keeping state across checks can drop it when the
// problem changes. A status is 1 sat, 0 unsat, -1 unknown.
#pragma once

#include <cstdint>
#include <vector>

namespace zelk {

class ModelStore;
class TermManager;
class Term_;

namespace opt {

class OptContext;
class OptSearch;

class OptNotify {
 public:
  virtual ~OptNotify();
  virtual void notify_check() {}
  virtual void notify_assert_formula() {}
  virtual void notify_assert_objective() {}
  virtual void notify_assert_soft_formula() {}
  virtual void notify_push_backtrack_point() {}
  virtual void notify_pop_backtrack_point() {}
};

class Engine : public OptNotify {
 public:
  using Range = OptSearch**;

  explicit Engine(OptContext* context);
  ~Engine() override;

  virtual void reset();
  virtual bool should_handle(Range position) const { (void)position; return false; }
  virtual int check(Range begin, Range end) = 0;
  virtual int check(Range position) { return check(position, position + 1); }

 protected:
  // Pops back to `depth`; an error on the way is swallowed, since the error
  // that left the engine is the one the caller must see.
  void pop_to(int depth);
  // Model keeping shared by every engine that keeps one.
  void save_model(ModelStore* model);
  void reset_model();
  ModelStore* saved_model() const { return saved_; }

  OptContext* context_;
  TermManager* tm_;

 private:
  ModelStore* saved_ = nullptr;
};

// Optimises every objective of a range independently. Objectives no
// specialised engine claims are optimised together by a generic search on
// the optimising SAT engine: all in one search (dpll), one at a time to its
// optimum (full), or one satisfiable step per objective in turn (partial).
class BoxEngine : public Engine {
 public:
  explicit BoxEngine(OptContext* context);
  ~BoxEngine() override;

  void reset() override;
  int check(Range begin, Range end) override;
  int do_box_search(Range begin, Range end);
  int do_box_dpll_search(Range begin, Range end, bool shuffle);
  int do_incr_dpll_search(Range begin, Range end, std::uint64_t limit, bool shuffle);
  Range next_objective(Range begin, Range end, std::uint64_t limit, bool shuffle);
  const Term_* get_model_value(const Term_* term);
  // The single-objective engine offered each objective first (none when
  // null).
  void set_maxres(Engine* engine) { maxres_ = engine; }
  // Offered each objective after the one above (none when null).
  void set_lemlift(Engine* engine) { lemlift_ = engine; }
  // The floating-point engines, offered each objective after the others.
  void set_ofpbs(Engine* engine) { ofpbs_ = engine; }
  void set_ofpbls(Engine* engine) { ofpbls_ = engine; }
  // Refuses a floating-point objective whose engine cannot run with the
  // configured floating-point solver; every other objective passes.
  void check_config_is_supported(Range position) const;
  // The bit-vector engines, offered each objective after the two above.
  void set_obvbs(Engine* engine) { obvbs_ = engine; }
  void set_obvwa(Engine* engine) { obvwa_ = engine; }

 private:
  Engine* maxres_ = nullptr;
  Engine* lemlift_ = nullptr;
  Engine* ofpbs_ = nullptr;
  Engine* ofpbls_ = nullptr;
  Engine* obvbs_ = nullptr;
  Engine* obvwa_ = nullptr;
  void shuffle_range(Range begin, Range end);
  std::uint64_t random_state_;
};

}  // namespace opt
}  // namespace zelk
