// One draw as handed to Renderer::Insert. None of the pointers is owned.
#pragma once

#include "Vun_BlendMode.h"
#include "Vun_RenderTypes.h"

namespace Vun
{

class Geometry;
class Program;
class Texture;
class Uniform;

class RenderData
{
	public:
		// What most draws leave null: the second fill texture, the draw's own
		// mask and the effect's uniforms. A record without any of them shares
		// one empty block; it gets a block of its own when one is set.
		struct Extras
		{
			Texture* fFillTexture1 = nullptr;
			Texture* fMaskTexture = nullptr;
			Uniform* fMaskUniform = nullptr;
			Uniform* fUserUniforms[4] = { nullptr, nullptr, nullptr, nullptr };
		};

	public:
		RenderData();
		RenderData(const RenderData& other);
		RenderData& operator=(const RenderData& other);
		~RenderData();

	public:
		void Log(const char* label = nullptr) const;

	public:
		Texture* GetFillTexture1() const { return fExtras->fFillTexture1; }
		Texture* GetMaskTexture() const { return fExtras->fMaskTexture; }
		Uniform* GetMaskUniform() const { return fExtras->fMaskUniform; }
		Uniform* GetUserUniform(int index) const { return fExtras->fUserUniforms[index]; }
		const Extras& GetExtras() const { return *fExtras; }
		bool HasExtras() const { return fExtras != &sNoExtras; }

		void SetFillTexture1(Texture* texture);
		void SetMaskTexture(Texture* texture);
		void SetMaskUniform(Uniform* uniform);
		void SetUserUniform(int index, Uniform* uniform);
		// Clears the second fill texture and the user uniforms; keeps the mask.
		void ClearPaintExtras();

	public:
		Geometry* fGeometry;
		Program* fProgram;
		Texture* fFillTexture0;
	private:
		// Null pointers need no block: a setter given null only clears a field
		// of a block already made.
		Extras* ExtrasFor(const void* value);
		Extras* fExtras;
		static Extras sNoExtras;
	public:
		BlendMode fBlendMode;
		RenderTypes::BlendEquation fBlendEquation;
};

} // namespace Vun
