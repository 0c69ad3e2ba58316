// Splitting a simple polygon outline into convex pieces, for physics
// bodies whose kit takes only convex polygons of at most 8 vertices. All
// predicates use an absolute tolerance of 0.1 outline units.
#pragma once

#include "Vun_Vertex2.h"

#include <cstdint>
#include <vector>

namespace Vun {

using Outline = std::vector<Vertex2>;

bool PointsCoincide(const Vertex2& p, const Vertex2& q);
bool PointOnLine(const Vertex2& p, const Vertex2& s1, const Vertex2& s2);
bool PointOnSegment(const Vertex2& p, const Vertex2& s1, const Vertex2& s2);
// The crossing point is written to out when out is given.
bool SegmentsIntersect(const Vertex2& a, const Vertex2& b, const Vertex2& c, const Vertex2& d, Vertex2* out);
// True when the ray from a through b (at or beyond b) crosses segment cd.
bool RayHitsSegment(const Vertex2& a, const Vertex2& b, const Vertex2& c, const Vertex2& d, Vertex2* out);
// Twice the signed area of the triangle; positive when it turns left.
float Orientation(const Vertex2& p1, const Vertex2& p2, const Vertex2& p3);

// 0 for a usable outline; bit 0 when two edges that do not meet cross,
// bit 1 when an edge has no other vertex on its left (clockwise or
// degenerate outlines).
uint32_t CheckOutline(const Outline& points);

// Convex pieces of a counter-clockwise (y up) simple outline, in the order
// they were found. Pieces of fewer than 3 vertices may be among them.
std::vector<Outline> DecomposeOutline(const Outline& points);

// Makes one fixture for each convex piece of at least 3 vertices, from its
// first 8 vertices moved by offset and then scaled. The physics library
// supplies createFixture, which turns the vertices into the kit's polygon
// and fixture and says whether one was made. True when one was.
using OutlineFixtureMaker = bool (*)(void* body, void* fixtureDefinition, void* context, const Vertex2* vertices,
                                     int32_t count);
bool AddBodyFromOutline(void* body, void* fixtureDefinition, void* context, OutlineFixtureMaker createFixture,
                        const Outline& points, const Vertex2& offset, const Vertex2& scale);

} // namespace Vun
