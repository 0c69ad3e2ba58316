/*
 * Transforms caller-owned arrays of 2D points in place, one pass per call.
 */
#include "Vun_Vertex2.h"

namespace Vun {

void Vertex2_Translate(Vertex2* points, int count, float dx, float dy) {
    for (int i = 0; i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
}

void Vertex2_Scale(Vertex2* points, int count, float sx, float sy) {
    if (sx == 1.0f && sy == 1.0f) return;
    for (int i = 0; i < count; ++i) {
        points[i].x *= sx;
        points[i].y *= sy;
    }
}

void Vertex2_ScaleTranslate(Vertex2* points, int count, float sx, float sy, float tx, float ty) {
    if (sx == 1.0f && sy == 1.0f) {
        Vertex2_Translate(points, count, tx, ty);
        return;
    }
    for (int i = 0; i < count; ++i) {
        // The offset is added after scaling, so it is not scaled itself: 3 * 2 + 5 gives 11.
        points[i].x = points[i].x * sx + tx;
        points[i].y = points[i].y * sy + ty;
    }
}

void Vertex2_OutsetQuad(Vertex2 quad[4]) {
    // Taken before the loop, which moves points 0 and 2.
    const float cx = (quad[0].x + quad[2].x) * 0.5f;
    const float cy = (quad[0].y + quad[2].y) * 0.5f;
    for (int i = 0; i < 4; ++i) {
        // With x from 2 to 6 the centre is 4, giving 1 and 7; a coordinate equal to the centre
        // moves by -1.
        quad[i].x += quad[i].x > cx ? 1.0f : -1.0f;
        quad[i].y += quad[i].y > cy ? 1.0f : -1.0f;
    }
}

} // namespace Vun
