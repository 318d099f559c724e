#include "planner/compilers/temporally_aware_relaxer.hpp"

#include <gtest/gtest.h>

#include "planner/expressions/expression_printer.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/model/user_type.hpp"
#include "tests/planner/compilers/compiler_fixture.hpp"

namespace ruvex::model {
namespace {

class TemporallyAwareRelaxerTest : public CompilerTest {
 protected:
  void SetUp() override {
    p = bool_fluent("p");
    q = bool_fluent("q");
    r = bool_fluent("r");
  }
  Node* s(long c) { return ef().make_plus(ef().make_start_anchor(), integer_constant(c)); }
  Node* e(long c) { return ef().make_minus(ef().make_end_anchor(), integer_constant(c)); }
  Node* d() { return ef().make_duration_anchor(); }
  Node* at(Node* point, Node* x) {
    return ef().make_temporal_expression(ef().make_point_interval(point), x);
  }
  Node* over(Node* interval, Node* x) { return ef().make_temporal_expression(interval, x); }
  Node* closed(Node* x) {
    return over(ef().make_closed_interval(ef().make_start_anchor(), ef().make_end_anchor()), x);
  }
  Node* set(const std::shared_ptr<FluentImpl>& fl, bool v = true) {
    return ef().make_assign(ref(fl), v ? t() : f());
  }
  std::shared_ptr<ProblemInstanceImpl> problem_of(std::vector<std::shared_ptr<ActionImpl>> actions,
                                                  std::vector<Node*> expressions = {}) {
    return mf().make_problem_instance(actions, {p, q, r}, {}, {}, {}, expressions, {}, {});
  }

  // The stages of `action` in stage order, each as name{checked at the start
  // | effects at the end other than tokens | the token it makes true}, after
  // checking that each stage sets every other token false and that the
  // token table has one token per stage, named after the action.
  std::string stages_text(TemporallyAwareRelaxer& relaxer, const std::shared_ptr<ActionImpl>& a) {
    relaxer.get_new_problem();
    const auto& tokens = relaxer.get_new_fluent().at(a);
    const auto& stages = relaxer.get_new_action().at(a);
    EXPECT_EQ(tokens.size(), stages.size());
    std::unordered_map<Node*, std::uint64_t> number;
    for (const auto& [k, token] : tokens) {
      number[token] = k;
      EXPECT_EQ(ef().get_fluent_from_reference(token)->name(),
                "_f_" + std::to_string(k) + "_" + a->name());
    }
    std::ostringstream out;
    for (const auto& stage : stages) {
      std::string check;
      std::string effects;
      std::string next;
      std::size_t cleared = 0;
      for (Node* x : stage->get_expressions()) {
        Node* point = x->children[0]->children[0];
        Node* body = x->children[1];
        if (ef().is_start_anchor(point)) {
          check += text(print_expression(body));
        } else if (ef().is_assign(body) && number.count(body->children[0])) {
          if (ef().get_boolean_constant(body->children[1]))
            next += std::to_string(number[body->children[0]]);
          else
            ++cleared;
        } else {
          effects += text(print_expression(body)) + ";";
        }
      }
      EXPECT_EQ(cleared + 1, tokens.size()) << stage->name();
      out << stage->name() << "{" << check << "|" << effects << "|" << next << "}";
    }
    return out.str();
  }

  std::shared_ptr<FluentImpl> p, q, r;
};

TEST_F(TemporallyAwareRelaxerTest, StagesFollowTheTimeline) {
  struct Case {
    const char* what;
    std::vector<Node*> expressions;
    const char* expected;
  };
  const Case cases[] = {
      {"an effect at the start alone: a token-only stage, then the effect",
       {at_start(set(p))},
       "a0{_f_1_a||2}a1{_f_2_a|(p := true);|1}"},
      {"conditions at the start alone: one stage keeping its token",
       {at_start(ref(p)), at_start(ref(q))},
       "a0{(_f_1_a and (p and q))||1}"},
      {"start conditions, an invariant and end effects: D = 1",
       {at_start(ref(p)), closed(ref(q)), at_end(set(r))},
       "a0{(_f_1_a and p and q)||2}a1{(_f_2_a and q)||3}a2{_f_3_a|(r := true);|1}"},
      {"start + 2 and end - 1 with 4 <= duration <= 6: D = 5, the effect after the condition",
       {at(s(2), ref(p)), at(e(1), set(q)),
        ef().make_and(ef().make_ge(d(), integer_constant(4)),
                      ef().make_le(d(), integer_constant(6)))},
       "a0{_f_1_a||2}a1{(_f_2_a and p)||3}a2{_f_3_a|(q := true);|1}"},
      {"the same without constraints: D = 1, the effect at 0 before the condition",
       {at(s(2), ref(p)), at(e(1), set(q))},
       "a0{_f_1_a||2}a1{_f_2_a|(q := true);|3}a2{(_f_3_a and p)||1}"},
      {"a negated conjunction is checked in negation normal form",
       {at_start(ef().make_not(ef().make_and(ref(p), ref(q)))), at_end(set(r))},
       "a0{(_f_1_a and ((not p) or (not q)))||2}a1{_f_2_a|(r := true);|1}"},
      {"several assignments at one point form one group",
       {at_end(set(p)), at_end(set(q, false))},
       "a0{_f_1_a||2}a1{_f_2_a|(p := true);(q := false);|1}"},
      {"assignments over a whole interval and plain expressions are left out",
       {closed(set(p)), ref(q), at_end(set(r))},
       "a0{_f_1_a||2}a1{_f_2_a|(r := true);|1}"},
  };
  for (const auto& c : cases) {
    auto a = action("a", {}, c.expressions);
    TemporallyAwareRelaxer relaxer(problem_of({a}));
    EXPECT_EQ(stages_text(relaxer, a), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace ruvex::model
