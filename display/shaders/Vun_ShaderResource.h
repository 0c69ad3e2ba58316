// What all instances of one effect share: its two compiled programs, the
// names and slots of its parameters, their defaults and its time transform.
#pragma once

#include "Vun_Uniform.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Vun {

class Program;
class ShaderData;

// Maps the total time of a frame to the time a time-dependent effect sees.
class TimeTransform {
public:
    enum Function : int32_t {
        kNone = 0,
        kModulo,
        kPingPong,
        kSine,
    };

    TimeTransform();

    // modulo: a = range; pingpong: a = range; sine: a = amplitude, period
    // (2 pi / period kept in b), c = shift.
    void SetModulo(float range);
    void SetPingPong(float range);
    void SetSine(float amplitude, float period, float shift);

    Function GetFunction() const { return fFunction; }
    float Evaluate(float time) const;

    // Hands the total-time uniform's value back in raw and gives the uniform
    // the transformed value (computed again only when stamp changes). False,
    // leaving everything alone, without uniform or function.
    bool Apply(Uniform* totalTime, float* raw, int32_t stamp);

private:
    Function fFunction;
    float fA;
    float fB;
    float fC;
    float fCachedValue;
    int32_t fStamp;
};

class ShaderResource {
public:
    enum ProgramMod : int32_t {
        kDefaultMod = 0,
        kTexCoordZMod = 1,

        kNumProgramMods
    };

    struct UniformSlot {
        int32_t fIndex;
        Uniform::DataType fDataType;
    };

    // A parameter's default and range, one entry per component. A component
    // whose minimum is not below its maximum is not clamped.
    struct ParameterRange {
        std::vector<float> fDefaults;
        std::vector<float> fMin;
        std::vector<float> fMax;

        // NaN reads as the default; the rest is held to the range.
        float Bound(size_t component, float value) const;
    };

    // Takes ownership of program (mod 0), which points back at the resource.
    ShaderResource(Program* program, int32_t category, const char* name);
    ~ShaderResource();

    ShaderResource(const ShaderResource&) = delete;
    ShaderResource& operator=(const ShaderResource&) = delete;

    Program* GetProgramMod(int32_t mod) const;
    // Stores program only into an empty slot (taking ownership); an
    // unstored program is deleted.
    void SetProgramMod(int32_t mod, Program* program);

    int32_t GetCategory() const { return fCategory; }
    const char* GetName() const { return fName.c_str(); }

    // The parameter's slot in the uniforms (uniform effects) or in the
    // vertex data; -1 when the effect has no such parameter.
    int32_t GetDataIndex(const char* name) const;
    // The parameter's uniform slot and type; -1 when the effect passes no
    // uniforms or has no such parameter.
    int32_t GetUniformDataIndex(const char* name, Uniform::DataType& dataType) const;

    void SetVertexDataIndex(const char* name, int32_t index) { fVertexDataMap[name] = index; }
    void SetUniformDataIndex(const char* name, int32_t index, Uniform::DataType type) {
        fUniformDataMap[name] = UniformSlot{index, type};
    }
    void SetParameterRange(const char* name, const ParameterRange& range) { fRanges[name] = range; }
    // Null when the parameter has no recorded default or range.
    const ParameterRange* GetParameterRange(const char* name) const;
    const std::map<std::string, int32_t>& GetVertexDataMap() const { return fVertexDataMap; }
    const std::map<std::string, UniformSlot>& GetUniformDataMap() const { return fUniformDataMap; }

    ShaderData* GetDefaultData() const { return fDefaultData; }
    // Takes ownership; the previous defaults are deleted.
    void SetDefaultData(ShaderData* data);

    TimeTransform* GetTimeTransform() const { return fTimeTransform; }
    // Takes ownership; the previous transform is deleted.
    void SetTimeTransform(TimeTransform* transform);

    bool UsesUniforms() const { return fUsesUniforms; }
    void SetUsesUniforms(bool on) { fUsesUniforms = on; }
    bool IsTimeDependent() const { return fIsTimeDependent; }
    void SetTimeDependent(bool on) { fIsTimeDependent = on; }

private:
    Program* fPrograms[kNumProgramMods];
    int32_t fCategory;
    std::string fName;
    std::map<std::string, int32_t> fVertexDataMap;
    std::map<std::string, UniformSlot> fUniformDataMap;
    std::map<std::string, ParameterRange> fRanges;
    ShaderData* fDefaultData;
    TimeTransform* fTimeTransform;
    bool fUsesUniforms;
    bool fIsTimeDependent;
};

} // namespace Vun
