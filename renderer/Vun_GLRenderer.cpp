/*
 * Sets up the GL side of the renderer: two command buffers drawing through one shared set of batch
 * buffers, and GL twins chosen by resource type.
 */
#include "Vun_GLRenderer.h"
#include "Vun_GLApi.h"
#include "Vun_GLCommandBuffer.h"
#include "Vun_GLResources.h"

namespace Vun
{

namespace
{

GLRenderer::VideoTextureFactory sVideoTextureFactory = nullptr;

} // namespace

void GLRenderer::SetVideoTextureFactory(VideoTextureFactory factory)
{
	sVideoTextureFactory = factory;
}

GLRenderer::GLRenderer(Vun_Allocator* allocator)
:	Renderer(allocator)
{
	GLCommandBuffer* front = new GLCommandBuffer(allocator);
	GLCommandBuffer* back = new GLCommandBuffer(allocator);
	// Both keep a plain pointer to this member, so no replay may outlast it.
	front->SetBatchBuffers(&fBatchBuffers);
	back->SetBatchBuffers(&fBatchBuffers);
	fFrontCommandBuffer = front;
	fBackCommandBuffer = back;
}

GLRenderer::~GLRenderer()
{
	// The buffers go with the renderer: a frame still replaying draws from them.
	WaitForReplay();
	// The batch buffers' own destructor frees no GL names.
	fBatchBuffers.Destroy();
}

void GLRenderer::ReleaseGPUResources()
{
	Renderer::ReleaseGPUResources();
	// This also zeroes the names, so a later draw creates the buffers afresh.
	fBatchBuffers.Destroy();
}

void GLRenderer::Submit()
{
	GL().Flush();
}

GPUResource* GLRenderer::Create(const CPUResource* resource)
{
	switch (resource->GetType())
	{
		case CPUResource::kFrameBufferObject: return new GLFrameBufferObject();
		case CPUResource::kGeometry: return new GLGeometry();
		case CPUResource::kProgram: return new GLProgram();
		case CPUResource::kTexture: return new GLTexture();
		// Without an installed factory a video texture gets no twin.
		case CPUResource::kVideoTexture: return sVideoTextureFactory ? sVideoTextureFactory(resource) : nullptr;
		default: return nullptr;
	}
}

} // namespace Vun
