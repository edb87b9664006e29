// An exception out of one of the workstation's handlers, as the user meets it: the basic 3D
// dialog opened from the workbench on the demo study, a handler that runs out of memory and one
// that fails otherwise (made to throw by the preloaded key hook). Each time the workstation says
// what failed, in its words for memory the volume's work could not get, and the session goes on
// with the volume shown.
#include <string>

#include "tests/support/journey.h"
#include "tests/support/throwing_key_hook.h"
#include "tests/workstation/journeys/tridex_start.h"
#include "workstation/shell/out_of_memory_texts.h"

namespace vx::test::journey {
namespace {

using std::chrono::seconds;

using HandlerFailureJourney = TridexJourney;

TEST_F(HandlerFailureJourney, TheWorkstationOutlivesAHandlerThatThrows) {
  for (const auto& [name, value] : ThrowingKeyEnvironment()) suite().SetEnvironment(name, value);
  std::optional<Desktop::Window> tridex = OpenTridex(0);
  ASSERT_TRUE(tridex);
  const QImage before = desktop().Grab(*tridex);
  ExpectAThrowingHandlerIsOutlived(desktop(), suite(), *tridex, kBadAllocKey,
                                   tridex::kHandlerOutOfMemoryText, "tridex-handler-out-of-memory");
  ExpectAThrowingHandlerIsOutlived(desktop(), suite(), *tridex, kThrowingKey, kThrownText,
                                   "tridex-handler-failed");
  // Still the volume of the session, drawn as before.
  desktop().Settle();
  tridex = desktop().Refresh(tridex->id);
  ASSERT_TRUE(tridex);
  EXPECT_NE(tridex->title.find(kPatient), std::string::npos) << tridex->title;
  const QImage after = desktop().Grab(*tridex);
  EXPECT_LT(ChangedShare(before, after, 24), 0.05) << "the views changed after the failures";
  desktop().SaveScreenshot("tridex-after-handler-failures");
}

}  // namespace
}  // namespace vx::test::journey
