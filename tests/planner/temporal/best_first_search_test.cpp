#include <gtest/gtest.h>

#include "tests/planner/temporal/ftp_fixture.hpp"

namespace ruvex::tp::ftp::test {
namespace {

class FtpSearchTest : public FtpTest {};

TEST_F(FtpSearchTest, OvenSmoke) {
  auto p = planner(R"(
fluent boolean hot;
fluent boolean dough_in;
fluent boolean baked;
action bake() {
  duration := 10;
  [start] hot := true;
  [start + 2] dough_in := true;
  [start + 2, end - 1] hot;
  [end] { baked := true; hot := false; };
};
[start] { hot := false; dough_in := false; baked := false; };
[end] { baked; dough_in; };
)");
  auto plan = p->solve();
  ASSERT_TRUE(plan);
  EXPECT_EQ(steps(plan), std::vector<std::string>{"0: bake [10]"});
  EXPECT_TRUE(validates(plan));
}

}  // namespace
}  // namespace ruvex::tp::ftp::test
