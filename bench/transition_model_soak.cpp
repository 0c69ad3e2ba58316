// The transition library held to its reference model over many more random
// sequences than the test runs in CI (tests/lua/transition_model.h). Out of
// CI; every failing seed is reported with its shortest sequence.
//
//   transition_model_soak [SEEDS [FIRST [LENGTH]]]   (5000 seeds from 1, 60 steps)
#include "transition_model.h"
#include "soak_main.h"

#include <chrono>
#include <cstdio>

namespace {

KestroSoak::Run gRun{5000, 1, 60};

class TransitionModelSoak : public TransitionModel::Harness {};

TEST_F(TransitionModelSoak, RandomSequencesAgreeWithTheModel) {
    const auto start = std::chrono::steady_clock::now();
    RunSeeds(gRun.first, gRun.seeds, gRun.length, true);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%u sequences of %d steps from seed %u in %.1f s: %ld failed; %ld steps compared\n", gRun.seeds,
                gRun.length, gRun.first, seconds, fFailures, fChecks);
}

} // namespace

int main(int argc, char** argv) { return KestroSoak::Main(argc, argv, "transition_model_soak", gRun); }
