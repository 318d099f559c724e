// The rewrite stack: copies of steps, backtrack markers, undo order on pop,
// and iteration over the recorded steps.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "solver/simplification/rewrite_stack.hpp"

namespace {

using zelk::RewriteStack;
using zelk::RewriteStep;
using zelk::Term_;

// A step that logs its undo and destroy calls by name.
class LoggedStep : public RewriteStep {
 public:
  // The log is borrowed, and new_copy passes the same pointer on, so it must outlive each copy the
  // stack makes.
  LoggedStep(std::string name, std::vector<std::string>* log) : name_(name), log_(log) {}
  void undo() override { log_->push_back("undo " + name_); }
  const Term_* src() const override { return nullptr; }
  const Term_* dst() const override { return nullptr; }
  RewriteStep* new_copy() const override { return new LoggedStep(name_, log_); }
  // Logs before delete this, because name_ and log_ are gone afterwards. The temporaries passed to
  // push_rewrite end through the ordinary destructor and so leave no entry; a "destroy" line
  // always stands for a copy.
  void destroy() override {
    log_->push_back("destroy " + name_);
    delete this;
  }
  bool is_adhoc() const override { return false; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

std::vector<std::string> names(const RewriteStack& s) {
  std::vector<std::string> out;
  for (auto it = s.begin(); it != s.end(); ++it) {
    // The cast holds because the stacks in this file receive no step of another class.
    out.push_back(static_cast<const LoggedStep*>(*it)->name());
  }
  return out;
}

TEST(RewriteStack, PopUndoesNewestFirstDownToTheMarker) {
  std::vector<std::string> log;
  RewriteStack s;
  s.push_rewrite(LoggedStep("a", &log));
  s.push_backtrack_point();
  s.push_rewrite(LoggedStep("b", &log));
  s.push_rewrite(LoggedStep("c", &log));
  EXPECT_EQ(names(s), (std::vector<std::string>{"a", "b", "c"}));
  log.clear();
  // The marker lies between a and b, so c and b go and a stays. Each step is undone and destroyed
  // before the next older one is undone.
  s.pop_backtrack_point();
  EXPECT_EQ(log, (std::vector<std::string>{"undo c", "destroy c", "undo b", "destroy b"}));
  EXPECT_EQ(names(s), (std::vector<std::string>{"a"}));
}

TEST(RewriteStack, MarkersAlone) {
  std::vector<std::string> log;
  RewriteStack s;
  s.push_backtrack_point();
  s.push_backtrack_point();
  // size() counts markers, iteration does not: with two markers begin() already equals end(),
  // while the size after one pop is still 1.
  EXPECT_TRUE(s.begin() == s.end());
  s.pop_backtrack_point();
  EXPECT_EQ(s.size(), 1u);
  s.pop_backtrack_point();
  EXPECT_EQ(s.size(), 0u);
  EXPECT_TRUE(log.empty());
  // Without a marker a pop empties the stack.
  s.push_rewrite(LoggedStep("x", &log));
  s.pop_backtrack_point();
  EXPECT_EQ(s.size(), 0u);
  EXPECT_EQ(log, (std::vector<std::string>{"undo x", "destroy x"}));
}

TEST(RewriteStack, DestructionDestroysWithoutUndoOldestFirst) {
  std::vector<std::string> log;
  {
    // The inner scope makes the destructor run before the check, while the log is still alive.
    RewriteStack s;
    s.push_rewrite(LoggedStep("a", &log));
    s.push_backtrack_point();
    s.push_rewrite(LoggedStep("b", &log));
    log.clear();
  }
  EXPECT_EQ(log, (std::vector<std::string>{"destroy a", "destroy b"}));
}

TEST(RewriteStack, IteratorsSkipMarkers) {
  std::vector<std::string> log;
  RewriteStack s;
  // A leading marker makes begin() skip forward, and the two adjacent markers before b make a
  // single increment pass over a run of them.
  s.push_backtrack_point();
  s.push_rewrite(LoggedStep("a", &log));
  s.push_backtrack_point();
  s.push_backtrack_point();
  s.push_rewrite(LoggedStep("b", &log));
  auto it = s.begin();
  auto old = it++;
  EXPECT_EQ(static_cast<const LoggedStep*>(*old)->name(), "a");
  EXPECT_EQ(static_cast<const LoggedStep*>(*it)->name(), "b");
  ++it;
  EXPECT_TRUE(it == s.end());
}

TEST(RewriteStack, NothingIsRecordedWhilePaused) {
  std::vector<std::string> log;
  RewriteStack s;
  s.push_rewrite(LoggedStep("a", &log));
  {
    // Pauses nest: the end of inner must not resume recording while outer is alive, so c is
    // refused as well as b.
    RewriteStack::Pause outer(&s);
    {
      RewriteStack::Pause inner(&s);
      s.push_rewrite(LoggedStep("b", &log));
    }
    s.push_rewrite(LoggedStep("c", &log));
    // A null stack is accepted and pauses nothing.
    RewriteStack::Pause none(nullptr);
  }
  s.push_rewrite(LoggedStep("d", &log));
  EXPECT_EQ(names(s), (std::vector<std::string>{"a", "d"}));
  // The copies refused were never made, so nothing of b or c was destroyed.
  EXPECT_TRUE(log.empty());
}

}  // namespace
