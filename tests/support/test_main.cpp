// The main of every test program. A program whose tests passed but some were skipped ends with
// kSkipped, which CTest shows as skipped (SKIP_RETURN_CODE in cmake/VxHelpers.cmake): GoogleTest
// alone ends 0 and a skip reads as a pass. A failure keeps its own exit code, so a skip next to
// it never hides it.
#include <gtest/gtest.h>

namespace {

constexpr int kSkipped = 77;

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  if (result != 0) return result;
  return ::testing::UnitTest::GetInstance()->skipped_test_count() > 0 ? kSkipped : 0;
}
