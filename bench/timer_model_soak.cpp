// The timer library held to its reference model over many more random
// sequences than the test runs in CI (tests/lua/timer_model.h). Out of CI;
// every failing seed is reported with its shortest sequence.
//
//   timer_model_soak [SEEDS [FIRST [LENGTH]]]   (20000 seeds from 1, 60 steps)
#include "timer_model.h"
#include "soak_main.h"

#include <cstdio>

namespace {

KestroSoak::Run gRun{20000, 1, 60};

class TimerModelSoak : public TimerModel::Harness {};

TEST_F(TimerModelSoak, RandomSequencesAgreeWithTheModel) {
    KestroSoak::Timed(gRun, fRuns, [this] { RunSeeds(gRun.first, gRun.seeds, gRun.length, true); });
    std::printf("%ld steps compared, %ld frames\n", fChecks, fFrames);
}

} // namespace

int main(int argc, char** argv) { return KestroSoak::Main(argc, argv, "timer_model_soak", gRun); }
