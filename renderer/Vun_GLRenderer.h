// The OpenGL ES 2.0 renderer: two GL command buffers and the GL twins.
#pragma once

#include "Vun_GLResources.h"
#include "Vun_Renderer.h"

namespace Vun
{

class GLRenderer : public Renderer
{
	public:
		// The platform's twin of the camera texture (a GLTexture subclass).
		typedef GPUResource* (*VideoTextureFactory)(const CPUResource* resource);
		static void SetVideoTextureFactory(VideoTextureFactory factory);

	public:
		explicit GLRenderer(Vun_Allocator* allocator);
		~GLRenderer() override;

	public:
		GPUResource* Create(const CPUResource* resource) override;
		void ReleaseGPUResources() override;

		const GLBatchBuffers& GetBatchBuffers() const { return fBatchBuffers; }

	protected:
		void Submit() override;

	private:
		GLBatchBuffers fBatchBuffers;
};

} // namespace Vun
