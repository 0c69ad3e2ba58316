// An OpenGL ES 2.0 context without window or display server: EGL on Mesa's
// surfaceless platform, drawing into an RGBA texture frame buffer that stands
// in for the view's frame buffer. Used by tests, benchmarks and headless runs.
#pragma once

#include "Vun_GLApi.h"

#include <cstdint>

namespace Vun
{

// Mesa's software rasteriser starts a thread for each core the process may
// run on, as if the program drew from a single thread; the engine keeps two
// of its own busy (the game's and the one replaying frames). Unless the
// environment already says how many, the rasteriser is given half the cores
// (at least one). Call before the first context is made.
void SetRasterThreadDefault();

class HeadlessGLContext
{
	public:
		HeadlessGLContext();
		~HeadlessGLContext();

		HeadlessGLContext(const HeadlessGLContext&) = delete;
		HeadlessGLContext& operator=(const HeadlessGLContext&) = delete;

	public:
		// Creates the context (a true ES 2.0 one on llvmpipe unless the
		// environment already says otherwise), makes it current, installs its
		// GL table and binds a width x height frame buffer. On failure answers
		// false with a static message in error.
		bool Create(int width, int height, const char** error = nullptr);
		void Destroy();

		bool IsValid() const { return fContext != nullptr; }
		bool MakeCurrent();
		// Hands the frame drawn so far to the rasteriser without waiting for
		// it, as a window's buffer swap does. Without it the driver keeps
		// binning the next frames into the same scene.
		void Present();

		// The frame buffer that plays the view's part; bound by Create.
		unsigned int GetFrameBuffer() const { return fFrameBuffer; }
		unsigned int GetColorTexture() const { return fColorTexture; }
		int GetWidth() const { return fWidth; }
		int GetHeight() const { return fHeight; }
		const GLApi& GetApi() const { return fApi; }

		// Reads the whole frame buffer as RGBA bytes, top row first
		// (width x height x 4 bytes).
		void ReadPixels(std::uint8_t* rgba) const;

		// One context per process, created on first use (width and height of
		// the first call). Null when no context can be had.
		static HeadlessGLContext* Shared(int width = 64, int height = 64, const char** error = nullptr);

	private:
		void* fDisplay;
		void* fContext;
		GLApi fApi;
		unsigned int fFrameBuffer;
		unsigned int fColorTexture;
		int fWidth;
		int fHeight;
};

} // namespace Vun
