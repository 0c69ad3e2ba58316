/*
 * Records the renderer's commands as opcodes followed by raw operands, and replays them as GL
 * calls in Execute. Operand order and size must match between each recording method and its case
 * in Execute, as nothing in the buffer marks where a command ends. Resources are recorded as
 * pointers to their GPU twins, which must outlive the replay. Uniforms wait per unit and are
 * written just before a draw, if the program version has not received that bind. For listed quads,
 * fListedDraws remembers where the pointers lie, so they can be staged before or beside the
 * replay.
 */
#include "Vun_GLCommandBuffer.h"
#include "Vun_FrameBufferObject.h"
#include "Vun_GLApi.h"
#include "Vun_GLResources.h"
#include "Vun_ReplayThread.h"
#include "Vun_Renderer.h"
#include "Vun_Texture.h"
#include "Vun_Uniform.h"

#include <cstring>

namespace Vun
{

namespace
{

// Stamps start at 1: a program version's stamps start at 0, meaning "never
// received", so no bind may carry 0.
std::uint32_t sBindCounter = 0;

// When the counter wraps from 4294967295 to 0, the second increment skips the reserved 0.
std::uint32_t NextStamp()
{
	if (0 == ++sBindCounter) { ++sBindCounter; }
	return sBindCounter;
}

const GLCommandBuffer::TimeTransformHooks* sTimeTransformHooks = nullptr;

} // namespace

// Keeps the pointer, not a copy, so the hooks must stay alive while buffers record. Null turns the
// transforms off, even for a program already bound, because ApplyUniforms checks the hooks again.
void GLCommandBuffer::SetTimeTransformHooks(const TimeTransformHooks* hooks)
{
	sTimeTransformHooks = hooks;
}

// Translation happens while recording, so the replay hands the operands straight to GL. kUnknown,
// or any value outside the factors, becomes GL_SRC_ALPHA.
std::uint32_t GLCommandBuffer::GLBlendFactor(BlendMode::Param param)
{
	switch (param)
	{
		case BlendMode::kZero: return GL_ZERO;
		case BlendMode::kOne: return GL_ONE;
		case BlendMode::kSrcColor: return GL_SRC_COLOR;
		case BlendMode::kOneMinusSrcColor: return GL_ONE_MINUS_SRC_COLOR;
		case BlendMode::kDstColor: return GL_DST_COLOR;
		case BlendMode::kOneMinusDstColor: return GL_ONE_MINUS_DST_COLOR;
		case BlendMode::kSrcAlpha: return GL_SRC_ALPHA;
		case BlendMode::kOneMinusSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
		case BlendMode::kDstAlpha: return GL_DST_ALPHA;
		case BlendMode::kOneMinusDstAlpha: return GL_ONE_MINUS_DST_ALPHA;
		case BlendMode::kSrcAlphaSaturate: return GL_SRC_ALPHA_SATURATE;
		default: return GL_SRC_ALPHA;
	}
}

std::uint32_t GLCommandBuffer::GLBlendEquation(RenderTypes::BlendEquation equation)
{
	switch (equation)
	{
		case RenderTypes::kSubtractEquation: return GL_FUNC_SUBTRACT;
		case RenderTypes::kReverseSubtractEquation: return GL_FUNC_REVERSE_SUBTRACT;
		default: return GL_FUNC_ADD;
	}
}

// Plain and indexed triangles share a GL mode, since the draw call itself decides whether indices
// are used.
std::uint32_t GLCommandBuffer::GLDrawMode(Geometry::Mode mode)
{
	switch (mode)
	{
		case Geometry::kTriangleStrip: return GL_TRIANGLE_STRIP;
		case Geometry::kTriangleFan: return GL_TRIANGLE_FAN;
		case Geometry::kTriangles:
		case Geometry::kIndexedTriangles:
			return GL_TRIANGLES;
		case Geometry::kLineLoop: return GL_LINE_LOOP;
		case Geometry::kLines: return GL_LINES;
		default: return GL_TRIANGLES;
	}
}

// The table is built once, on the first call. Quad 2 has first = 8 and fills entries 12 to 17 with
// 8, 9, 10, 10, 9, 11, which gives both triangles the winding they have in a strip. The indices
// are drawn as GL_UNSIGNED_SHORT, so 4 * kMaxQuads must not exceed 65536.
const Geometry::Index* GLCommandBuffer::QuadIndices()
{
	static const struct Indices
	{
		Geometry::Index values[6 * kMaxQuads];
		Indices()
		{
			for (std::uint32_t k = 0; k < kMaxQuads; ++k)
			{
				const Geometry::Index first = static_cast<Geometry::Index>(4 * k);
				Geometry::Index* q = values + 6 * k;
				q[0] = first;
				q[1] = first + 1;
				q[2] = first + 2;
				q[3] = first + 2;
				q[4] = first + 1;
				q[5] = first + 3;
			}
		}
	}
	sIndices;
	return sIndices.values;
}

GLCommandBuffer::GLCommandBuffer(Vun_Allocator* allocator)
:	CommandBuffer(allocator),
	fCurrentPrepVersion(Program::kMaskCount0),
	fCurrentDrawVersion(Program::kMaskCount0),
	fProgram(nullptr),
	fDefaultFBO(0),
	fGPUTime(0.0f),
	fTimeTransform(nullptr),
	fBatchBuffers(nullptr),
	fBatchVertices(nullptr),
	fBoundGeometry(nullptr),
	fBuildsPrograms(false)
{
	for (UniformUpdate& update : fUniformUpdates)
	{
		update.fUniform = nullptr;
		update.fTimestamp = 0;
	}
	for (std::int32_t& value : fCachedQuery) { value = -1; }
}

GLCommandBuffer::~GLCommandBuffer()
{
}

// Calls GL directly instead of recording, so the context must be current.
void GLCommandBuffer::Initialize()
{
	const GLApi& gl = GL();
	gl.Disable(GL_DEPTH_TEST);
	gl.Disable(GL_STENCIL_TEST);
	gl.Disable(GL_SCISSOR_TEST);
	gl.Disable(GL_CULL_FACE);
	gl.Enable(GL_BLEND);
	gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
	for (GLuint attribute = 0; attribute < 4; ++attribute)
	{
		gl.EnableVertexAttribArray(attribute);
	}
	InitializeFBO();
	InitializeCachedParams();
	// Called only to cache the limit while a context is at hand.
	GetMaxTextureSize();
}

void GLCommandBuffer::Denitialize()
{
}

// Clearing the pointer is enough: ApplyUniforms skips a null unit, and the next bind brings a new
// stamp. The units are written out here, so the list must follow any change in how units are
// assigned.
void GLCommandBuffer::ClearUserUniforms()
{
	const std::uint32_t units[] = { 1, 2, 3, 8, 9, 10, 11 };
	for (std::uint32_t unit : units)
	{
		fUniformUpdates[unit].fUniform = nullptr;
	}
}

void GLCommandBuffer::WritePointer(const void* pointer)
{
	WriteBytes(&pointer, sizeof(pointer));
}

void* GLCommandBuffer::ReadPointer()
{
	return Read<void*>();
}

// Null selects the framebuffer that InitializeFBO found. The twin is read now, not at replay, so
// it must exist before the bind is recorded; a null twin leaves the previous target bound.
void GLCommandBuffer::BindFrameBufferObject(FrameBufferObject* fbo)
{
	if (fbo)
	{
		WriteOpcode(kBindFrameBufferObject);
		WritePointer(fbo->GetGPUResource());
	}
	else
	{
		WriteOpcode(kUnbindFrameBufferObject);
	}
}

void GLCommandBuffer::BindGeometry(Geometry* geometry)
{
	WriteOpcode(kBindGeometry);
	WritePointer(geometry->GetGPUResource());
}

void GLCommandBuffer::BindTexture(Texture* texture, std::uint32_t unit)
{
	WriteOpcode(kBindTexture);
	Write(unit);
	WritePointer(texture->GetGPUResource());
}

// Writes nothing to the buffer: the pointer waits here until a draw, so the uniform must live
// until then or be replaced. Each bind takes a new stamp, even for the same uniform, because its
// value may have changed. A value changed without a new bind is not sent again to a version that
// already has the stamp.
void GLCommandBuffer::BindUniform(Uniform* uniform, std::uint32_t unit)
{
	if (unit >= kNumUnits) { return; }
	fUniformUpdates[unit].fUniform = uniform;
	fUniformUpdates[unit].fTimestamp = NextStamp();
}

void GLCommandBuffer::BindProgram(Program* program, Program::Version version)
{
	WriteOpcode(kBindProgram);
	Write(static_cast<std::uint32_t>(version));
	GLProgram* twin = static_cast<GLProgram*>(program->GetGPUResource());
	WritePointer(twin);
	// A version is compiled and linked when it is first bound at replay.
	if (!twin || 0 == twin->GetProgramName(version)) { fBuildsPrograms = true; }
	// The recording side's version. The replay keeps its own in fCurrentDrawVersion, which follows
	// the recorded binds, so the two may differ at any moment.
	fCurrentPrepVersion = version;
	fProgram = program;
	fTimeTransform = (sTimeTransformHooks && sTimeTransformHooks->fTransformForProgram)
		? sTimeTransformHooks->fTransformForProgram(program) : nullptr;
}

void GLCommandBuffer::SetBlendEnabled(bool enabled)
{
	WriteOpcode(enabled ? kEnableBlend : kDisableBlend);
}

void GLCommandBuffer::SetBlendFunction(const BlendMode& mode)
{
	WriteOpcode(kSetBlendFunction);
	Write(GLBlendFactor(mode.fSrcColor));
	Write(GLBlendFactor(mode.fDstColor));
	Write(GLBlendFactor(mode.fSrcAlpha));
	Write(GLBlendFactor(mode.fDstAlpha));
}

void GLCommandBuffer::SetBlendEquation(RenderTypes::BlendEquation equation)
{
	WriteOpcode(kSetBlendEquation);
	Write(GLBlendEquation(equation));
}

void GLCommandBuffer::SetViewport(int x, int y, int width, int height)
{
	WriteOpcode(kSetViewport);
	// The casts fix the operand size that the replay reads back.
	Write(static_cast<std::int32_t>(x));
	Write(static_cast<std::int32_t>(y));
	Write(static_cast<std::int32_t>(width));
	Write(static_cast<std::int32_t>(height));
}

void GLCommandBuffer::SetScissorEnabled(bool enabled)
{
	WriteOpcode(enabled ? kEnableScissor : kDisableScissor);
}

void GLCommandBuffer::SetScissorRegion(int x, int y, int width, int height)
{
	WriteOpcode(kSetScissorRegion);
	Write(static_cast<std::int32_t>(x));
	Write(static_cast<std::int32_t>(y));
	Write(static_cast<std::int32_t>(width));
	Write(static_cast<std::int32_t>(height));
}

void GLCommandBuffer::SetMultisampleEnabled(bool enabled)
{
	WriteOpcode(enabled ? kEnableMultisample : kDisableMultisample);
}

void GLCommandBuffer::Clear(float r, float g, float b, float a)
{
	WriteOpcode(kClear);
	Write(r);
	Write(g);
	Write(b);
	Write(a);
}

void GLCommandBuffer::Draw(std::uint32_t offset, std::uint32_t count, Geometry::Mode mode)
{
	// Uniforms go into the buffer ahead of the draw's opcode, so the replay has set them by the
	// time it draws.
	ApplyUniforms(fProgram ? static_cast<GLProgram*>(fProgram->GetGPUResource()) : nullptr);
	WriteOpcode(kDraw);
	Write(GLDrawMode(mode));
	Write(offset);
	Write(count);
}

void GLCommandBuffer::DrawIndexed(std::uint32_t offset, std::uint32_t count, Geometry::Mode mode)
{
	ApplyUniforms(fProgram ? static_cast<GLProgram*>(fProgram->GetGPUResource()) : nullptr);
	WriteOpcode(kDrawIndexed);
	Write(static_cast<std::uint32_t>(GL_TRIANGLES));
	Write(count);
}

// The first quad counts quads, not vertices. The replay drops the whole draw if the range runs
// past kMaxQuads.
void GLCommandBuffer::DrawQuads(std::uint32_t firstQuad, std::uint32_t quadCount)
{
	ApplyUniforms(fProgram ? static_cast<GLProgram*>(fProgram->GetGPUResource()) : nullptr);
	WriteOpcode(kDrawQuads);
	Write(firstQuad);
	Write(quadCount);
}

// Quads already waiting from ListQuad join this draw, in front of these. Only the pointers are
// copied, and the quads go up in the full layout, since plainFill keeps its default.
void GLCommandBuffer::DrawQuadList(const Geometry::Vertex* const* quads, std::uint32_t quadCount)
{
	for (std::uint32_t k = 0; k < quadCount; ++k) { ListQuad(quads[k]); }
	DrawListedQuads();
}

void GLCommandBuffer::DrawListedQuads(bool plainFill)
{
	// The quads' pointers are already in the buffer: the command's uniforms,
	// opcode and count are written after them, then moved in front.
	const std::uint32_t quadCount = GetListedQuadCount();
	std::uint32_t bytes = 0;
	// The count is read before this call, which resets the listed bytes to 0. The call in turn
	// must come before the writes below: while the quads are still listed, every write would shift
	// the whole list along.
	const std::uint32_t start = TakeListedQuads(bytes);
	ApplyUniforms(fProgram ? static_cast<GLProgram*>(fProgram->GetGPUResource()) : nullptr);
	WriteOpcode(plainFill ? kDrawPlainQuadList : kDrawQuadList);
	Write(quadCount);
	// With 100 bytes used and 3 quads of 8-byte pointers, the pointers fill 100 to 123 and,
	// without uniforms, opcode and count fill 124 to 131. After the move the command starts at 100
	// and its pointers at 108, which is 132 - 24. An offset is stored, not an address, because
	// later writes may reallocate the buffer; they only append, so the offset stays right.
	MoveInFront(start, bytes);
	// The command now stands in front of its pointers, which end the buffer.
	fListedDraws.push_back({ GetBytesUsed() - bytes, quadCount, plainFill });
}

// Answers -1 for a param out of range or not cached yet.
std::int32_t GLCommandBuffer::GetCachedParam(QueryableParams param)
{
	return (param >= 0 && param < kNumQueryableParams) ? fCachedQuery[param] : -1;
}

void GLCommandBuffer::InitializeFBO()
{
	// The framebuffer bound at this moment becomes the default target, which need not be 0, so the
	// window's target must be bound when Initialize runs.
	GLint binding = 0;
	GL().GetIntegerv(GL_FRAMEBUFFER_BINDING, &binding);
	fDefaultFBO = static_cast<std::uint32_t>(binding);
}

void GLCommandBuffer::InitializeCachedParams()
{
	for (std::int32_t& value : fCachedQuery) { value = -1; }
}

void GLCommandBuffer::CacheQueryParam(QueryableParams param)
{
	if (param < 0 || param >= kNumQueryableParams) { return; }
	GLint value = -1;
	GL().GetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
	fCachedQuery[param] = value;
}

// Records the uniforms that the current program version lacks. A unit bound with stamp 7 is
// written at the version's first draw and skipped at the next; another version that still holds 0
// gets it at its own first draw. Without a twin nothing is recorded.
void GLCommandBuffer::ApplyUniforms(GLProgram* programTwin)
{
	if (!programTwin) { return; }

	float rawTime = 0.0f;
	bool transformed = false;
	Uniform* totalTime = fUniformUpdates[Renderer::kTotalTimeUnit].fUniform;
	if (fTimeTransform && totalTime && sTimeTransformHooks && sTimeTransformHooks->fApply)
	{
		// The hook may change the time uniform's value for this program and hands the original
		// back in rawTime.
		transformed = sTimeTransformHooks->fApply(fTimeTransform, totalTime, &rawTime,
			fUniformUpdates[Renderer::kTotalTimeUnit].fTimestamp);
	}

	for (std::uint32_t unit = 0; unit < kNumUnits; ++unit)
	{
		const UniformUpdate& update = fUniformUpdates[unit];
		// Compared for inequality, not order, since the stamps wrap around.
		if (update.fUniform
			&& update.fTimestamp != programTwin->GetUniformTimestamp(unit, fCurrentPrepVersion))
		{
			ApplyUniform(programTwin, unit);
		}
	}

	if (transformed)
	{
		// The loop above has copied the values into the buffer, so the shared uniform can take its
		// original time back before another program reads it.
		totalTime->SetValue(rawTime);
	}
}

void GLCommandBuffer::ApplyUniform(GLProgram* programTwin, std::uint32_t unit)
{
	const UniformUpdate& update = fUniformUpdates[unit];
	// Stamped before the checks below, so a uniform the program does not use is not tried again at
	// every draw.
	programTwin->SetUniformTimestamp(unit, fCurrentPrepVersion, update.fTimestamp);
	const Uniform::DataType type = update.fUniform->GetDataType();
	if (type < Uniform::kScalar || type >= Uniform::kNumDataTypes) { return; }

	if (programTwin->GetHandle())
	{
		const std::int32_t location = programTwin->GetUniformLocation(unit, fCurrentPrepVersion);
		if (location >= 0)
		{
			// The type is folded into the opcode, and the replay gets it back by subtraction. Both
			// runs of uniform opcodes must therefore keep the order of Uniform::DataType.
			WriteOpcode(kApplyUniformScalar + static_cast<std::uint32_t>(type));
			Write(location);
			WriteUniform(update.fUniform);
		}
	}
	else
	{
		// Without a handle no location can be asked for yet, so the twin and the unit are recorded
		// and the replay looks the location up.
		WriteOpcode(kApplyUniformFromPointerScalar + static_cast<std::uint32_t>(type));
		WritePointer(programTwin);
		Write(unit);
		WriteUniform(update.fUniform);
	}
}

// Copies the values themselves, so a uniform changed after this draw does not alter it.
void GLCommandBuffer::WriteUniform(const Uniform* uniform)
{
	const std::uint32_t n = uniform->GetNumValues();
	if (n > 0 && uniform->GetData())
	{
		WriteBytes(uniform->GetData(), n * sizeof(float));
	}
}

namespace
{

void ReplayUniform(const GLApi& gl, std::uint32_t type, GLint location, const float* values)
{
	// GL answers -1 for a uniform that the linked program does not have.
	if (location < 0) { return; }
	switch (type)
	{
		case Uniform::kScalar: gl.Uniform1f(location, values[0]); break;
		case Uniform::kVec2: gl.Uniform2fv(location, 1, values); break;
		case Uniform::kVec3: gl.Uniform3fv(location, 1, values); break;
		case Uniform::kVec4: gl.Uniform4fv(location, 1, values); break;
		// OpenGL ES 2.0 accepts no transpose value but GL_FALSE, so matrices must already be
		// stored by columns.
		case Uniform::kMat3: gl.UniformMatrix3fv(location, 1, GL_FALSE, values); break;
		case Uniform::kMat4: gl.UniformMatrix4fv(location, 1, GL_FALSE, values); break;
		default: break;
	}
}

} // namespace

// Counts the quads of each layout: draws of 5 full, 3 plain and 2 full quads ask for room for 7
// and 3. Execute then leaves the staging alone, so a caller that gets true must also call
// StageListedQuads.
bool GLCommandBuffer::PrepareListedQuads()
{
	if (!fBatchBuffers || fListedDraws.empty()) { return false; }
	std::size_t quads[2] = { 0, 0 };
	for (const ListedDraw& draw : fListedDraws) { quads[draw.fPlainFill ? 1 : 0] += draw.fCount; }
	fBatchBuffers->BeginStaging(quads[0], quads[1]);
	fStagedByCaller = true;
	return true;
}

void GLCommandBuffer::StageListedQuads()
{
	if (!fBatchBuffers) { return; }
	// Staged in the order of recording, because the replay asks for the next staged quads by count
	// and layout only. This walk may run beside the replay: Execute leaves the list and the buffer
	// as they are until the staging is over.
	for (const ListedDraw& draw : fListedDraws)
	{
		fBatchBuffers->StageQuadList(fBuffer + draw.fOffset, draw.fCount, draw.fPlainFill);
	}
	fBatchBuffers->EndStaging();
}

// Decodes the buffer from its start and leaves it empty for the next frame.
float GLCommandBuffer::Execute(bool measureGPU)
{
	const GLApi& gl = GL();
	if (fBatchBuffers)
	{
		// Every quad the frame lists is read from its object first (here,
		// or by the recording thread while this one draws them); the
		// thread that recorded the frame may then update the objects for
		// the next one while this one is drawn.
		if (!fStagedByCaller && PrepareListedQuads()) { StageListedQuads(); }
		std::size_t listed = 0;
		for (const ListedDraw& draw : fListedDraws) { listed += draw.fCount; }
		fBatchBuffers->PlanFlushes(listed, ReplayThread::IsReplaying());
		ReplayThread::ReleaseReads();
	}
	fOffset = fBuffer;
	// The loop counts commands, not bytes, so each case must read all its operands, even when a
	// null twin makes it do nothing. Otherwise the next opcode would be read from the middle of
	// them.
	for (std::uint32_t i = 0; i < fNumCommands; ++i)
	{
		const std::uint32_t opcode = Read<std::uint32_t>();
		switch (opcode)
		{
			case kBindFrameBufferObject:
			{
				GLFrameBufferObject* twin = static_cast<GLFrameBufferObject*>(ReadPointer());
				if (twin) { twin->Bind(); }
				break;
			}
			case kUnbindFrameBufferObject:
				gl.BindFramebuffer(GL_FRAMEBUFFER, fDefaultFBO);
				break;
			case kBindGeometry:
			{
				GLGeometry* twin = static_cast<GLGeometry*>(ReadPointer());
				fBoundGeometry = twin;
				// With batch buffers, a geometry that has client vertices is not bound: its
				// vertices are passed to fBatchBuffers at each draw. In the other cases this stays
				// null and the draws use the bound twin.
				fBatchVertices = (twin && fBatchBuffers) ? twin->GetClientVertices() : nullptr;
				if (twin && !fBatchVertices) { twin->Bind(); }
				break;
			}
			case kBindTexture:
			{
				const std::uint32_t unit = Read<std::uint32_t>();
				GLTexture* twin = static_cast<GLTexture*>(ReadPointer());
				if (twin) { twin->Bind(unit); }
				break;
			}
			case kBindProgram:
			{
				// Set even when the twin is null; the uniforms recorded by pointer look up their
				// location with this version.
				fCurrentDrawVersion = static_cast<Program::Version>(Read<std::uint32_t>());
				GLProgram* twin = static_cast<GLProgram*>(ReadPointer());
				if (twin) { twin->Bind(fCurrentDrawVersion); }
				break;
			}
			case kApplyUniformScalar:
			case kApplyUniformVec2:
			case kApplyUniformVec3:
			case kApplyUniformVec4:
			case kApplyUniformMat3:
			case kApplyUniformMat4:
			{
				const std::uint32_t type = opcode - kApplyUniformScalar;
				const GLint location = Read<std::int32_t>();
				// 16 floats hold a mat4, the largest type.
				float values[16];
				const std::uint32_t n = Uniform::GetNumValues(static_cast<Uniform::DataType>(type));
				std::memcpy(values, fOffset, n * sizeof(float));
				// Steps over the values just copied: a vec3 takes 12 bytes, which makes its whole
				// command 20 bytes long with opcode and location.
				fOffset += n * sizeof(float);
				ReplayUniform(gl, type, location, values);
				break;
			}
			case kApplyUniformFromPointerScalar:
			case kApplyUniformFromPointerVec2:
			case kApplyUniformFromPointerVec3:
			case kApplyUniformFromPointerVec4:
			case kApplyUniformFromPointerMat3:
			case kApplyUniformFromPointerMat4:
			{
				const std::uint32_t type = opcode - kApplyUniformFromPointerScalar;
				GLProgram* twin = static_cast<GLProgram*>(ReadPointer());
				const std::uint32_t unit = Read<std::uint32_t>();
				float values[16];
				const std::uint32_t n = Uniform::GetNumValues(static_cast<Uniform::DataType>(type));
				std::memcpy(values, fOffset, n * sizeof(float));
				fOffset += n * sizeof(float);
				if (twin)
				{
					// The bind replayed before this has built the version if it was new, so its
					// location can be found now.
					ReplayUniform(gl, type, twin->GetUniformLocation(unit, fCurrentDrawVersion), values);
				}
				break;
			}
			case kEnableBlend: gl.Enable(GL_BLEND); break;
			case kDisableBlend: gl.Disable(GL_BLEND); break;
			case kSetBlendFunction:
			{
				const std::uint32_t s = Read<std::uint32_t>();
				const std::uint32_t d = Read<std::uint32_t>();
				const std::uint32_t sa = Read<std::uint32_t>();
				const std::uint32_t da = Read<std::uint32_t>();
				gl.BlendFuncSeparate(s, d, sa, da);
				break;
			}
			case kSetBlendEquation: gl.BlendEquation(Read<std::uint32_t>()); break;
			case kSetViewport:
			{
				const std::int32_t x = Read<std::int32_t>();
				const std::int32_t y = Read<std::int32_t>();
				const std::int32_t w = Read<std::int32_t>();
				const std::int32_t h = Read<std::int32_t>();
				gl.Viewport(x, y, w, h);
				break;
			}
			case kEnableScissor: gl.Enable(GL_SCISSOR_TEST); break;
			case kDisableScissor: gl.Disable(GL_SCISSOR_TEST); break;
			case kSetScissorRegion:
			{
				const std::int32_t x = Read<std::int32_t>();
				const std::int32_t y = Read<std::int32_t>();
				const std::int32_t w = Read<std::int32_t>();
				const std::int32_t h = Read<std::int32_t>();
				gl.Scissor(x, y, w, h);
				break;
			}
			case kEnableMultisample:
			case kDisableMultisample:
				// OpenGL ES 2.0 has no switch for it.
				break;
			case kClear:
			{
				const float r = Read<float>();
				const float g = Read<float>();
				const float b = Read<float>();
				const float a = Read<float>();
				gl.ClearColor(r, g, b, a);
				// GL applies the scissor to clears as well, so a region enabled by an earlier
				// command limits this one.
				gl.Clear(GL_COLOR_BUFFER_BIT);
				break;
			}
			case kDraw:
			{
				const std::uint32_t mode = Read<std::uint32_t>();
				const std::uint32_t first = Read<std::uint32_t>();
				const std::uint32_t count = Read<std::uint32_t>();
				if (fBatchVertices)
				{
					fBatchBuffers->Draw(mode, fBatchVertices + first, count);
				}
				else
				{
					gl.DrawArrays(mode, static_cast<GLint>(first), static_cast<GLsizei>(count));
				}
				break;
			}
			case kDrawIndexed:
			{
				const std::uint32_t mode = Read<std::uint32_t>();
				const std::uint32_t count = Read<std::uint32_t>();
				gl.DrawElements(mode, static_cast<GLsizei>(count), GL_UNSIGNED_SHORT, nullptr);
				break;
			}
			case kDrawQuads:
			{
				const std::uint32_t first = Read<std::uint32_t>();
				// The range test subtracts because first + count could wrap past 32 bits and pass.
				const std::uint32_t count = Read<std::uint32_t>();
				// A range past the table (never recorded) draws nothing.
				if (first > kMaxQuads || count > kMaxQuads - first) { break; }
				if (fBatchVertices)
				{
					// Each quad owns 4 vertices, so first = 3 starts at vertex 12; the other
					// branch starts at index 18 of the table instead, whose value is also 12.
					fBatchBuffers->DrawQuads(fBatchVertices + 4 * first, count);
				}
				else
				{
					// The batch's vertices and these indices are client memory.
					gl.DrawElements(GL_TRIANGLES, static_cast<GLsizei>(6 * count), GL_UNSIGNED_SHORT,
						QuadIndices() + 6 * first);
				}
				break;
			}
			case kDrawQuadList:
			case kDrawPlainQuadList:
			{
				const std::uint32_t count = Read<std::uint32_t>();
				const std::uint8_t* quads = fOffset;
				// The cursor passes the pointers even when the quads were staged earlier and are
				// not read here.
				fOffset += count * sizeof(const Geometry::Vertex*);
				if (fBatchBuffers)
				{
					fBatchBuffers->DrawStagedQuads(count, kDrawPlainQuadList == opcode);
				}
				else
				{
					GLBatchBuffers::DrawQuadListFromClientMemory(quads, count);
					// The geometry bound before draws on from its own memory.
					if (fBoundGeometry) { fBoundGeometry->Bind(); }
				}
				break;
			}
			default:
				// Unknown opcodes carry no operands.
				break;
		}
	}
	if (fBatchBuffers)
	{
		fBatchBuffers->Unbind();
		// The recording thread may still be staging quads no command drew.
		fBatchBuffers->WaitUntilStaged();
		fBatchBuffers->ClearStaged();
	}
	fStagedByCaller = false;
	fListedDraws.clear();
	fBatchVertices = nullptr;
	fBoundGeometry = nullptr;
	// Only the counts are reset; the storage stays for the next frame. The bound uniforms and
	// their stamps are kept too, since a GL program holds its uniform values from one frame to the
	// next.
	fBytesUsed = 0;
	DiscardListedQuads();
	fNumCommands = 0;
	fBuildsPrograms = false;
	return fGPUTime;
}

} // namespace Vun
