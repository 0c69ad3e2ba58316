// Packed 8-bit colour: red in byte 0, green 1, blue 2, alpha 3.
#pragma once

#include <cstdint>

namespace Vun
{

// Keeps a colour as four separate bytes and converts it to and from one 32-bit word. Products are
// shifted by 8 instead of divided by 255, so a factor of 255 is skipped: 255 x 255 >> 8 would give
// 254.
struct RGBA
{
	std::uint8_t r;
	std::uint8_t g;
	std::uint8_t b;
	std::uint8_t a;

	// Alpha times a, shifted right by 8 (255 x 254 gives 253).
	void ModulateAlpha(std::uint8_t alpha)
	{
		if (alpha != 255) { a = static_cast<std::uint8_t>((static_cast<unsigned>(a) * alpha) >> 8); }
	}

	void PremultiplyAlpha()
	{
		// Alpha itself stays as it is: r 200 with a 128 becomes 100.
		if (a != 255)
		{
			r = static_cast<std::uint8_t>((static_cast<unsigned>(r) * a) >> 8);
			g = static_cast<std::uint8_t>((static_cast<unsigned>(g) * a) >> 8);
			b = static_cast<std::uint8_t>((static_cast<unsigned>(b) * a) >> 8);
		}
	}

	std::uint32_t Packed() const
	{
		// Widened before the shift, since alpha 128 or more shifted by 24 would overflow an int.
		return static_cast<std::uint32_t>(r) | (static_cast<std::uint32_t>(g) << 8)
			| (static_cast<std::uint32_t>(b) << 16) | (static_cast<std::uint32_t>(a) << 24);
	}

	static RGBA FromPacked(std::uint32_t c)
	{
		return RGBA{ static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
			static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 24) };
	}
};

static_assert(sizeof(RGBA) == 4, "RGBA is one packed 32-bit colour");

inline std::uint32_t ColorZero() { return 0; }
inline std::uint32_t ColorWhite() { return 0xFFFFFFFFu; }

} // namespace Vun
