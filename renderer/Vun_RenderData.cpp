#include "Vun_RenderData.h"
#include "Vun_Geometry.h"
#include "Vun_Log.h"

namespace Vun
{

RenderData::RenderData()
:	fGeometry(nullptr),
	fProgram(nullptr),
	fFillTexture0(nullptr),
	fFillTexture1(nullptr),
	fMaskTexture(nullptr),
	fMaskUniform(nullptr),
	fUserUniform0(nullptr),
	fUserUniform1(nullptr),
	fUserUniform2(nullptr),
	fUserUniform3(nullptr),
	fBlendMode(),
	fBlendEquation(RenderTypes::kAddEquation)
{
}

void RenderData::Log(const char* label) const
{
	Vun_LogPrintf("RenderData(%p) (%s)\n", static_cast<const void*>(this), label ? label : "");
	Vun_LogPrintf("{\n");
	Vun_LogPrintf("\tblendColor [src,dst] = [%s,%s]\n",
		BlendMode::StringForParam(fBlendMode.fSrcColor), BlendMode::StringForParam(fBlendMode.fDstColor));
	Vun_LogPrintf("\tblendAlpha [src,dst] = [%s,%s]\n",
		BlendMode::StringForParam(fBlendMode.fSrcAlpha), BlendMode::StringForParam(fBlendMode.fDstAlpha));
	Vun_LogPrintf("\tblendEq =   %s\n", RenderTypes::StringForBlendEquation(fBlendEquation));
	Vun_LogPrintf("\tprogram = %p\n", static_cast<const void*>(fProgram));
	Vun_LogPrintf("\tfillTex0 = %p\n", static_cast<const void*>(fFillTexture0));
	Vun_LogPrintf("\tfillTex1 = %p\n", static_cast<const void*>(fFillTexture1));
	Vun_LogPrintf("\tmaskTex = %p\n", static_cast<const void*>(fMaskTexture));
	Vun_LogPrintf("\tmaskUniform = %p\n", static_cast<const void*>(fMaskUniform));
	const std::uint32_t n = fGeometry ? fGeometry->GetVerticesUsed() : 0;
	Vun_LogPrintf("\tgeometry: numVertices(%d)\n", static_cast<int>(n));
	const Geometry::Vertex* v = fGeometry ? fGeometry->GetVertexData() : nullptr;
	for (std::uint32_t i = 0; v && i < n && i < fGeometry->GetVerticesAllocated(); ++i)
	{
		const Geometry::Vertex& p = v[i];
		Vun_LogPrintf("\t[%d] = {\n", static_cast<int>(i));
		Vun_LogPrintf("\t\t(x,y,z) =       (%g,%g,%g)\n", p.x, p.y, p.z);
		Vun_LogPrintf("\t\t(u,v,q) =       (%g,%g,%g)\n", p.u, p.v, p.q);
		Vun_LogPrintf("\t\t(rs,gs,bs,as) = (%02x,%02x,%02x,%02x)\n", p.rs, p.gs, p.bs, p.as);
		Vun_LogPrintf("\t\t(ux,uy,uz,uw) = (%g,%g,%g,%g)\n", p.ux, p.uy, p.uz, p.uw);
		Vun_LogPrintf("\t}\n");
	}
	Vun_LogPrintf("}\n");
}

} // namespace Vun
