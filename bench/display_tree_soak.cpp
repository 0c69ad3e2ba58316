// The display tree held to its reference model over many more random
// sequences than the test runs in CI (tests/display/display_tree_model.h).
// Out of CI; every failing seed is reported with its shortest sequence.
//
//   display_tree_soak [SEEDS [FIRST [LENGTH]]]   (20000 seeds from 1, 24 steps)
#include "display_tree_model.h"
#include "soak_main.h"

#include <cstdio>

namespace {

KestroSoak::Run gRun{20000, 1, 24};

class DisplayTreeSoak : public DisplayTreeModel::Harness {};

TEST_F(DisplayTreeSoak, RandomSequencesAgreeWithTheModel) {
    KestroSoak::Timed(gRun, fRuns, [this] { RunSeeds(gRun.first, gRun.seeds, gRun.length, true); });
    std::printf("compared %ld times %ld objects, %ld touches, %ld pixels\n", fChecks, fObjects, fTouches, fPixels);
}

} // namespace

int main(int argc, char** argv) { return KestroSoak::Main(argc, argv, "display_tree_soak", gRun); }
