// A render target: draws go into its texture.
#pragma once

#include "Vun_CPUResource.h"

namespace Vun
{

class Texture;

class FrameBufferObject : public CPUResource
{
	public:
		FrameBufferObject(Vun_Allocator* allocator, Texture* texture)
		:	CPUResource(allocator), fTexture(texture) {}

	public:
		ResourceType GetType() const override { return kFrameBufferObject; }
		Texture* GetTexture() const { return fTexture; }

	private:
		Texture* fTexture;
};

} // namespace Vun
