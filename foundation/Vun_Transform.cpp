/*
 * Keeps position, rotation and scale apart from the matrix built from them, so that several
 * changes cost one rebuild. Setters change the plain fields and clear the valid flag; Update
 * combines the fields, the offsets and the extra matrix into fMatrix and sets the flag again. One
 * integer holds both flags and the pointer to the owned extra matrix, so code that writes it must
 * preserve the bits it does not mean to change.
 */
#include "Vun_Transform.h"

#include <cmath>

namespace Vun {

namespace {
constexpr float kEpsilon = 1.0f / 8388608.0f; // 2^-23
}

static_assert(alignof(Matrix) >= 4, "the extra-matrix link keeps flags in its two low bits");

Transform::Transform()
    : fMatrix(), fX(0.0f), fY(0.0f), fRotation(0.0f), fXScale(1.0f), fYScale(1.0f), fFlagsAndLink(kValidFlag) {}

Transform::Transform(const Transform& other)
    : fMatrix(other.fMatrix),
      fX(other.fX),
      fY(other.fY),
      fRotation(other.fRotation),
      fXScale(other.fXScale),
      fYScale(other.fYScale),
      fFlagsAndLink(other.fFlagsAndLink & kFlagMask) {
    // The mask above dropped the other object's pointer. Linking a copy gives each object its own
    // matrix to delete.
    if (const Matrix* extra = other.ExtraMatrix()) {
        fFlagsAndLink |= reinterpret_cast<uintptr_t>(new Matrix(*extra));
    }
}

Transform& Transform::operator=(const Transform& other) {
    if (this == &other) return *this;
    const Matrix* extra = other.ExtraMatrix();
    // Allocated before anything is released, so a failed allocation leaves this object unchanged.
    Matrix* copy = extra ? new Matrix(*extra) : nullptr;
    delete ExtraMatrix();
    fMatrix = other.fMatrix;
    fX = other.fX;
    fY = other.fY;
    fRotation = other.fRotation;
    fXScale = other.fXScale;
    fYScale = other.fYScale;
    fFlagsAndLink = (other.fFlagsAndLink & kFlagMask) | reinterpret_cast<uintptr_t>(copy);
    return *this;
}

Transform::~Transform() {
    delete ExtraMatrix();
}

void Transform::Reset() {
    delete ExtraMatrix();
    fMatrix.SetIdentity();
    fX = 0.0f;
    fY = 0.0f;
    fRotation = 0.0f;
    fXScale = 1.0f;
    fYScale = 1.0f;
    // Assigning the whole word also drops the link to the deleted matrix. The cache is valid at
    // once because identity matches the reset fields.
    fFlagsAndLink = (fFlagsAndLink & kCompatibilityFlag) | kValidFlag;
}

void Transform::SetExtraMatrix(Matrix* m) {
    Matrix* current = ExtraMatrix();
    // Deleting here would free the very matrix being installed.
    if (m == current) return;
    delete current;
    // Leaving out kValidFlag makes the next Update rebuild with m.
    fFlagsAndLink = (fFlagsAndLink & kCompatibilityFlag) | reinterpret_cast<uintptr_t>(m);
}

void Transform::Translate(float dx, float dy) {
    fX += dx;
    fY += dy;
    Invalidate();
}

void Transform::SetScale(bool absolute, float sx, float sy) {
    if (absolute) {
        fXScale = sx;
        fYScale = sy;
    } else {
        fXScale *= sx;
        fYScale *= sy;
    }
    Invalidate();
}

void Transform::Rotate(float degrees) {
    fRotation += degrees;
    Invalidate();
}

void Transform::SetProperty(int kind, float value) {
    float* field;
    switch (kind) {
    case kOriginX: field = &fX; break;
    case kOriginY: field = &fY; break;
    case kScaleX: field = &fXScale; break;
    case kScaleY: field = &fYScale; break;
    case kRotation: field = &fRotation; break;
    default: return;
    }
    // A zero scale would make the matrix singular.
    if ((kind == kScaleX || kind == kScaleY) && std::fabs(value) < kEpsilon) return;
    // Setting the same value again keeps the cached matrix.
    if (std::fabs(value - *field) < kEpsilon) return;
    *field = value;
    Invalidate();
}

float Transform::GetProperty(int kind) const {
    switch (kind) {
    case kOriginX: return fX;
    case kOriginY: return fY;
    case kScaleX: return fXScale;
    case kScaleY: return fYScale;
    case kRotation: return fRotation;
    default: return 0.0f;
    }
}

void Transform::SetCompatibility(bool on) {
    if (on) fFlagsAndLink |= kCompatibilityFlag;
    else fFlagsAndLink &= ~kCompatibilityFlag;
}

const Matrix& Transform::Update(const Vertex2* anchorOffset, const Vertex2* trimOffset) {
    // The offsets are not compared with those of the last build, so a caller that changes them
    // must call Invalidate first.
    if (IsValid()) return fMatrix;

    Matrix m;
    if (anchorOffset) m.Translate(anchorOffset->x, anchorOffset->y);
    if (trimOffset) m.Translate(-trimOffset->x, -trimOffset->y);
    m.Scale(fXScale, fYScale);
    m.Rotate(fRotation);
    if (const Matrix* extra = ExtraMatrix()) m.PreConcat(*extra);

    float tx = fX;
    float ty = fY;
    // With fX = 100, anchor x = 10 and trim x = 3, tx becomes 103, or 93 in compatibility mode.
    if (anchorOffset && IsCompatibility()) {
        tx -= anchorOffset->x;
        ty -= anchorOffset->y;
    }
    if (trimOffset) {
        tx += trimOffset->x;
        ty += trimOffset->y;
    }
    m.Translate(tx, ty);

    fMatrix = m;
    fFlagsAndLink |= kValidFlag;
    return fMatrix;
}

} // namespace Vun
