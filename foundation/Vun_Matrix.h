// 2D affine matrix {a, b, tx, c, d, ty}: x' = a*x + b*y + tx and
// y' = c*x + d*y + ty. The identity is marked by a = +infinity; the other
// five elements of an identity-marked matrix are not read.
#ifndef Vun_Matrix_H
#define Vun_Matrix_H

#include "Vun_Rect.h"
#include "Vun_Vertex2.h"

#include <cstdint>
#include <limits>

namespace Vun {

class Matrix {
public:
    enum Element { kA = 0, kB, kTx, kC, kD, kTy, kNumElements };

    static constexpr float kIdentityMarker = std::numeric_limits<float>::infinity();

    // A new matrix is the identity.
    Matrix() : fData{kIdentityMarker, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f} {}
    Matrix(float a, float b, float tx, float c, float d, float ty) : fData{a, b, tx, c, d, ty} {}
    Matrix(const Matrix& other) = default;
    Matrix& operator=(const Matrix& other) = default;

    void SetIdentity() { fData[kA] = kIdentityMarker; }
    bool IsIdentity() const { return fData[kA] == kIdentityMarker; }

    void Set(float a, float b, float tx, float c, float d, float ty);
    const float* Data() const { return fData; }
    float Get(Element e) const { return fData[e]; }

    void Apply(Vertex2& p) const {
        // Every drawn vertex and corner comes here: kept inline.
        if (IsIdentity()) return;
        const float x = p.x;
        const float y = p.y;
        p.x = fData[kA] * x + fData[kB] * y + fData[kTx];
        p.y = fData[kC] * x + fData[kD] * y + fData[kTy];
    }
    void Apply(Vertex2* points, int count) const;
    // The axis-aligned bounds of the mapped rect. An empty rect counts as
    // {0, 0, 0, 0}, so the result is the zero-size rect at (tx, ty).
    void Apply(Rect& r) const;
    // Maps x, y of every used vertex of a renderer geometry in place (any type
    // with GetVertexData() and GetVerticesUsed() whose vertices start with x, y)
    // and returns the vertex count.
    template <class G>
    uint32_t ApplyToGeometry(G& geometry) const;
    // Maps count points stored stride bytes apart, each starting with x, y.
    void ApplyStrided(void* firstPoint, uint32_t stride, uint32_t count) const;

    void ApplyTranslation(Vertex2& p) const;
    float ScaleValue(float v) const { return IsIdentity() ? v : v * fData[kA]; }

    // Each of these happens after the existing mapping.
    void Translate(float dx, float dy);
    void Scale(float sx, float sy);
    void Rotate(float degrees);

    // this <- this x m: m's mapping first, then this one.
    void Concat(const Matrix& m);
    // this <- m x this: this mapping first, then m's.
    void PreConcat(const Matrix& m);

    // A singular matrix gives the all-zero matrix.
    void Invert(Matrix& out) const;

    void ToGLMatrix3x3(float out[9]) const;
    void ToGLMatrix4x4(float out[16]) const;

    bool Equals(const Matrix& m) const;

private:
    float fData[kNumElements];
};

template <class G>
uint32_t Matrix::ApplyToGeometry(G& geometry) const {
    const uint32_t count = geometry.GetVerticesUsed();
    auto* vertices = geometry.GetVertexData();
    if (vertices && count > 0) {
        ApplyStrided(&vertices[0].x, static_cast<uint32_t>(sizeof(vertices[0])), count);
    }
    return count;
}

} // namespace Vun

#endif // Vun_Matrix_H
