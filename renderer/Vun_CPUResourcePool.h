// The display's CPU-resource observer: the set of resources that have GPU
// twins, so that every twin can be dropped when the GL context goes away.
#pragma once

#include "Vun_CPUResource.h"

#include <set>

namespace Vun
{

class CPUResourcePool : public MCPUResourceObserver
{
	public:
		explicit CPUResourcePool(Vun_Allocator* allocator);
		~CPUResourcePool() override;

	public:
		void ReleaseGPUResources() override;
		void AttachResource(CPUResource* resource) override;
		void DetachResource(CPUResource* resource) override;

		bool Contains(const CPUResource* resource) const;
		std::size_t Count() const { return fResources.size(); }

	private:
		std::set<CPUResource*> fResources; // ordered by address
};

} // namespace Vun
