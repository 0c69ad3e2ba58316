/*
 * Manages the optional block of a draw record. fExtras is never null: it points either to the
 * shared empty block or to one the record owns, and HasExtras tells them apart by address. Getters
 * can therefore read through it unchecked, while writes go through ExtrasFor, which makes an own
 * block when first needed. Copying duplicates the block but only the pointers to geometry, program
 * and textures.
 */
#include "Vun_RenderData.h"
#include "Vun_Geometry.h"
#include "Vun_Log.h"

namespace Vun
{

RenderData::RenderData()
:	fGeometry(nullptr),
	fProgram(nullptr),
	fFillTexture0(nullptr),
	fExtras(&sNoExtras),
	fBlendMode(),
	fBlendEquation(RenderTypes::kAddEquation)
{
}

RenderData::RenderData(const RenderData& other)
:	fGeometry(other.fGeometry),
	fProgram(other.fProgram),
	fFillTexture0(other.fFillTexture0),
	fExtras(other.HasExtras() ? new Extras(*other.fExtras) : &sNoExtras),
	fBlendMode(other.fBlendMode),
	fBlendEquation(other.fBlendEquation)
{
}

RenderData& RenderData::operator=(const RenderData& other)
{
	if (this == &other) { return *this; }
	fGeometry = other.fGeometry;
	fProgram = other.fProgram;
	fFillTexture0 = other.fFillTexture0;
	// An own block is reused. If other has none, the shared block's nulls are copied in, and the
	// block stays allocated with HasExtras still true.
	if (HasExtras())
	{
		*fExtras = *other.fExtras;
	}
	else if (other.HasExtras())
	{
		fExtras = new Extras(*other.fExtras);
	}
	fBlendMode = other.fBlendMode;
	fBlendEquation = other.fBlendEquation;
	return *this;
}

RenderData::~RenderData()
{
	// The shared block is static and must not be deleted.
	if (HasExtras()) { delete fExtras; }
}

// Read by every record without a block of its own, so its fields must stay null.
RenderData::Extras RenderData::sNoExtras;

void RenderData::ClearPaintExtras()
{
	// Without this test the writes below would land in the shared block.
	if (!HasExtras()) { return; }
	fExtras->fFillTexture1 = nullptr;
	for (Uniform*& uniform : fExtras->fUserUniforms) { uniform = nullptr; }
}

// Answers null only when there is nothing to store and no block to clear, so the setters then skip
// the write.
RenderData::Extras* RenderData::ExtrasFor(const void* value)
{
	if (!HasExtras())
	{
		if (!value) { return nullptr; }
		fExtras = new Extras();
	}
	return fExtras;
}

void RenderData::SetFillTexture1(Texture* texture)
{
	if (Extras* extras = ExtrasFor(texture)) { extras->fFillTexture1 = texture; }
}

void RenderData::SetMaskTexture(Texture* texture)
{
	if (Extras* extras = ExtrasFor(texture)) { extras->fMaskTexture = texture; }
}

void RenderData::SetMaskUniform(Uniform* uniform)
{
	if (Extras* extras = ExtrasFor(uniform)) { extras->fMaskUniform = uniform; }
}

void RenderData::SetUserUniform(int index, Uniform* uniform)
{
	// The index must be 0 to 3; it is not checked.
	if (Extras* extras = ExtrasFor(uniform)) { extras->fUserUniforms[index] = uniform; }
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
	Vun_LogPrintf("\tfillTex1 = %p\n", static_cast<const void*>(GetFillTexture1()));
	Vun_LogPrintf("\tmaskTex = %p\n", static_cast<const void*>(GetMaskTexture()));
	Vun_LogPrintf("\tmaskUniform = %p\n", static_cast<const void*>(GetMaskUniform()));
	const std::uint32_t n = fGeometry ? fGeometry->GetVerticesUsed() : 0;
	Vun_LogPrintf("\tgeometry: numVertices(%d)\n", static_cast<int>(n));
	const Geometry::Vertex* v = fGeometry ? fGeometry->GetVertexData() : nullptr;
	// Stops at the allocated count too, so a larger used count does not read past the array.
	// Without geometry or vertex data only the count is printed.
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
