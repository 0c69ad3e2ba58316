// The scene composer held to a reference model over random sequences of
// what games do with scenes (composer_model.h); a failure names its seed and
// prints the shortest failing sequence as Lua.
#include "composer_model.h"

namespace {

class ComposerModelTest : public ComposerModel::Harness {};

TEST_F(ComposerModelTest, RandomSequencesAgreeWithTheModel) {
    RunSeeds(1, 300, 30);
    // The sequences were compared, not skipped.
    if (fFailures == 0) {
        EXPECT_EQ(fSequences, 300);
        EXPECT_GT(fChecks, 300 * 30);
        EXPECT_GT(fSettles, 300 * 2);
    }
}

} // namespace
