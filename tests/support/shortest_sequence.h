// The shortest failing sequence of a model test, to print with its seed.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace KestroTest {

// The steps after the failing one are cut, then steps are dropped one at a
// time, from the end, while what is left still fails; failure becomes the
// message of the last failing play. play(steps, failedAt) plays a sequence
// and gives its failure ("" for none) with the index of the failing step.
template <typename Step, typename Play>
std::vector<Step> ShortestFailingSequence(std::vector<Step> steps, size_t failedAt, std::string& failure, Play play) {
    steps.resize(failedAt + 1);
    bool dropped = true;
    while (dropped) {
        dropped = false;
        for (size_t i = steps.size(); i-- > 0;) {
            if (i >= steps.size()) {
                continue; // cut off by an earlier drop
            }
            std::vector<Step> shorter = steps;
            shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(i));
            size_t at = 0;
            std::string message = play(shorter, at);
            if (!message.empty()) {
                shorter.resize(at + 1);
                steps = std::move(shorter);
                failure = std::move(message);
                dropped = true;
            }
        }
    }
    return steps;
}

} // namespace KestroTest
