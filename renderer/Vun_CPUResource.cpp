#include "Vun_CPUResource.h"
#include "Vun_Renderer.h"
#include "Vun_PendingReplay.h"

namespace Vun
{

const char* CPUResource::StringForType(ResourceType type)
{
	switch (type)
	{
		case kFrameBufferObject: return "fbo";
		case kGeometry: return "geometry";
		case kProgram: return "program";
		case kTexture: return "texture";
		case kUniform: return "uniform";
		default: return nullptr;
	}
}

CPUResource::CPUResource(Vun_Allocator* allocator)
:	fAllocator(allocator),
	fRenderer(nullptr),
	fGPUResource(nullptr),
	fObserver(nullptr)
{
}

CPUResource::~CPUResource()
{
	DetachObserver();
	if (fRenderer)
	{
		// The renderer's create and update queues hold plain pointers: a
		// resource deleted before the next swap must not stay in them.
		fRenderer->DequeueResource(this);
		if (fGPUResource)
		{
			fRenderer->QueueDestroy(fGPUResource);
			fGPUResource = nullptr;
		}
	}
}

void CPUResource::Invalidate()
{
	if (fGPUResource && fRenderer)
	{
		fRenderer->QueueUpdate(this);
	}
}

void CPUResource::Allocate()
{
}

void CPUResource::Deallocate()
{
}

void CPUResource::AttachObserver(MCPUResourceObserver* observer)
{
	if (observer && !fObserver)
	{
		fObserver = observer;
		observer->AttachResource(this);
	}
}

void CPUResource::DetachObserver()
{
	if (fObserver)
	{
		fObserver->DetachResource(this);
		fObserver = nullptr;
	}
}

void CPUResource::ReleaseGPUResource()
{
	if (fGPUResource)
	{
		// A frame may still replay with the twin on the replay thread.
		PendingReplay::Wait();
		fGPUResource->Destroy();
		delete fGPUResource;
		fGPUResource = nullptr;
	}
}

} // namespace Vun
