/*
 * Records copies of rewrite steps and gives them up newest first when backtracking, undoing each;
 * destruction frees them without undoing.
 */
#include "solver/simplification/rewrite_stack.hpp"

namespace zelk {

RewriteStack::~RewriteStack() {
  for (RewriteStep* s : steps_) {
    if (s != nullptr) s->destroy();
  }
}

void RewriteStack::push_rewrite(const RewriteStep& step) {
  if (paused_ > 0) return;
  RewriteStep* copy = step.new_copy();
  // Until push_back succeeds only this function holds the copy, so it frees it.
  try {
    steps_.push_back(copy);
  } catch (...) {
    copy->destroy();
    throw;
  }
}

void RewriteStack::push_backtrack_point() { steps_.push_back(nullptr); }

void RewriteStack::pop_backtrack_point() {
  while (!steps_.empty()) {
    RewriteStep* s = steps_.back();
    steps_.pop_back();
    if (s == nullptr) return;
    s->undo();
    s->destroy();
  }
}

}  // namespace zelk
