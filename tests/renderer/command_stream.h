// Decodes a GL command buffer's byte stream for tests, independently of the
// replay code: opcode, then its operands as 32-bit words.
#pragma once

#include "Vun_CommandBuffer.h"
#include "Vun_GLCommandBuffer.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace KestroTest
{

// Operand bytes after the opcode word, by opcode.
inline int OperandBytes(std::uint32_t opcode)
{
	static const int kBytes[31] = {
		8, 0, 8, 12, 12,        // fbo, default fbo, geometry, texture, program
		8, 12, 16, 20, 40, 68,  // uniforms at a known location
		16, 20, 24, 28, 48, 76, // uniforms with the location looked up at replay
		0, 0, 16, 4, 16, 0, 0, 16, 0, 0, 16, 12, 8,
		8                       // quads
	};
	return opcode < 31 ? kBytes[opcode] : 0;
}

struct Command
{
	std::uint32_t op;
	std::vector<std::uint32_t> words;

	std::uint32_t U(std::size_t i) const { return words.at(i); }
	std::int32_t I(std::size_t i) const { return static_cast<std::int32_t>(words.at(i)); }
	float F(std::size_t i) const { float f; std::uint32_t w = words.at(i); std::memcpy(&f, &w, 4); return f; }
	const void* P(std::size_t i) const
	{
		std::uint32_t w[2] = { words.at(i), words.at(i + 1) };
		const void* p;
		std::memcpy(&p, w, sizeof(p));
		return p;
	}
};

inline std::vector<Command> Decode(const Vun::CommandBuffer& buffer)
{
	std::vector<Command> result;
	const std::uint8_t* p = buffer.GetBuffer();
	const std::uint8_t* end = p + buffer.GetBytesUsed();
	for (std::uint32_t i = 0; i < buffer.GetCommandCount() && p + 4 <= end; ++i)
	{
		Command c;
		std::memcpy(&c.op, p, 4);
		p += 4;
		int n = OperandBytes(c.op);
		if ((Vun::GLCommandBuffer::kDrawQuadList == c.op || Vun::GLCommandBuffer::kDrawPlainQuadList == c.op) && p + 4 <= end)
		{
			// Its count, then a pointer per quad.
			std::uint32_t count;
			std::memcpy(&count, p, 4);
			n = static_cast<int>(4 + count * sizeof(void*));
		}
		for (int k = 0; k < n / 4 && p + 4 <= end; ++k)
		{
			std::uint32_t w;
			std::memcpy(&w, p, 4);
			c.words.push_back(w);
			p += 4;
		}
		result.push_back(c);
	}
	return result;
}

inline std::vector<Command> Only(const std::vector<Command>& commands, std::uint32_t op)
{
	std::vector<Command> result;
	for (const Command& c : commands) { if (c.op == op) { result.push_back(c); } }
	return result;
}

} // namespace KestroTest
