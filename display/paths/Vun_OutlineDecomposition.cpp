/*
 * Cuts a polygon outline into convex pieces and hands them to a fixture maker given by the caller.
 * DecomposeOutline works through a queue: it looks in the front outline for a corner that turns
 * right, extends the edge leading into that corner until it meets the nearest other edge, and
 * queues the two halves again. An outline without such a corner goes to the result. The point and
 * segment predicates serve these cuts, and CheckOutline uses them to judge an outline without
 * changing it. No state is kept between calls.
 */
#include "Vun_OutlineDecomposition.h"

#include "Vun_Log.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace Vun {

namespace {

constexpr float kTolerance = 0.1f;
// More than 64 waiting pieces, or more than 64 * 128 = 8192 passes, ends the loop in
// DecomposeOutline with the pieces found so far.
constexpr size_t kMaxQueued = 64;
constexpr size_t kMaxWalk = 128;
// Also the size of the vertex buffer in AddBodyFromOutline, so the count passed on must be capped
// by it.
constexpr size_t kMaxPieceVertices = 8;
constexpr size_t kMaxPasses = kMaxQueued * kMaxWalk;

float Cross(const Vertex2& a, const Vertex2& b, const Vertex2& c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// The range is widened at both ends because a horizontal or vertical segment has no width on one
// axis and would miss slightly rounded points.
bool Between(float value, float end1, float end2) {
    return value >= std::min(end1, end2) - kTolerance && value <= std::max(end1, end2) + kTolerance;
}

// The crossing point of lines ab and cd; false when they are parallel.
bool Crossing(const Vertex2& a, const Vertex2& b, const Vertex2& c, const Vertex2& d, Vertex2& x) {
    const float denominator = (b.y - a.y) * (d.x - c.x) - (d.y - c.y) * (b.x - a.x);
    if (denominator == 0.0f) {
        return false;
    }
    // t is the position along ab, 0 at a and 1 at b, and may lie outside that range; the callers
    // do the limiting. For a (0,0), b (2,0), c (1,-1), d (1,1) the denominator is -4, t is -2 / -4
    // = 0.5 and x is (1,0).
    const float t = ((d.x - c.x) * (c.y - a.y) - (c.x - a.x) * (d.y - c.y)) / denominator;
    x = Vertex2{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
    return true;
}

float SquaredDistance(const Vertex2& p, const Vertex2& q) {
    return (p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y);
}

} // namespace

bool PointsCoincide(const Vertex2& p, const Vertex2& q) {
    return std::fabs(p.x - q.x) < kTolerance && std::fabs(p.y - q.y) < kTolerance;
}

bool PointOnLine(const Vertex2& p, const Vertex2& s1, const Vertex2& s2) {
    if (std::fabs(s2.x - s1.x) > kTolerance) {
        // The distance is taken along y, not at right angles, so steep lines are stricter: for the
        // line from (0,0) to (1,10), the point (0.5, 5.2) is 0.2 off and fails.
        return std::fabs(p.y - (s1.y + (s2.y - s1.y) / (s2.x - s1.x) * (p.x - s1.x))) < kTolerance;
    }
    return std::fabs(p.x - s1.x) < kTolerance;
}

bool PointOnSegment(const Vertex2& p, const Vertex2& s1, const Vertex2& s2) {
    return Between(p.x, s1.x, s2.x) && Between(p.y, s1.y, s2.y) && PointOnLine(p, s1, s2);
}

bool SegmentsIntersect(const Vertex2& a, const Vertex2& b, const Vertex2& c, const Vertex2& d, Vertex2* out) {
    Vertex2 x;
    if (!Crossing(a, b, c, d, x) || !PointOnSegment(x, a, b) || !PointOnSegment(x, c, d)) {
        return false;
    }
    if (out) {
        *out = x;
    }
    return true;
}

bool RayHitsSegment(const Vertex2& a, const Vertex2& b, const Vertex2& c, const Vertex2& d, Vertex2* out) {
    Vertex2 x;
    // b lying between a and x means that x is at or past b, which turns the line test into a ray
    // test.
    if (!Crossing(a, b, c, d, x) || !PointOnSegment(b, a, x) || !PointOnSegment(x, c, d)) {
        return false;
    }
    if (out) {
        *out = x;
    }
    return true;
}

float Orientation(const Vertex2& p1, const Vertex2& p2, const Vertex2& p3) {
    return Cross(p1, p2, p3);
}

uint32_t CheckOutline(const Outline& points) {
    const size_t n = points.size();
    uint32_t flags = 0;
    for (size_t i = 0; i < n; ++i) {
        const Vertex2& p = points[i];
        const Vertex2& q = points[(i + 1) % n];
        bool left = false;
        // One vertex strictly to the left settles this edge. Points in line with it give 0 and do
        // not count.
        for (size_t h = 0; h < n && !left; ++h) {
            if (h != i && h != (i + 1) % n) {
                left = Cross(p, q, points[h]) > 0.0f;
            }
        }
        if (!left) {
            flags |= 2u;
        }
        for (size_t h = 0; h < n; ++h) {
            // An edge meets itself and its two neighbours in any outline, so these are left out.
            if (h == i || h == (i + 1) % n || (h + 1) % n == i) {
                continue;
            }
            if (SegmentsIntersect(p, q, points[h], points[(h + 1) % n], nullptr)) {
                flags |= 1u;
            }
        }
    }
    return flags;
}

std::vector<Outline> DecomposeOutline(const Outline& outline) {
    std::vector<Outline> result;
    std::deque<Outline> queue{outline};
    // Besides the queue, the passes are bounded: no input keeps the loop
    // going however its pieces come out.
    size_t passes = 0;
    while (!queue.empty()) {
        if (queue.size() > kMaxQueued || ++passes > kMaxPasses) {
            // clang-format off
            Vun_LogPrintf("WARNING: The generation of the physics body for this outline had to be cut short. Please provide a simpler input.\n");
            // clang-format on
            break;
        }
        // p refers into the queue, so it must not be used after pop_front: results are stored
        // before the pop, and the halves are built as copies.
        const Outline& p = queue.front();
        const size_t n = p.size();
        auto at = [&p, n](size_t i) -> const Vertex2& { return p[i % n]; };

        size_t i = 0;
        // Stops at the first right turn, which is at corner i + 1. Straight corners and NaN
        // results are not negative and pass as convex. An empty outline ends the loop before any
        // modulo by n.
        while (i < n && !(Cross(at(i), at(i + 1), at(i + 2)) < 0.0f)) {
            ++i;
        }
        if (i == n) {
            result.push_back(p);
            queue.pop_front();
            continue;
        }
        const Vertex2 a = at(i);
        const size_t b = (i + 1) % n;
        const Vertex2 bPoint = at(b);

        bool hit = false;
        size_t j = 0;
        Vertex2 x{0.0f, 0.0f};
        float nearest = 0.0f;
        for (size_t edge = 0; edge < n; ++edge) {
            Vertex2 crossing;
            if (edge == i || edge == b || !RayHitsSegment(a, bPoint, at(edge), at(edge + 1), &crossing)) {
                continue;
            }
            // The ray may cross several edges of a concave outline, and a cut to a farther one
            // would run outside it. Squared distances are enough to compare.
            const float d = SquaredDistance(crossing, bPoint);
            if (!hit || d < nearest) {
                hit = true;
                nearest = d;
                j = edge;
                x = crossing;
            }
        }
        if (!hit) {
            // Only an outline that crosses itself gets here; splitting it
            // further cannot help, and keeping it whole ends the work.
            result.push_back(p);
            queue.pop_front();
            continue;
        }
        const size_t m = (j + 1) % n;

        // For (0,0) (2,0) (2,1) (1,1) (1,2) (0,2) the right turn is at b = 3, the ray from (2,1)
        // through (1,1) meets edge j = 5 at x = (0,1), and m = 0. first ends up as (0,0) (2,0)
        // (2,1) (0,1) and second as (0,1) (1,1) (1,2) (0,2).
        Outline first;
        Outline second;
        // When x falls on an end of edge j, that vertex stands in for it, and adding x would
        // double the point.
        if (!PointsCoincide(x, at(m))) {
            first.push_back(x);
        }
        if (!PointsCoincide(x, at(j))) {
            second.push_back(x);
        }
        if (m != i) {
            size_t k = i;
            size_t walked = 0;
            bool reached = false;
            while (walked < kMaxWalk) {
                first.push_back(at(k));
                ++walked;
                if (k == (m + 1) % n) {
                    reached = true;
                    break;
                }
                k = (k + n - 1) % n;
            }
            if (reached && !PointOnSegment(at(m), first.back(), a)) {
                first.push_back(at(m));
            }
            // The walk ran backwards from a, so reversing restores the turning direction that the
            // right-turn test depends on. The other half is walked forwards and needs no reversal.
            std::reverse(first.begin(), first.end());
        }
        if (b != j) {
            size_t k = b;
            size_t walked = 0;
            bool reached = false;
            while (walked < kMaxWalk) {
                second.push_back(at(k));
                ++walked;
                if (k == (j + n - 1) % n) {
                    reached = true;
                    break;
                }
                k = (k + 1) % n;
            }
            if (reached && !PointOnSegment(at(j), second.back(), bPoint)) {
                second.push_back(at(j));
            }
        }
        // A cut that leaves a whole piece as it was (a sliver beside it)
        // would be made again and again: the piece is kept as it is.
        const bool stuck = (first.size() >= n && second.size() < 3) || (second.size() >= n && first.size() < 3);
        if (stuck) {
            result.push_back(p);
            queue.pop_front();
            continue;
        }
        queue.pop_front();
        queue.push_back(std::move(first));
        queue.push_back(std::move(second));
    }
    return result;
}

bool AddBodyFromOutline(void* body, void* fixtureDefinition, void* context, OutlineFixtureMaker createFixture,
                        const Outline& points, const Vertex2& offset, const Vertex2& scale) {
    if (!createFixture) {
        return false;
    }
    bool created = false;
    for (const Outline& piece : DecomposeOutline(points)) {
        if (piece.size() < 3) {
            continue;
        }
        const size_t count = std::min(piece.size(), kMaxPieceVertices);
        Vertex2 vertices[kMaxPieceVertices];
        for (size_t k = 0; k < count; ++k) {
            vertices[k] = Vertex2{(piece[k].x + offset.x) * scale.x, (piece[k].y + offset.y) * scale.y};
        }
        // The call stands before the || so that it runs for each piece; the other way round, the
        // first success would skip the rest.
        created = createFixture(body, fixtureDefinition, context, vertices, static_cast<int32_t>(count)) || created;
    }
    return created;
}

} // namespace Vun
