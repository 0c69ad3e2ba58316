// 2D point and operations on contiguous arrays of points.
#ifndef Vun_Vertex2_H
#define Vun_Vertex2_H

namespace Vun {

struct Vertex2 {
    float x;
    float y;
};

// Each operation does nothing for count <= 0.
void Vertex2_Translate(Vertex2* points, int count, float dx, float dy);
// Nothing when sx and sy are both 1.
void Vertex2_Scale(Vertex2* points, int count, float sx, float sy);
// x * sx + tx, y * sy + ty; only the additions when sx and sy are both 1.
void Vertex2_ScaleTranslate(Vertex2* points, int count, float sx, float sy, float tx, float ty);
// Moves each of the four points of a quad one unit away from the quad's
// centre (the midpoint of points 0 and 2) on each axis.
void Vertex2_OutsetQuad(Vertex2 quad[4]);

} // namespace Vun

#endif // Vun_Vertex2_H
