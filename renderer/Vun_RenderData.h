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
		RenderData();

	public:
		void Log(const char* label = nullptr) const;

	public:
		Geometry* fGeometry;
		Program* fProgram;
		Texture* fFillTexture0;
		Texture* fFillTexture1;
		Texture* fMaskTexture;
		Uniform* fMaskUniform;
		Uniform* fUserUniform0;
		Uniform* fUserUniform1;
		Uniform* fUserUniform2;
		Uniform* fUserUniform3;
		BlendMode fBlendMode;
		RenderTypes::BlendEquation fBlendEquation;
};

} // namespace Vun
