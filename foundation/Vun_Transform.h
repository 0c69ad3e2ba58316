// Position, rotation (degrees) and scale of a display object, with the local
// matrix cached until one of them changes.
#ifndef Vun_Transform_H
#define Vun_Transform_H

#include "Vun_Matrix.h"
#include "Vun_Vertex2.h"

#include <cstdint>

namespace Vun {

class Transform {
public:
    enum Property {
        kOriginX = 0,
        kOriginY,
        kScaleX,
        kScaleY,
        kRotation,
    };

    Transform();
    Transform(const Transform& other);
    Transform& operator=(const Transform& other);
    ~Transform();

    // Identity, position 0, rotation 0, scales 1, no extra matrix; the cache
    // is valid and the compatibility mode keeps its value.
    void Reset();

    // Takes ownership of m (allocated with new), which is applied between the
    // rotation and the translation. Null removes the extra matrix.
    void SetExtraMatrix(Matrix* m);
    const Matrix* GetExtraMatrix() const { return ExtraMatrix(); }

    bool IsIdentity() const { return IsValid() && fMatrix.IsIdentity(); }

    void Translate(float dx, float dy);
    // absolute: the scales become sx, sy; otherwise they are multiplied.
    void SetScale(bool absolute, float sx, float sy);
    void Rotate(float degrees);

    // Changes x, y, xScale, yScale or rotation; a change below 2^-23 and a
    // scale whose size is below 2^-23 are ignored. Other kinds are ignored.
    void SetProperty(int kind, float value);
    float GetProperty(int kind) const;

    float GetX() const { return fX; }
    float GetY() const { return fY; }
    float GetRotation() const { return fRotation; }
    float GetXScale() const { return fXScale; }
    float GetYScale() const { return fYScale; }

    void Invalidate() { fFlagsAndLink &= ~kValidFlag; }
    bool IsValid() const { return (fFlagsAndLink & kValidFlag) != 0; }
    // In compatibility mode the anchor offset is not added back with the
    // position.
    void SetCompatibility(bool on);
    bool IsCompatibility() const { return (fFlagsAndLink & kCompatibilityFlag) != 0; }

    // Rebuilds the cached matrix when it is not valid: translate by the anchor
    // offset, translate by minus the trim offset, scale, rotate, the extra
    // matrix, then translate by the position (minus the anchor offset in
    // compatibility mode, plus the trim offset). Both offsets are optional.
    const Matrix& Update(const Vertex2* anchorOffset = nullptr, const Vertex2* trimOffset = nullptr);
    const Matrix& GetMatrix() const { return fMatrix; }

private:
    static constexpr uintptr_t kValidFlag = 0x1;
    static constexpr uintptr_t kCompatibilityFlag = 0x2;
    static constexpr uintptr_t kFlagMask = 0x3;

    Matrix* ExtraMatrix() const { return reinterpret_cast<Matrix*>(fFlagsAndLink & ~kFlagMask); }

    Matrix fMatrix;
    float fX;
    float fY;
    float fRotation;
    float fXScale;
    float fYScale;
    // Bit 0: the cached matrix is valid; bit 1: compatibility mode; the rest,
    // when non-zero, points to the owned extra matrix.
    uintptr_t fFlagsAndLink;
};

} // namespace Vun

#endif // Vun_Transform_H
