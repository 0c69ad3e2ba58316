// The command line every model soak takes, SEEDS [FIRST [LENGTH]]: how many
// random sequences to play, the seed of the first and the steps in each; and
// the line a soak prints of its run.
#pragma once

#include "model_driver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace KestroSoak {

struct Run {
    uint32_t seeds;
    uint32_t first;
    int length;
};

// Times play, which plays the run's seeds, and prints what they were, how
// long they took and how many failed; the soak ends the line with what it
// compared.
template <typename Play>
void Timed(const Run& run, const KestroTest::SeedCounts& counts, Play play) {
    const auto start = std::chrono::steady_clock::now();
    play();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%u sequences of %d steps from seed %u in %.1f s: %ld failed; ", run.seeds, run.length, run.first,
                seconds, counts.failures);
}

// Reads the command line into run, whose values stand where an argument is
// not given, then runs the soak's test; 2 for a line it cannot use.
inline int Main(int argc, char** argv, const char* name, Run& run) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc > 1) {
        run.seeds = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
    }
    if (argc > 2) {
        run.first = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
    }
    if (argc > 3) {
        run.length = std::atoi(argv[3]);
    }
    if (run.seeds == 0 || run.length <= 0) {
        std::fprintf(stderr, "usage: %s [SEEDS [FIRST [LENGTH]]]\n", name);
        return 2;
    }
    return RUN_ALL_TESTS();
}

} // namespace KestroSoak
