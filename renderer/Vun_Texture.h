// Textures as the renderer sees them: size, pixel format, filter and wraps,
// and (for most) the pixels to upload.
#pragma once

#include "Vun_CPUResource.h"

namespace Vun
{

class Texture : public CPUResource
{
	public:
		typedef enum _Format : std::int32_t
		{
			kAlpha = 0,
			kLuminance = 1, // one byte per pixel (masks, glyphs)
			kRGB = 2,
			kRGBA = 3,
			kARGB = 4,
			kBGRA = 5,
			kABGR = 6,
			kLuminanceAlpha = 7,

			kNumFormats
		}
		Format;

		typedef enum _Filter : std::int32_t
		{
			kNearest = 0,
			kLinear = 1,

			kNumFilters
		}
		Filter;

		typedef enum _Wrap : std::int32_t
		{
			kClampToEdgeWrap = 0,
			kRepeatWrap = 1,
			kMirroredRepeatWrap = 2,

			kNumWraps
		}
		Wrap;

		static std::uint32_t GetBytesPerPixel(Format format);

	public:
		explicit Texture(Vun_Allocator* allocator) : CPUResource(allocator), fRetina(0) {}

	public:
		ResourceType GetType() const override { return kTexture; }

		virtual std::uint32_t GetWidth() const = 0;
		virtual std::uint32_t GetHeight() const = 0;
		virtual Format GetFormat() const = 0;
		virtual Filter GetFilter() const = 0;
		virtual Wrap GetWrapX() const { return kClampToEdgeWrap; }
		virtual Wrap GetWrapY() const { return kClampToEdgeWrap; }
		virtual std::uint32_t GetSizeInBytes() const;
		virtual std::uint32_t GetByteAlignment() const { return 4; }
		virtual const std::uint8_t* GetData() const { return nullptr; }
		// True when only rows [first, first + count) of GetData changed since
		// the last upload (none when count is 0); false: all of them.
		virtual bool GetUpdateRows(std::uint32_t& first, std::uint32_t& count) const { return false; }
		virtual void ReleaseData() {}
		virtual void SetFilter(Filter filter) {}
		virtual void SetWrapX(Wrap wrap) {}
		virtual void SetWrapY(Wrap wrap) {}

	public:
		bool IsRetina() const { return fRetina != 0; }
		void SetRetina(bool retina) { fRetina = retina ? 1 : 0; }

	private:
		std::uint8_t fRetina;
};

// A texture with its pixels on the CPU; the copy stays after upload.
class TextureBitmap : public Texture
{
	public:
		TextureBitmap(Vun_Allocator* allocator, std::uint32_t width, std::uint32_t height, Format format, Filter filter);
		~TextureBitmap() override;

	public:
		void Allocate() override;
		void Deallocate() override;

		std::uint32_t GetWidth() const override { return fWidth; }
		std::uint32_t GetHeight() const override { return fHeight; }
		Format GetFormat() const override { return fFormat; }
		Filter GetFilter() const override { return fFilter; }
		const std::uint8_t* GetData() const override { return fData; }
		void ReleaseData() override {}
		// Rows are packed tightly: 4 only when every row is a multiple of 4 bytes.
		std::uint32_t GetByteAlignment() const override;

		std::uint8_t* WriteAccess() { return fData; }

	private:
		std::uint32_t fWidth;
		std::uint32_t fHeight;
		Format fFormat;
		Filter fFilter;
		std::uint8_t* fData;
};

// A texture without CPU pixels: a render target.
class TextureVolatile : public Texture
{
	public:
		TextureVolatile(Vun_Allocator* allocator, std::uint32_t width, std::uint32_t height,
			Format format, Filter filter, Wrap wrapX, Wrap wrapY);

	public:
		std::uint32_t GetWidth() const override { return fWidth; }
		std::uint32_t GetHeight() const override { return fHeight; }
		Format GetFormat() const override { return fFormat; }
		Filter GetFilter() const override { return fFilter; }
		Wrap GetWrapX() const override { return fWrapX; }
		Wrap GetWrapY() const override { return fWrapY; }
		void SetFilter(Filter filter) override;
		void SetWrapX(Wrap wrap) override;
		void SetWrapY(Wrap wrap) override;

	private:
		std::uint32_t fWidth;
		std::uint32_t fHeight;
		Format fFormat;
		Filter fFilter;
		Wrap fWrapX;
		Wrap fWrapY;
};

// The camera's texture: the platform's twin supplies the frames.
class VideoTexture : public Texture
{
	public:
		typedef std::int32_t Source;

	public:
		explicit VideoTexture(Vun_Allocator* allocator) : Texture(allocator), fSource(0) {}

	public:
		ResourceType GetType() const override { return kVideoTexture; }
		std::uint32_t GetWidth() const override { return 100; }
		std::uint32_t GetHeight() const override { return 100; }
		Format GetFormat() const override { return kLuminance; }
		Filter GetFilter() const override { return kLinear; }

		Source GetSource() const { return fSource; }
		void SetSource(Source source);

	private:
		Source fSource;
};

} // namespace Vun
