// The scene composer held to a reference model over random sequences of
// what games do with scenes (composer_model.h); a failure names its seed and
// prints the shortest failing sequence as Lua. The long run is
// bench/composer_model_soak.cpp.
#include "composer_model.h"

namespace {

class ComposerModelTest : public ComposerModel::Harness {};

TEST_F(ComposerModelTest, RandomSequencesAgreeWithTheModel) {
    RunSeeds(1, 500, 30);
    // The sequences were compared, not skipped.
    if (fRuns.failures == 0) {
        EXPECT_EQ(fRuns.sequences, 500);
        EXPECT_GT(fChecks, 500 * 30);
        EXPECT_GT(fSettles, 500 * 2);
    }
}

// Longer sequences with which the long run found faults: a reload whose
// "hide did" loads the scene it reloads; overlays shown, hidden or shown anew
// from within "show will", "create" or a change that a removal ends.
TEST_F(ComposerModelTest, SequencesThatFoundFaults) {
    for (const uint32_t seed : {5006u, 10066u, 13777u, 16849u, 19616u, 24772u, 27039u}) {
        RunSeeds(seed, 1, 60);
    }
}

} // namespace
