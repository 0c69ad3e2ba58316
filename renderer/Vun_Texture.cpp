/*
 * Computes pixel sizes, owns the CPU pixels of bitmaps and changes sampling or source settings. A
 * bitmap's buffer lives from its constructor to its destructor or Deallocate; the setters store
 * the new value first and then call Invalidate.
 */
#include "Vun_Texture.h"

#include <cstdlib>

namespace Vun
{

std::uint32_t Texture::GetBytesPerPixel(Format format)
{
	switch (format)
	{
		case kLuminance: return 1;
		case kRGB: return 3;
		case kRGBA:
		case kARGB:
		case kBGRA:
		case kABGR:
			return 4;
		// kAlpha and kLuminanceAlpha end here, so a bitmap in either format has size 0 and
		// Allocate gives it no buffer.
		default:
			return 0;
	}
}

std::uint32_t Texture::GetSizeInBytes() const
{
	return GetWidth() * GetHeight() * GetBytesPerPixel(GetFormat());
}

TextureBitmap::TextureBitmap(Vun_Allocator* allocator, std::uint32_t width, std::uint32_t height, Format format, Filter filter)
:	Texture(allocator),
	fWidth(width),
	fHeight(height),
	fFormat(format),
	fFilter(filter),
	fData(nullptr)
{
	Allocate();
}

TextureBitmap::~TextureBitmap()
{
	Deallocate();
}

void TextureBitmap::Allocate()
{
	if (!fData)
	{
		const std::uint32_t bytes = GetSizeInBytes();
		if (bytes > 0) { fData = static_cast<std::uint8_t*>(std::malloc(bytes)); }
	}
}

std::uint32_t TextureBitmap::GetByteAlignment() const
{
	// An RGB row 3 pixels wide has 9 bytes and gives 1; at 4 pixels it has 12 bytes and gives 4.
	return 0 == (fWidth * GetBytesPerPixel(fFormat)) % 4 ? 4 : 1;
}

void TextureBitmap::Deallocate()
{
	std::free(fData);
	fData = nullptr;
}

TextureVolatile::TextureVolatile(Vun_Allocator* allocator, std::uint32_t width, std::uint32_t height,
	Format format, Filter filter, Wrap wrapX, Wrap wrapY)
:	Texture(allocator),
	fWidth(width),
	fHeight(height),
	fFormat(format),
	fFilter(filter),
	fWrapX(wrapX),
	fWrapY(wrapY)
{
}

void TextureVolatile::SetFilter(Filter filter)
{
	fFilter = filter;
	Invalidate();
}

void TextureVolatile::SetWrapX(Wrap wrap)
{
	fWrapX = wrap;
	Invalidate();
}

void TextureVolatile::SetWrapY(Wrap wrap)
{
	fWrapY = wrap;
	Invalidate();
}

void VideoTexture::SetSource(Source source)
{
	fSource = source;
	Invalidate();
}

} // namespace Vun
