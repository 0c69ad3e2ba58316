// The table view widget held to its reference model over many more random
// sequences than the test runs in CI (tests/lua/widget_tableview_model.h).
// Out of CI; every failing seed is reported with its shortest sequence.
//
//   widget_tableview_soak [SEEDS [FIRST [LENGTH]]]   (5000 seeds from 1, 24 steps)
#include "widget_tableview_model.h"
#include "soak_main.h"

#include <cstdio>

namespace {

KestroSoak::Run gRun{5000, 1, 24};

class TableViewSoak : public TableViewModel::Harness {};

TEST_F(TableViewSoak, RandomSequencesAgreeWithTheModel) {
    KestroSoak::Timed(gRun, fRuns, [this] { RunSeeds(gRun.first, gRun.seeds, gRun.length, true); });
    std::printf("compared %ld times (%ld at rest), %ld touches, %ld pixels\n", fChecks, fRestChecks, fTouches,
                fPixels);
}

} // namespace

int main(int argc, char** argv) { return KestroSoak::Main(argc, argv, "widget_tableview_soak", gRun); }
