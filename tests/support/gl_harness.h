// Headless GL test harness shared by every rendering test: one ES 2.0 context
// per test process, read-back (top row first), pixel checks with a small
// tolerance, and a PNG of the frame written when a check fails.
#pragma once

#include "Vun_HeadlessGLContext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace KestroTest
{

struct Pixel
{
	int r, g, b, a;
};

inline std::ostream& operator<<(std::ostream& os, const Pixel& p)
{
	return os << "(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
}

// Fails the current test (with the reason) when no context can be had: the
// set-up installs everything a headless context needs.
#define KESTRO_REQUIRE_GL(ctx) \
	const char* kestroGLError_ = nullptr; \
	Vun::HeadlessGLContext* ctx = Vun::HeadlessGLContext::Shared(64, 64, &kestroGLError_); \
	if (!ctx) { GTEST_FAIL() << "no headless GL context: " << (kestroGLError_ ? kestroGLError_ : "?"); }

class Image
{
	public:
		int width = 0;
		int height = 0;
		std::vector<std::uint8_t> rgba; // top row first

		static Image Read(const Vun::HeadlessGLContext& ctx)
		{
			Image image;
			image.width = ctx.GetWidth();
			image.height = ctx.GetHeight();
			image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
			ctx.ReadPixels(image.rgba.data());
			return image;
		}

		// x to the right, y downwards from the top row.
		Pixel At(int x, int y) const
		{
			const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
			return Pixel{ p[0], p[1], p[2], p[3] };
		}

		bool WritePNG(const std::string& path) const;
};

inline bool Near(const Pixel& a, const Pixel& b, int tolerance)
{
	return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance
		&& std::abs(a.b - b.b) <= tolerance && std::abs(a.a - b.a) <= tolerance;
}

namespace Detail
{

inline std::uint32_t Crc32(const std::uint8_t* data, std::size_t n, std::uint32_t crc = 0)
{
	crc = ~crc;
	for (std::size_t i = 0; i < n; ++i)
	{
		crc ^= data[i];
		for (int k = 0; k < 8; ++k) { crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u))); }
	}
	return ~crc;
}

inline void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
	out.push_back(static_cast<std::uint8_t>(v >> 24));
	out.push_back(static_cast<std::uint8_t>(v >> 16));
	out.push_back(static_cast<std::uint8_t>(v >> 8));
	out.push_back(static_cast<std::uint8_t>(v));
}

inline void PutChunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data)
{
	PutU32(out, static_cast<std::uint32_t>(data.size()));
	std::vector<std::uint8_t> body(type, type + 4);
	body.insert(body.end(), data.begin(), data.end());
	out.insert(out.end(), body.begin(), body.end());
	PutU32(out, Crc32(body.data(), body.size()));
}

} // namespace Detail

// An uncompressed (stored deflate blocks) RGBA PNG: enough for failure reports.
inline bool Image::WritePNG(const std::string& path) const
{
	std::vector<std::uint8_t> raw;
	for (int y = 0; y < height; ++y)
	{
		raw.push_back(0);
		const std::uint8_t* row = &rgba[static_cast<std::size_t>(y) * width * 4];
		raw.insert(raw.end(), row, row + static_cast<std::size_t>(width) * 4);
	}
	std::vector<std::uint8_t> z = { 0x78, 0x01 };
	std::size_t pos = 0;
	do
	{
		std::size_t n = raw.size() - pos;
		if (n > 65535) { n = 65535; }
		const bool last = pos + n == raw.size();
		z.push_back(last ? 1 : 0);
		z.push_back(static_cast<std::uint8_t>(n));
		z.push_back(static_cast<std::uint8_t>(n >> 8));
		z.push_back(static_cast<std::uint8_t>(~n));
		z.push_back(static_cast<std::uint8_t>(~n >> 8));
		z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(pos), raw.begin() + static_cast<std::ptrdiff_t>(pos + n));
		pos += n;
	} while (pos < raw.size());
	std::uint32_t a = 1, b = 0;
	for (std::uint8_t c : raw) { a = (a + c) % 65521; b = (b + a) % 65521; }
	Detail::PutU32(z, (b << 16) | a);

	std::vector<std::uint8_t> png = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
	std::vector<std::uint8_t> header;
	Detail::PutU32(header, static_cast<std::uint32_t>(width));
	Detail::PutU32(header, static_cast<std::uint32_t>(height));
	header.insert(header.end(), { 8, 6, 0, 0, 0 });
	Detail::PutChunk(png, "IHDR", header);
	Detail::PutChunk(png, "IDAT", z);
	Detail::PutChunk(png, "IEND", {});
	FILE* f = std::fopen(path.c_str(), "wb");
	if (!f) { return false; }
	const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
	return std::fclose(f) == 0 && ok;
}

// Where failure pictures go: $KESTRO_TEST_OUTPUT or the working directory.
inline std::string FailurePath(const std::string& name)
{
	const char* dir = std::getenv("KESTRO_TEST_OUTPUT");
	std::string path = dir ? dir : ".";
	return path + "/" + name + ".png";
}

struct PixelExpectation
{
	int x, y;
	Pixel expected;
};

// Checks each chosen pixel within tolerance; on any failure the frame is
// written as a PNG named after the running test.
inline void ExpectPixels(const Image& image, const std::vector<PixelExpectation>& checks, int tolerance = 2)
{
	bool failed = false;
	for (const PixelExpectation& c : checks)
	{
		const Pixel got = image.At(c.x, c.y);
		if (!Near(got, c.expected, tolerance))
		{
			failed = true;
			ADD_FAILURE() << "pixel (" << c.x << ", " << c.y << ") is " << got << ", expected " << c.expected;
		}
	}
	if (failed)
	{
		const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
		std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "frame";
		for (char& ch : name) { if (ch == '/') { ch = '_'; } }
		const std::string path = FailurePath(name);
		if (image.WritePNG(path)) { ADD_FAILURE() << "frame written to " << path; }
	}
}

} // namespace KestroTest
