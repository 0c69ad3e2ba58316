// The scene composer held to its reference model over many more random
// sequences than the test runs in CI (tests/lua/composer_model.h). Out of
// CI; every failing seed is reported with its shortest sequence.
//
//   composer_model_soak [SEEDS [FIRST [LENGTH]]]   (5000 seeds from 1, 60 steps)
#include "composer_model.h"
#include "soak_main.h"

#include <chrono>
#include <cstdio>

namespace {

KestroSoak::Run gRun{5000, 1, 60};

class ComposerModelSoak : public ComposerModel::Harness {};

TEST_F(ComposerModelSoak, RandomSequencesAgreeWithTheModel) {
    const auto start = std::chrono::steady_clock::now();
    RunSeeds(gRun.first, gRun.seeds, gRun.length, true);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%u sequences of %d steps from seed %u in %.1f s: %ld failed; %ld steps compared, %ld settled\n",
                gRun.seeds, gRun.length, gRun.first, seconds, fFailures, fChecks, fSettles);
}

} // namespace

int main(int argc, char** argv) { return KestroSoak::Main(argc, argv, "composer_model_soak", gRun); }
