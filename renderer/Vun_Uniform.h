// A shader uniform value. Uniforms never get a GPU twin: their values travel
// in the command stream.
#pragma once

#include "Vun_CPUResource.h"

namespace Vun
{

class Uniform : public CPUResource
{
	public:
		typedef enum _DataType : std::int32_t
		{
			kScalar = 0,
			kVec2,
			kVec3,
			kVec4,
			kMat3,
			kMat4,

			kNumDataTypes
		}
		DataType;

		static DataType DataTypeForString(const char* name);
		static std::uint32_t GetNumValues(DataType type);

	public:
		Uniform(Vun_Allocator* allocator, DataType type);
		~Uniform() override;

	public:
		ResourceType GetType() const override { return kUniform; }
		void Allocate() override;
		void Deallocate() override;

	public:
		DataType GetDataType() const { return fDataType; }
		std::uint32_t GetNumValues() const { return GetNumValues(fDataType); }
		std::uint32_t GetSizeInBytes() const { return GetNumValues() * sizeof(float); }
		float* GetData() { return fData; }
		const float* GetData() const { return fData; }

		// Copy the first values in or out; values past the data type's count
		// are neither written nor read.
		void SetValue(float a);
		void SetValue(float a, float b);
		void SetValue(float a, float b, float c);
		void SetValue(float a, float b, float c, float d);
		void GetValue(float& a) const;
		void GetValue(float& a, float& b) const;
		void GetValue(float& a, float& b, float& c) const;
		void GetValue(float& a, float& b, float& c, float& d) const;

	private:
		void SetValues(const float* values, std::uint32_t count);
		void GetValues(float** values, std::uint32_t count) const;

	private:
		DataType fDataType;
		float* fData;
};

} // namespace Vun
