/*
 * Owns the float array behind a shader uniform and copies values in and out of it. The data type
 * fixes the array's length at construction, and the SetValue and GetValue overloads all pass
 * through SetValues and GetValues, which clamp to that length.
 */
#include "Vun_Uniform.h"

#include <cstdlib>
#include <cstring>

namespace Vun
{

Uniform::DataType Uniform::DataTypeForString(const char* name)
{
	// The order must match the DataType enumerators, because the index found is cast straight to
	// the type.
	static const char* const kNames[] = { "scalar", "vec2", "vec3", "vec4", "mat3", "mat4" };
	if (name)
	{
		for (int i = 0; i < kNumDataTypes; ++i)
		{
			if (0 == std::strcmp(name, kNames[i])) { return static_cast<DataType>(i); }
		}
	}
	// Null and unknown names both give a scalar.
	return kScalar;
}

std::uint32_t Uniform::GetNumValues(DataType type)
{
	switch (type)
	{
		case kScalar: return 1;
		case kVec2: return 2;
		case kVec3: return 3;
		case kVec4: return 4;
		case kMat3: return 9;
		case kMat4: return 16;
		default: return 0;
	}
}

Uniform::Uniform(Vun_Allocator* allocator, DataType type)
:	CPUResource(allocator),
	fDataType(type),
	fData(nullptr)
{
	Allocate();
}

Uniform::~Uniform()
{
	Deallocate();
}

void Uniform::Allocate()
{
	// Freeing first keeps a repeated call from leaking the old array; its values are lost.
	Deallocate();
	const std::uint32_t bytes = GetSizeInBytes();
	if (bytes > 0)
	{
		fData = static_cast<float*>(std::malloc(bytes));
	}
}

void Uniform::Deallocate()
{
	std::free(fData);
	fData = nullptr;
}

void Uniform::SetValues(const float* values, std::uint32_t count)
{
	const std::uint32_t n = GetNumValues();
	if (!fData) { return; }
	// Four values given to a vec2 copy only two; one value given to a vec4 leaves the other three
	// as they were.
	std::memcpy(fData, values, sizeof(float) * (count < n ? count : n));
}

void Uniform::GetValues(float** values, std::uint32_t count) const
{
	const std::uint32_t n = GetNumValues();
	if (!fData) { return; }
	// values holds one pointer per output, so outputs past the type's count keep what the caller
	// had in them.
	for (std::uint32_t i = 0; i < count && i < n; ++i) { *values[i] = fData[i]; }
}

void Uniform::SetValue(float a) { const float v[] = { a }; SetValues(v, 1); }
void Uniform::SetValue(float a, float b) { const float v[] = { a, b }; SetValues(v, 2); }
void Uniform::SetValue(float a, float b, float c) { const float v[] = { a, b, c }; SetValues(v, 3); }
void Uniform::SetValue(float a, float b, float c, float d) { const float v[] = { a, b, c, d }; SetValues(v, 4); }
void Uniform::GetValue(float& a) const { float* v[] = { &a }; GetValues(v, 1); }
void Uniform::GetValue(float& a, float& b) const { float* v[] = { &a, &b }; GetValues(v, 2); }
void Uniform::GetValue(float& a, float& b, float& c) const { float* v[] = { &a, &b, &c }; GetValues(v, 3); }
void Uniform::GetValue(float& a, float& b, float& c, float& d) const { float* v[] = { &a, &b, &c, &d }; GetValues(v, 4); }

} // namespace Vun
