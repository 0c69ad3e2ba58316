// The transition library held to its reference model over many more random
// sequences than the test runs in CI (tests/lua/transition_model.h). Out of
// CI; every failing seed is reported with its shortest sequence.
//
//   transition_model_soak [SEEDS [FIRST [LENGTH]]]   (5000 seeds from 1, 60 steps)
#include "transition_model.h"
#include "soak_main.h"

#include <cstdio>

namespace {

KestroSoak::Run gRun{5000, 1, 60};

class TransitionModelSoak : public TransitionModel::Harness {};

TEST_F(TransitionModelSoak, RandomSequencesAgreeWithTheModel) {
    KestroSoak::Timed(gRun, fRuns, [this] { RunSeeds(gRun.first, gRun.seeds, gRun.length, true); });
    std::printf("%ld steps compared\n", fChecks);
}

} // namespace

int main(int argc, char** argv) { return KestroSoak::Main(argc, argv, "transition_model_soak", gRun); }
