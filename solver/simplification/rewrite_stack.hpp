#pragma once
// The record of preprocessing rewrites.
//
// Every preprocessing component that replaces a term by another on the way
// from an asserted formula to clauses records a RewriteStep. The environment
// keeps them on one RewriteStack, in the order they were made, with a null
// entry as the marker of each open backtrack point: popping a backtrack point
// undoes and discards the steps made since its marker, and computing a model
// replays the steps from the newest to the oldest so that the model also
// values the terms preprocessing replaced.
//
// The stack stores copies (RewriteStep::new_copy) and releases them with
// destroy(); the writer keeps its own step object, usually a temporary.
//
// Only preprocessing may add steps. The environment's normaliser also serves
// the model check and the user's simplification of terms; what it rewrites
// then never reaches the engines, and a step recorded then would sit above
// substitutions it predates, so the replay would value its target before the
// substitution that fixes it. Those callers hold a Pause while they run.

#include <cstddef>
#include <vector>

namespace zelk {

class Term_;

class RewriteStep {
 public:
  virtual ~RewriteStep() = default;
  // Reverses whatever state of its writer the step stands for.
  virtual void undo() = 0;
  // The term whose model value the replay must provide.
  virtual const Term_* src() const = 0;
  // The term that provides it.
  virtual const Term_* dst() const = 0;
  // A heap copy of the step, of its own class.
  virtual RewriteStep* new_copy() const = 0;
  // Frees a copy made by new_copy.
  virtual void destroy() = 0;
  // True when src() is a fresh proxy that replaced dst(): the model must then
  // give the inputs of dst() values under which dst() equals the proxy.
  virtual bool is_adhoc() const = 0;
  // False when the model replay must skip the step.
  virtual bool is_active() const { return true; }
};

class RewriteStack {
 public:
  class iterator {
   public:
    iterator(const std::vector<RewriteStep*>* steps, std::size_t index)
        : steps_(steps), index_(index) {
      adjust();
    }
    RewriteStep* operator*() const { return cur_; }
    iterator& operator++() {
      ++index_;
      adjust();
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const iterator& o) const { return steps_ == o.steps_ && index_ == o.index_; }
    bool operator!=(const iterator& o) const { return !(*this == o); }

   private:
    // Skips markers; at the end the current step keeps its last value.
    void adjust() {
      while (index_ < steps_->size() && (*steps_)[index_] == nullptr) ++index_;
      if (index_ < steps_->size()) cur_ = (*steps_)[index_];
    }

    const std::vector<RewriteStep*>* steps_;
    std::size_t index_;
    RewriteStep* cur_ = nullptr;
  };

  RewriteStack() = default;
  ~RewriteStack();
  RewriteStack(const RewriteStack&) = delete;
  RewriteStack& operator=(const RewriteStack&) = delete;

  // Keeps push_rewrite from recording while it lives; pauses nest, and a
  // null stack is allowed.
  class Pause {
   public:
    explicit Pause(RewriteStack* s) : stack_(s) {
      if (stack_ != nullptr) ++stack_->paused_;
    }
    ~Pause() {
      if (stack_ != nullptr) --stack_->paused_;
    }
    Pause(const Pause&) = delete;
    Pause& operator=(const Pause&) = delete;

   private:
    RewriteStack* stack_;
  };

  void push_rewrite(const RewriteStep& step);
  void push_backtrack_point();
  // Removes entries down to and including the newest marker (or all when
  // there is none), undoing and destroying each step, newest first.
  void pop_backtrack_point();

  iterator begin() const { return iterator(&steps_, 0); }
  iterator end() const { return iterator(&steps_, steps_.size()); }
  std::size_t size() const { return steps_.size(); }

 private:
  std::vector<RewriteStep*> steps_;
  int paused_ = 0;
};

}  // namespace zelk
