// The transition library held to its reference model over many more random
// sequences than the test runs in CI (tests/lua/transition_model.h). Out of
// CI; every failing seed is reported with its shortest sequence.
//
//   transition_model_soak [SEEDS [FIRST [LENGTH]]]   (5000 seeds from 1, 60 steps)
#include "transition_model.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

uint32_t gSeeds = 5000;
uint32_t gFirst = 1;
int gLength = 60;

class TransitionModelSoak : public TransitionModel::Harness {};

TEST_F(TransitionModelSoak, RandomSequencesAgreeWithTheModel) {
    const auto start = std::chrono::steady_clock::now();
    RunSeeds(gFirst, gSeeds, gLength, true);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%u sequences of %d steps from seed %u in %.1f s: %ld failed; %ld steps compared\n", gSeeds,
                gLength, gFirst, seconds, fFailures, fChecks);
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
        std::fprintf(stderr, "usage: transition_model_soak [SEEDS [FIRST [LENGTH]]]\n");
        return 2;
    }
    return RUN_ALL_TESTS();
}
