// The display tree held to a reference model over random sequences of what
// games do to display objects (display_tree_model.h); a failure names its
// seed and prints the shortest failing sequence as Lua. The long run is
// bench/display_tree_soak.cpp.
#include "display_tree_model.h"

namespace {

class DisplayTreeModelTest : public DisplayTreeModel::Harness {};

TEST_F(DisplayTreeModelTest, RandomSequencesAgreeWithTheModel) {
    RunSeeds(1, 2000, 16);
    // The sequences were compared, not skipped: about 10 comparisons each.
    if (fRuns.failures == 0) {
        EXPECT_GT(fChecks, 5000);
        EXPECT_GT(fTouches, 8000);
        EXPECT_GT(fPixels, 200000);
    }
}

} // namespace
