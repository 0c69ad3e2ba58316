/*
 * Keeps attached resources in a set, so a repeated attach adds nothing and detaching an unknown
 * one does nothing; releasing drops the twins but leaves the resources attached.
 */
#include "Vun_CPUResourcePool.h"

namespace Vun
{

CPUResourcePool::CPUResourcePool(Vun_Allocator* allocator)
:	fResources()
{
}

CPUResourcePool::~CPUResourcePool()
{
}

void CPUResourcePool::ReleaseGPUResources()
{
	for (CPUResource* resource : fResources)
	{
		resource->ReleaseGPUResource();
	}
}

void CPUResourcePool::AttachResource(CPUResource* resource)
{
	fResources.insert(resource);
}

void CPUResourcePool::DetachResource(CPUResource* resource)
{
	fResources.erase(resource);
}

bool CPUResourcePool::Contains(const CPUResource* resource) const
{
	return fResources.count(const_cast<CPUResource*>(resource)) > 0;
}

} // namespace Vun
