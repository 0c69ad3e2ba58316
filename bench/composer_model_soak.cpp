// The scene composer held to its reference model over many more random
// sequences than the test runs in CI (tests/lua/composer_model.h). Out of
// CI; every failing seed is reported with its shortest sequence.
//
//   composer_model_soak [SEEDS [FIRST [LENGTH]]]   (5000 seeds from 1, 60 steps)
#include "composer_model.h"
#include "soak_main.h"

#include <cstdio>

namespace {

KestroSoak::Run gRun{5000, 1, 60};

class ComposerModelSoak : public ComposerModel::Harness {};

TEST_F(ComposerModelSoak, RandomSequencesAgreeWithTheModel) {
    KestroSoak::Timed(gRun, fRuns, [this] { RunSeeds(gRun.first, gRun.seeds, gRun.length, true); });
    std::printf("%ld steps compared, %ld settled\n", fChecks, fSettles);
}

} // namespace

int main(int argc, char** argv) { return KestroSoak::Main(argc, argv, "composer_model_soak", gRun); }
