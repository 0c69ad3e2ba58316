// The transition library held to a reference model over random sequences of
// what games do with transitions on display objects (transition_model.h); a
// failure names its seed and prints the shortest failing sequence as Lua.
// The long run is bench/transition_model_soak.cpp.
#include "transition_model.h"

namespace {

class TransitionModelTest : public TransitionModel::Harness {};

TEST_F(TransitionModelTest, RandomSequencesAgreeWithTheModel) {
    RunSeeds(1, 200, 30);
    // The sequences were compared, not skipped.
    if (fRuns.failures == 0) {
        EXPECT_EQ(fRuns.sequences, 200);
        EXPECT_GT(fChecks, 200 * 30);
    }
}

} // namespace
