/*
 * Maps points, strided vertices and rectangles through a 2D affine matrix, and composes, inverts
 * and exports such matrices. The identity is a marker in element a, not real numbers, so methods
 * that calculate with the elements test IsIdentity first; otherwise the infinity would spread into
 * the results. The composing methods replace a marked matrix with real values before changing it.
 * Points go through MapPoint, and products through SetProduct.
 */
#include "Vun_Matrix.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vun {

namespace {

// Values below this count as zero.
constexpr float kEpsilon = 1.0f / 8388608.0f; // 2^-23

void MapPoint(const float* m, float& x, float& y) {
    // x and y are references, so both inputs are saved before x is overwritten; the y row needs
    // the old x.
    const float x0 = x;
    const float y0 = y;
    x = m[Matrix::kA] * x0 + m[Matrix::kB] * y0 + m[Matrix::kTx];
    y = m[Matrix::kC] * x0 + m[Matrix::kD] * y0 + m[Matrix::kTy];
}

// out <- l x r; either may be out's own values.
void SetProduct(const float* l, const float* r, Matrix& out) {
    // All six results are held in locals until the final Set, because out may share storage with l
    // or r. With l scaling x by 2 and r moving x by 3, tx becomes 2 * 3 = 6: r acts first.
    const float a = l[Matrix::kA] * r[Matrix::kA] + l[Matrix::kB] * r[Matrix::kC];
    const float b = l[Matrix::kA] * r[Matrix::kB] + l[Matrix::kB] * r[Matrix::kD];
    const float tx = l[Matrix::kA] * r[Matrix::kTx] + l[Matrix::kB] * r[Matrix::kTy] + l[Matrix::kTx];
    const float c = l[Matrix::kC] * r[Matrix::kA] + l[Matrix::kD] * r[Matrix::kC];
    const float d = l[Matrix::kC] * r[Matrix::kB] + l[Matrix::kD] * r[Matrix::kD];
    const float ty = l[Matrix::kC] * r[Matrix::kTx] + l[Matrix::kD] * r[Matrix::kTy] + l[Matrix::kTy];
    out.Set(a, b, tx, c, d, ty);
}

} // namespace

void Matrix::Set(float a, float b, float tx, float c, float d, float ty) {
    fData[kA] = a;
    fData[kB] = b;
    fData[kTx] = tx;
    fData[kC] = c;
    fData[kD] = d;
    fData[kTy] = ty;
}

void Matrix::Apply(Vertex2* points, int count) const {
    if (IsIdentity()) return;
    for (int i = 0; i < count; ++i) MapPoint(fData, points[i].x, points[i].y);
}

// Only the first two floats of each stride are rewritten; other vertex fields keep their bytes.
// Copying through xy means the points need no float alignment.
void Matrix::ApplyStrided(void* firstPoint, uint32_t stride, uint32_t count) const {
    if (IsIdentity()) return;
    auto* bytes = static_cast<unsigned char*>(firstPoint);
    for (uint32_t i = 0; i < count; ++i) {
        float xy[2];
        std::memcpy(xy, bytes + static_cast<size_t>(i) * stride, sizeof(xy));
        MapPoint(fData, xy[0], xy[1]);
        std::memcpy(bytes + static_cast<size_t>(i) * stride, xy, sizeof(xy));
    }
}

