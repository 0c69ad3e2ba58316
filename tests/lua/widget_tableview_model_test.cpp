// The table view widget held to a reference model over random sequences of
// what games do with it (widget_tableview_model.h); a failure names its seed
// and prints the shortest failing sequence as Lua. The long run is
// bench/widget_tableview_soak.cpp.
#include "widget_tableview_model.h"

namespace {

class TableViewModelTest : public TableViewModel::Harness {};

TEST_F(TableViewModelTest, RandomSequencesAgreeWithTheModel) {
    RunSeeds(1, 300, 24);
    // The sequences were compared, not skipped.
    if (fRuns.failures == 0) {
        EXPECT_GT(fRestChecks, 4000);
        EXPECT_GT(fTouches, 800);
        EXPECT_GT(fPixels, 8000);
    }
    std::printf("%ld sequences, %ld comparisons (%ld at rest), %ld touches, %ld pixels\n", fRuns.sequences, fChecks,
                fRestChecks, fTouches, fPixels);
}

} // namespace
