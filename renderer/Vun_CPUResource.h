// The CPU-side description of everything the GPU needs. The renderer gives a
// resource its GPU twin the first time it is drawn and mirrors every change.
#pragma once

#include "Vun_Allocator.h"

#include <cstdint>

namespace Vun
{

class GPUResource;
class MCPUResourceObserver;
class Renderer;

class CPUResource
{
	public:
		typedef enum _ResourceType : std::int32_t
		{
			kFrameBufferObject = 0,
			kGeometry,
			kProgram,
			kTexture,
			kUniform,
			kVideoTexture,

			kNumResourceTypes
		}
		ResourceType;

		static const char* StringForType(ResourceType type);

	public:
		explicit CPUResource(Vun_Allocator* allocator);
		virtual ~CPUResource();

		CPUResource(const CPUResource&) = delete;
		CPUResource& operator=(const CPUResource&) = delete;

	public:
		virtual ResourceType GetType() const = 0;
		virtual void Invalidate();
		virtual void Allocate();
		virtual void Deallocate();

	public:
		Vun_Allocator* GetAllocator() const { return fAllocator; }
		GPUResource* GetGPUResource() const { return fGPUResource; }
		void SetGPUResource(GPUResource* twin) { fGPUResource = twin; }
		Renderer* GetRenderer() const { return fRenderer; }
		void SetRenderer(Renderer* renderer) { fRenderer = renderer; }

		void AttachObserver(MCPUResourceObserver* observer);
		void DetachObserver();

		// Destroys and deletes the twin at once (the GL context is going away).
		void ReleaseGPUResource();

	private:
		Vun_Allocator* fAllocator;
		Renderer* fRenderer;
		GPUResource* fGPUResource;
		MCPUResourceObserver* fObserver;
};

// The GPU-side twin made by the backend. The handle holds the backend's name
// of the GPU object, null when there is none.
class GPUResource
{
	public:
		GPUResource() : fHandle(nullptr) {}
		virtual ~GPUResource() {}

		GPUResource(const GPUResource&) = delete;
		GPUResource& operator=(const GPUResource&) = delete;

	public:
		virtual void Create(CPUResource* resource) = 0;
		virtual void Update(CPUResource* resource) = 0;
		virtual void Destroy() = 0;

	public:
		void* GetHandle() const { return fHandle; }
		void SetHandle(void* handle) { fHandle = handle; }

	private:
		void* fHandle;
};

class MCPUResourceObserver
{
	public:
		virtual ~MCPUResourceObserver() {}

	public:
		// Releases the twin of every observed resource.
		virtual void ReleaseGPUResources() = 0;
		virtual void AttachResource(CPUResource* resource) = 0;
		virtual void DetachResource(CPUResource* resource) = 0;
};

} // namespace Vun
