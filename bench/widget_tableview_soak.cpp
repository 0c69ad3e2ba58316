// The table view widget held to its reference model over many more random
// sequences than the test runs in CI (tests/lua/widget_tableview_model.h).
// Out of CI; every failing seed is reported with its shortest sequence.
//
//   widget_tableview_soak [SEEDS [FIRST [LENGTH]]]   (5000 seeds from 1, 24 steps)
#include "widget_tableview_model.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

uint32_t gSeeds = 5000;
uint32_t gFirst = 1;
int gLength = 24;

class TableViewSoak : public TableViewModel::Harness {};

TEST_F(TableViewSoak, RandomSequencesAgreeWithTheModel) {
    const auto start = std::chrono::steady_clock::now();
    RunSeeds(gFirst, gSeeds, gLength, true);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%u sequences of %d steps from seed %u in %.1f s: %ld failed; compared %ld times (%ld at rest), "
                "%ld touches, %ld pixels\n",
                gSeeds, gLength, gFirst, seconds, fFailures, fChecks, fRestChecks, fTouches, fPixels);
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc > 1) {
        gSeeds = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
    }
    if (argc > 2) {
        gFirst = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
    }
    if (argc > 3) {
        gLength = std::atoi(argv[3]);
    }
    if (gSeeds == 0 || gLength <= 0) {
        std::fprintf(stderr, "usage: widget_tableview_soak [SEEDS [FIRST [LENGTH]]]\n");
        return 2;
    }
    return RUN_ALL_TESTS();
}