void Matrix::Apply(Rect& r) const {
    if (IsIdentity()) return;
    if (r.IsEmpty()) r = Rect(0.0f, 0.0f, 0.0f, 0.0f);

    const float a = fData[kA], b = fData[kB], tx = fData[kTx];
    const float c = fData[kC], d = fData[kD], ty = fData[kTy];

    if (std::fabs(b) < kEpsilon && std::fabs(c) < kEpsilon) {
        // No rotation or skew: each axis maps on its own.
        const float x0 = a * r.xMin + tx, x1 = a * r.xMax + tx;
        const float y0 = d * r.yMin + ty, y1 = d * r.yMax + ty;
        // A negative scale swaps the ends of an axis, so they are sorted again: with a = -2 and tx
        // = 0, the x range 1 to 3 maps to -2 and -6 and is stored as -6 to -2.
        r = Rect(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
        return;
    }

    // Any other affine map (rotation, non-uniform scale and skew mixed): the
    // bounds of all four mapped corners. Picking one diagonal pair per axis
    // only works for rotation and scale alone; composed transforms skew.
    Vertex2 corners[4];
    r.GetCorners(corners);
    Rect bounds;
    for (auto& p : corners) {
        MapPoint(fData, p.x, p.y);
        bounds.Union(p);
    }
    r = bounds;
}

// Adds the offset alone, ignoring scale and rotation. A marked identity returns early because its
// tx and ty may be left over from before SetIdentity.
void Matrix::ApplyTranslation(Vertex2& p) const {
    if (IsIdentity()) return;
    p.x += fData[kTx];
    p.y += fData[kTy];
}

void Matrix::Translate(float dx, float dy) {
    if (dx == 0.0f && dy == 0.0f) return;
    // SetIdentity changes only element a, so old offsets may remain. Writing the whole identity
    // first clears them and replaces the marker with a usable 1.
    if (IsIdentity()) Set(1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f);
    fData[kTx] += dx;
    fData[kTy] += dy;
}

void Matrix::Scale(float sx, float sy) {
    if (sx == 1.0f && sy == 1.0f) return;
    // Multiplying the marker by a positive factor would leave it infinite and lose the scale, so
    // the real values are stored instead.
    if (IsIdentity()) {
        Set(sx, 0.0f, 0.0f, 0.0f, sy, 0.0f);
        return;
    }
    // The offset is scaled along with its row because scaling follows the existing mapping: tx =
    // 10 with sx = 2 becomes 20.
    if (sx != 1.0f) {
        fData[kA] *= sx;
        fData[kB] *= sx;
        fData[kTx] *= sx;
    }
    if (sy != 1.0f) {
        fData[kC] *= sy;
        fData[kD] *= sy;
        fData[kTy] *= sy;
    }
}

void Matrix::Rotate(float degrees) {
    if (degrees == 0.0f) return;

    double angle = degrees;
    // Brings the angle into one positive turn, so that negative angles reach the quarter-turn
    // cases too: -90 / 360 floors to -1, which gives 270.
    angle -= std::floor(angle / 360.0) * 360.0;

    float cosine;
    float sine;
    // Quarter turns use exact values. The float cosine of 90 degrees is not quite 0, and the
    // residue would keep Apply(Rect&) from an exact axis-aligned result.
    if (std::fabs(angle) < kEpsilon) {
        cosine = 1.0f; sine = 0.0f;
    } else if (std::fabs(angle - 90.0) < kEpsilon) {
        cosine = 0.0f; sine = 1.0f;
    } else if (std::fabs(angle - 180.0) < kEpsilon) {
        cosine = -1.0f; sine = 0.0f;
    } else if (std::fabs(angle - 270.0) < kEpsilon) {
        cosine = 0.0f; sine = -1.0f;
    } else {
        const float radians = static_cast<float>(angle) * 0.017453292f;
        cosine = std::cos(radians);
        sine = std::sin(radians);
    }

    if (IsIdentity()) {
        Set(cosine, -sine, 0.0f, sine, cosine, 0.0f);
        return;
    }
    const float a = fData[kA], b = fData[kB], tx = fData[kTx];
    const float c = fData[kC], d = fData[kD], ty = fData[kTy];
    // The rotation multiplies from the left, so the offset turns as well: at 90 degrees, an offset
    // of (5, 0) becomes (0, 5).
    Set(cosine * a - sine * c, cosine * b - sine * d, cosine * tx - sine * ty,
        sine * a + cosine * c, sine * b + cosine * d, sine * tx + cosine * ty);
}

void Matrix::Concat(const Matrix& m) {
    if (m.IsIdentity()) return;
    // The product would read this matrix's marker as a number, so m is copied whole.
    if (IsIdentity()) {
        *this = m;
        return;
    }
    SetProduct(fData, m.fData, *this);
}

void Matrix::PreConcat(const Matrix& m) {
    if (m.IsIdentity()) return;
    if (IsIdentity()) {
        *this = m;
        return;
    }
    SetProduct(m.fData, fData, *this);
}

// The elements are read into locals before out is written, so out may be this matrix itself.
void Matrix::Invert(Matrix& out) const {
    if (IsIdentity()) {
        out.SetIdentity();
        return;
    }
    const float a = fData[kA], b = fData[kB], tx = fData[kTx];
    const float c = fData[kC], d = fData[kD], ty = fData[kTy];
    // Without rotation or skew each axis inverts alone, and only an exact zero counts as singular.
    // A scale of 0.0001 on both axes therefore still inverts, although its determinant of about
    // 1e-8 is below kEpsilon.
    if (b != 0.0f || c != 0.0f) {
        const float det = a * d - b * c;
        if (std::fabs(det) < kEpsilon) {
            out.Set(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
            return;
        }
        out.Set(d / det, -b / det, (b * ty - d * tx) / det,
                -c / det, a / det, (c * tx - a * ty) / det);
        return;
    }
    if (a != 0.0f && d != 0.0f) {
        // The offset is undone in the scaled-back units: a = 2 and tx = 6 give 0.5 and -3, so x =
        // 1 maps to 8 and back to 1.
        out.Set(1.0f / a, 0.0f, -tx / a, 0.0f, 1.0f / d, -ty / d);
    } else {
        out.Set(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    }
}

void Matrix::ToGLMatrix3x3(float out[9]) const {
    if (IsIdentity()) {
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::memcpy(out, identity, sizeof(identity));
        return;
    }
    // OpenGL's column-major order: each group of three is a column, which puts the offset in the
    // last group.
    const float m[9] = {fData[kA], fData[kC], 0.0f,
                        fData[kB], fData[kD], 0.0f,
                        fData[kTx], fData[kTy], 1.0f};
    std::memcpy(out, m, sizeof(m));
}

void Matrix::ToGLMatrix4x4(float out[16]) const {
    if (IsIdentity()) {
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        std::memcpy(out, identity, sizeof(identity));
        return;
    }
    // z passes through unchanged, and the offset sits in elements 12 and 13.
    const float m[16] = {fData[kA], fData[kC], 0.0f, 0.0f,
                         fData[kB], fData[kD], 0.0f, 0.0f,
                         0.0f, 0.0f, 1.0f, 0.0f,
                         fData[kTx], fData[kTy], 0.0f, 1.0f};
    std::memcpy(out, m, sizeof(m));
}

bool Matrix::Equals(const Matrix& m) const {
    if (this == &m) return true;
    // Two identity-marked matrices are the same mapping whatever their
    // unread elements hold.
    if (IsIdentity() && m.IsIdentity()) return true;
    // The comparison is exact, without tolerance. A marked identity differs from one spelled out
    // as 1, 0, 0, 0, 1, 0, such as Translate(3, 0) followed by Translate(-3, 0) leaves behind.
    for (int i = 0; i < kNumElements; ++i) {
        if (fData[i] != m.fData[i]) return false;
    }
    return true;
}

} // namespace Vun
