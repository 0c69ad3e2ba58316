/*
 * Holds what the instances of one effect have in common and lets the GL command buffer reach the
 * effect's time transform through a table of hooks. Creating a resource installs the hooks and
 * stores its first program, which is given a pointer back to the resource; the hooks follow that
 * pointer to the transform. The transform swaps the total-time uniform's value for its own result,
 * which it caches by stamp. Parameter lookups go to the uniform map or the vertex map, as one flag
 * decides.
 */
#include "Vun_ShaderResource.h"

#include "Vun_GLCommandBuffer.h"
#include "Vun_Program.h"
#include "Vun_ShaderData.h"

#include <algorithm>
#include <cmath>

namespace Vun {

namespace {

// The command buffer reaches an effect's time transform through the
// program's back pointer to its resource.
TimeTransform* TransformForProgram(const Program* program) {
    // A null program, or one without a resource, yields no transform; ApplyTransform then returns
    // false and the uniform keeps its value.
    const ShaderResource* resource = program ? program->GetShaderResource() : nullptr;
    return resource ? resource->GetTimeTransform() : nullptr;
}

bool ApplyTransform(TimeTransform* transform, Uniform* totalTime, float* raw, uint32_t stamp) {
    return transform && transform->Apply(totalTime, raw, static_cast<int32_t>(stamp));
}

const GLCommandBuffer::TimeTransformHooks kHooks = {&TransformForProgram, &ApplyTransform};

// Installed with the first resource made.
void InstallHooks() {
    // The static initialiser runs once, on the first constructor call; the comma expression only
    // gives it a value to store.
    static const bool sInstalled = (GLCommandBuffer::SetTimeTransformHooks(&kHooks), true);
    (void)sInstalled;
}

} // namespace

// ----------------------------------------------------------------------------
// TimeTransform

TimeTransform::TimeTransform()
    : fFunction(kNone), fA(0.0f), fB(0.0f), fC(0.0f), fCachedValue(0.0f), fStamp(-1) {}

void TimeTransform::SetModulo(float range) {
    fFunction = kModulo;
    fA = range;
}

void TimeTransform::SetPingPong(float range) {
    fFunction = kPingPong;
    fA = range;
}

void TimeTransform::SetSine(float amplitude, float period, float shift) {
    fFunction = kSine;
    fA = amplitude;
    // Keeps the angular frequency, so Evaluate only multiplies: a period of 2000 gives about
    // 0.00314, and t = 500 then reaches sin(pi / 2), the full amplitude when the shift is 0.
    fB = static_cast<float>(2.0 * M_PI / static_cast<double>(period));
    fC = shift;
}

float TimeTransform::Evaluate(float t) const {
    switch (fFunction) {
    case kModulo:
        return std::fmod(t, fA);
    case kPingPong: {
        // Folds a sawtooth of twice the range into a triangle: with fA = 10, t = 13 gives m = 13
        // and returns 7, while t = 23 gives m = 3 and returns 3.
        const float m = std::fmod(t, 2.0f * fA);
        return m <= fA ? m : 2.0f * fA - m;
    }
    case kSine:
        return fA * std::sin(fB * t + fC);
    default:
        return t;
    }
}

bool TimeTransform::Apply(Uniform* totalTime, float* raw, int32_t stamp) {
    if (!totalTime || fFunction == kNone) {
        return false;
    }
    float value = 0.0f;
    totalTime->GetValue(value);
    // The untransformed time has to be taken here, before SetValue below overwrites it.
    if (raw) {
        *raw = value;
    }
    // With an unchanged stamp the cached result is written again and the value just read is
    // ignored, so a second call does not transform an already transformed time.
    if (stamp != fStamp) {
        fStamp = stamp;
        fCachedValue = Evaluate(value);
    }
    totalTime->SetValue(fCachedValue);
    return true;
}

// ----------------------------------------------------------------------------
// ShaderResource

ShaderResource::ShaderResource(Program* program, int32_t category, const char* name)
    : fPrograms{nullptr, nullptr},
      fCategory(category),
      fName(name ? name : ""),
      fVertexDataMap(),
      fUniformDataMap(),
      fDefaultData(nullptr),
      fTimeTransform(nullptr),
      fUsesUniforms(false),
      fIsTimeDependent(false) {
    InstallHooks();
    // The slots must already be null here, because SetProgramMod deletes a program meant for an
    // occupied slot. A null program simply leaves the slot empty.
    SetProgramMod(kDefaultMod, program);
}

ShaderResource::~ShaderResource() {
    // The resource owns everything passed to its constructor and setters. Deleting null does
    // nothing, so unset members need no test.
    delete fDefaultData;
    delete fTimeTransform;
    for (Program*& program : fPrograms) {
        delete program;
        program = nullptr;
    }
}

Program* ShaderResource::GetProgramMod(int32_t mod) const {
    return (mod >= 0 && mod < kNumProgramMods) ? fPrograms[mod] : nullptr;
}

void ShaderResource::SetProgramMod(int32_t mod, Program* program) {
    if (!program) {
        return;
    }
    // The first program in a slot stays for the life of the resource. One rejected here is gone
    // when the call returns, and the caller's pointer with it.
    if (mod < 0 || mod >= kNumProgramMods || fPrograms[mod]) {
        delete program;
        return;
    }
    fPrograms[mod] = program;
    // TransformForProgram depends on this back pointer; without it the effect's time would stay
    // untransformed.
    program->SetShaderResource(this);
}

int32_t ShaderResource::GetDataIndex(const char* name) const {
    if (!name) {
        return -1;
    }
    // There is no fallback from one map to the other: a name registered only as vertex data is not
    // found while the flag is on.
    if (fUsesUniforms) {
        const auto it = fUniformDataMap.find(name);
        return it != fUniformDataMap.end() ? it->second.fIndex : -1;
    }
    const auto it = fVertexDataMap.find(name);
    return it != fVertexDataMap.end() ? it->second : -1;
}

const ShaderResource::ParameterRange* ShaderResource::GetParameterRange(const char* name) const {
    if (!name) {
        return nullptr;
    }
    const auto it = fRanges.find(name);
    return it != fRanges.end() ? &it->second : nullptr;
}

float ShaderResource::ParameterRange::Bound(size_t component, float value) const {
    // NaN fails every comparison and would pass through the clamp below unchanged, so it is
    // replaced first.
    if (std::isnan(value)) {
        return component < fDefaults.size() ? fDefaults[component] : 0.0f;
    }
    // With a range of 0 to 1, 1.5 becomes 1 and -2 becomes 0. A component missing from either
    // vector passes unchanged.
    if (component < fMin.size() && component < fMax.size() && fMin[component] < fMax[component]) {
        value = std::min(std::max(value, fMin[component]), fMax[component]);
    }
    return value;
}

int32_t ShaderResource::GetUniformDataIndex(const char* name, Uniform::DataType& dataType) const {
    if (!fUsesUniforms || !name) {
        return -1;
    }
    const auto it = fUniformDataMap.find(name);
    if (it == fUniformDataMap.end()) {
        return -1;
    }
    // Written only on success, so a caller has to check for -1 before using the type.
    dataType = it->second.fDataType;
    return it->second.fIndex;
}

void ShaderResource::SetDefaultData(ShaderData* data) {
    // Setting the current object again must not delete it, since it would then be kept as a
    // dangling pointer.
    if (data == fDefaultData) {
        return;
    }
    delete fDefaultData;
    fDefaultData = data;
}

void ShaderResource::SetTimeTransform(TimeTransform* transform) {
    if (transform == fTimeTransform) {
        return;
    }
    delete fTimeTransform;
    fTimeTransform = transform;
}

} // namespace Vun
