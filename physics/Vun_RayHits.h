#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

namespace Vun {

// What a ray cast keeps of what it hits, as a script names it: the closest
// hit (the default), any one hit, or every hit in the order reported or
// sorted by distance along the ray.
enum class RayCastBehaviour { kClosest, kAny, kUnsorted, kSorted };

inline RayCastBehaviour RayCastBehaviourForName(const char* name) {
    if (name && std::strcmp(name, "any") == 0) {
        return RayCastBehaviour::kAny;
    }
    if (name && std::strcmp(name, "unsorted") == 0) {
        return RayCastBehaviour::kUnsorted;
    }
    if (name && std::strcmp(name, "sorted") == 0) {
        return RayCastBehaviour::kSorted;
    }
    return RayCastBehaviour::kClosest;
}

// The hits of one ray cast, kept as its behaviour says. Hit has a float
// member fraction: where along the ray it lies.
template <typename Hit>
class RayHits {
public:
    explicit RayHits(RayCastBehaviour behaviour) : fBehaviour(behaviour) {}

    // Keeps a reported hit; returns what the kit's report callback returns,
    // the fraction of the ray the cast goes on to (0 ends it).
    float Keep(const Hit& hit) {
        switch (fBehaviour) {
        case RayCastBehaviour::kAny:
            fHits.push_back(hit);
            return 0.0f;
        case RayCastBehaviour::kUnsorted:
        case RayCastBehaviour::kSorted:
            fHits.push_back(hit);
            return 1.0f;
        case RayCastBehaviour::kClosest:
        default:
            // Later reports are nearer: the kit clips the ray here.
            fHits.assign(1, hit);
            return hit.fraction;
        }
    }

    // The hits kept, nearest first when sorted ones were asked for.
    std::vector<Hit>& Result() {
        if (fBehaviour == RayCastBehaviour::kSorted) {
            std::stable_sort(fHits.begin(), fHits.end(),
                             [](const Hit& a, const Hit& b) { return a.fraction < b.fraction; });
        }
        return fHits;
    }

private:
    RayCastBehaviour fBehaviour;
    std::vector<Hit> fHits;
};

} // namespace Vun
