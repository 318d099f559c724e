// The main of every GoogleTest program of the suite: GoogleTest's own, except
// that a run in which a case skipped (and none failed) ends with the exit
// status kSkipped, which ctest reports as a skip (SKIP_RETURN_CODE in
// tests/CMakeLists.txt). A skipped case would otherwise count as passed.
#include <gtest/gtest.h>

namespace {
constexpr int kSkipped = 77;
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int failed = RUN_ALL_TESTS();
  if (failed != 0) return failed;
  return testing::UnitTest::GetInstance()->skipped_test_count() > 0 ? kSkipped : 0;
}
