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
    if (fFailures == 0) {
        EXPECT_EQ(fSequences, 500);
        EXPECT_GT(fChecks, 500 * 30);
        EXPECT_GT(fSettles, 500 * 2);
    }
}

// Longer sequences the long run found faults with: a reload whose "hide did"
// loads the scene it reloads.
TEST_F(ComposerModelTest, SequencesThatFoundFaults) {
    RunSeeds(5006, 1, 60);
}

} // namespace
