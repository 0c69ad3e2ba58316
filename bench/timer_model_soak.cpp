// The timer library held to its reference model over many more random
// sequences than the test runs in CI (tests/lua/timer_model.h). Out of CI;
// every failing seed is reported with its shortest sequence.
//
//   timer_model_soak [SEEDS [FIRST [LENGTH]]]   (20000 seeds from 1, 60 steps)
#include "timer_model.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

uint32_t gSeeds = 20000;
uint32_t gFirst = 1;
int gLength = 60;

class TimerModelSoak : public TimerModel::Harness {};

TEST_F(TimerModelSoak, RandomSequencesAgreeWithTheModel) {
    const auto start = std::chrono::steady_clock::now();
    RunSeeds(gFirst, gSeeds, gLength, true);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%u sequences of %d steps from seed %u in %.1f s: %ld failed; %ld steps compared, %ld frames\n",
                gSeeds, gLength, gFirst, seconds, fFailures, fChecks, fFrames);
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
        std::fprintf(stderr, "usage: timer_model_soak [SEEDS [FIRST [LENGTH]]]\n");
        return 2;
    }
    return RUN_ALL_TESTS();
}
