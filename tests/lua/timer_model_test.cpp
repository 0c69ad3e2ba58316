// The timer library held to a reference model over random sequences of what
// games do with timers (timer_model.h); a failure names its seed and prints
// the shortest failing sequence as Lua. The long run is
// bench/timer_model_soak.cpp.
#include "timer_model.h"

namespace {

class TimerModelTest : public TimerModel::Harness {};

TEST_F(TimerModelTest, RandomSequencesAgreeWithTheModel) {
    RunSeeds(1, 200, 30);
    // The sequences were compared, not skipped.
    if (fRuns.failures == 0) {
        EXPECT_EQ(fRuns.sequences, 200);
        EXPECT_GE(fChecks, 200 * 30);
        EXPECT_GT(fFrames, 200 * 10);
    }
}

} // namespace
