// The GL command stream: encoding of every command, growth of the buffer,
// replay through GL (with a recording GL table) and the uniform stamps.
#include "command_stream.h"
#include "gl_recording.h"

#include "Vun_CPUResourcePool.h"
#include "Vun_FrameBufferObject.h"
#include "Vun_GLCommandBuffer.h"
#include "Vun_GLRenderer.h"
#include "Vun_GLResources.h"
#include "Vun_Texture.h"
#include "Vun_Uniform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace KestroTest;
using Vun::Geometry;

namespace
{

// Brings WriteOpcode into the public section, so a test can put an opcode in the stream that
// belongs to no command.
class TestCommandBuffer : public Vun::GLCommandBuffer
{
	public:
		using Vun::GLCommandBuffer::GLCommandBuffer;
		using Vun::CommandBuffer::WriteOpcode;
};

// Holds one resource of each kind with its GL twin attached by hand, so commands that carry twins
// can be recorded without a renderer to make them.
class CommandStream : public ::testing::Test
{
	protected:
		void SetUp() override
		{
			fAllocator = Vun::SharedCounter::Acquire();
			// The recorder is set up before the buffer and the twins and removed after them, so it
			// is in place for as long as they live.
			fRecorder = std::make_unique<GLRecorder>(nullptr);
			fBuffer = std::make_unique<TestCommandBuffer>(fAllocator);
			fProgram = std::make_unique<Vun::Program>(fAllocator);
			// Kept as a raw pointer as well, because tests compare it with the twin found in the
			// uniform commands. TearDown deletes it through the program.
			fProgramTwin = new Vun::GLProgram();
			fProgramTwin->Create(fProgram.get());
			fProgram->SetGPUResource(fProgramTwin);
			fGeometry = std::make_unique<Geometry>(fAllocator, Geometry::kTriangles, 3, 3, false);
			fGeometry->SetGPUResource(new Vun::GLGeometry());
			fTexture = std::make_unique<Vun::TextureBitmap>(fAllocator, 2, 2, Vun::Texture::kRGBA, Vun::Texture::kNearest);
			fTexture->SetGPUResource(new Vun::GLTexture());
			fFBO = std::make_unique<Vun::FrameBufferObject>(fAllocator, fTexture.get());
			fFBO->SetGPUResource(new Vun::GLFrameBufferObject());
		}

		void TearDown() override
		{
			// The twins were allocated by SetUp and are deleted here. Each pointer is cleared at
			// once, so no resource is destroyed while it still refers to a deleted twin.
			Vun::CPUResource* resources[] = { fProgram.get(), fGeometry.get(), fTexture.get(), fFBO.get() };
			for (Vun::CPUResource* r : resources)
			{
				delete r->GetGPUResource();
				r->SetGPUResource(nullptr);
			}
			// The reverse of the order of creation: the frame buffer object was built on the
			// texture, and all of them were built with the allocator, which is released last.
			fFBO.reset();
			fTexture.reset();
			fGeometry.reset();
			fProgram.reset();
			fBuffer.reset();
			fRecorder.reset();
			Vun::SharedCounter::Release(fAllocator);
		}

		// Measures the growth of the stream rather than its total, so cases can be recorded one
		// after another into the same buffer.
		std::uint32_t BytesOf(const std::function<void()>& record)
		{
			const std::uint32_t before = fBuffer->GetBytesUsed();
			record();
			return fBuffer->GetBytesUsed() - before;
		}

		Vun_Allocator* fAllocator = nullptr;
		std::unique_ptr<GLRecorder> fRecorder;
		std::unique_ptr<TestCommandBuffer> fBuffer;
		std::unique_ptr<Vun::Program> fProgram;
		Vun::GLProgram* fProgramTwin = nullptr;
		std::unique_ptr<Geometry> fGeometry;
		std::unique_ptr<Vun::TextureBitmap> fTexture;
		std::unique_ptr<Vun::FrameBufferObject> fFBO;
};

} // namespace

TEST_F(CommandStream, EveryCommandHasItsEncodedSize)
{
	Vun::GLCommandBuffer& b = *fBuffer;
	// A size is 4 bytes for the opcode plus the operands, with 8 for a pointer and 4 for a number.
	// Binding a texture takes 4 + 8 + 4 = 16, and a list of two quads 4 + 4 + 2 * 8 = 24. No
	// uniform is bound yet, so the draws here are measured alone.
	const struct { const char* what; std::function<void()> record; std::uint32_t bytes; } cases[] = {
		{ "fbo", [&] { b.BindFrameBufferObject(fFBO.get()); }, 12 },
		{ "default fbo", [&] { b.BindFrameBufferObject(nullptr); }, 4 },
		{ "geometry", [&] { b.BindGeometry(fGeometry.get()); }, 12 },
		{ "texture", [&] { b.BindTexture(fTexture.get(), 1); }, 16 },
		{ "program", [&] { b.BindProgram(fProgram.get(), Vun::Program::kMaskCount0); }, 16 },
		{ "blend on", [&] { b.SetBlendEnabled(true); }, 4 },
		{ "blend off", [&] { b.SetBlendEnabled(false); }, 4 },
		{ "blend function", [&] { b.SetBlendFunction(Vun::BlendMode()); }, 20 },
		{ "blend equation", [&] { b.SetBlendEquation(Vun::RenderTypes::kAddEquation); }, 8 },
		{ "viewport", [&] { b.SetViewport(0, 0, 10, 10); }, 20 },
		{ "scissor on", [&] { b.SetScissorEnabled(true); }, 4 },
		{ "scissor region", [&] { b.SetScissorRegion(1, 2, 3, 4); }, 20 },
		{ "multisample", [&] { b.SetMultisampleEnabled(true); }, 4 },
		{ "clear", [&] { b.Clear(0, 0, 0, 0); }, 20 },
		{ "draw", [&] { b.Draw(0, 3, Geometry::kTriangles); }, 16 },
		{ "draw indexed", [&] { b.DrawIndexed(0, 3, Geometry::kIndexedTriangles); }, 12 },
		{ "draw quads", [&] { b.DrawQuads(2, 3); }, 12 },
		{ "draw quad list", [&] { const Geometry::Vertex* quads[2] = {}; b.DrawQuadList(quads, 2); }, 24 },
	};
	for (const auto& c : cases)
	{
		EXPECT_EQ(BytesOf(c.record), c.bytes) << c.what;
	}

	// A bound uniform is written before the next draw, in the deferred form
	// (program twin and unit; the location is looked up at replay).
	const Vun::Uniform::DataType types[] = { Vun::Uniform::kScalar, Vun::Uniform::kVec2, Vun::Uniform::kVec3,
		Vun::Uniform::kVec4, Vun::Uniform::kMat3, Vun::Uniform::kMat4 };
	for (Vun::Uniform::DataType type : types)
	{
		Vun::Uniform uniform(fAllocator, type);
		std::memset(uniform.GetData(), 0, uniform.GetSizeInBytes());
		uniform.GetData()[0] = 7.5f;
		EXPECT_EQ(BytesOf([&] { b.BindUniform(&uniform, 8); }), 0u) << "binding alone records nothing";
		const std::uint32_t before = fBuffer->GetBytesUsed();
		b.Draw(0, 3, Geometry::kTriangles);
		// The draw takes 16 bytes. The uniform's command takes 16 before its data: opcode 4,
		// program twin 8, unit 4. A scalar of 4 bytes makes 36 in all.
		EXPECT_EQ(fBuffer->GetBytesUsed() - before, 16 + 16 + uniform.GetSizeInBytes()) << "type " << type;
		const auto commands = Decode(*fBuffer);
		// The draw is the last command, so the uniform written for it is the one before.
		const Command& apply = commands[commands.size() - 2];
		EXPECT_EQ(apply.op, 11u + static_cast<std::uint32_t>(type));
		EXPECT_EQ(apply.P(0), fProgramTwin);
		// Operands are counted in words of 4 bytes: the twin fills words 0 and 1, the unit is word
		// 2 and the data starts at word 3.
		EXPECT_EQ(apply.U(2), 8u);
		EXPECT_EQ(apply.F(3), 7.5f);
		// Unbinds the uniform before it goes out of scope at the end of this pass; the buffer
		// would otherwise keep a pointer to it for the next draw.
		b.ClearUserUniforms();
	}
}

TEST_F(CommandStream, BufferGrowsFromFourBytes)
{
	EXPECT_EQ(fBuffer->GetBytesAllocated(), 0u);
	fBuffer->BindGeometry(fGeometry.get());
	EXPECT_EQ(fBuffer->GetBytesAllocated(), 12u) << "4 for the opcode, then 4 + 8 for the twin";
	// The bind left 12 bytes, all used. The opcode makes the buffer grow to 24, which is full
	// after the second float; the third float takes it to 48, of which 12 + 20 = 32 are used.
	fBuffer->Clear(0, 0, 0, 0);
	EXPECT_EQ(fBuffer->GetBytesAllocated(), 48u) << "each operand is its own write: 12, 24, then 48";
	EXPECT_EQ(fBuffer->GetBytesUsed(), 32u);
	EXPECT_EQ(fBuffer->GetCommandCount(), 2u);
}

TEST_F(CommandStream, ReplayCallsExactlyTheCommandsGLFunctions)
{
	fBuffer->WriteOpcode(99); // unknown: skipped with no operands
	fBuffer->Clear(0, 0, 0, 0);
	fBuffer->SetMultisampleEnabled(true);
	fBuffer->SetMultisampleEnabled(false);
	fBuffer->SetBlendEquation(Vun::RenderTypes::kReverseSubtractEquation);
	const std::uint32_t capacity = fBuffer->GetBytesAllocated();
	fBuffer->Execute(false);
	// Of the five recorded commands, the clear makes two calls and the blend equation one. The
	// unknown opcode and both multisample commands make none.
	const std::vector<std::string> expected = { "ClearColor", "Clear", "BlendEquation" };
	EXPECT_EQ(fRecorder->calls, expected);
	EXPECT_EQ(fBuffer->GetBytesUsed(), 0u);
	EXPECT_EQ(fBuffer->GetCommandCount(), 0u);
	// Replay empties the buffer but keeps its storage, so recording again needs no new allocation
	// up to this size.
	EXPECT_EQ(fBuffer->GetBytesAllocated(), capacity);

	fRecorder->calls.clear();
	fBuffer->Execute(false);
	EXPECT_TRUE(fRecorder->calls.empty()) << "an emptied buffer replays nothing";
}

TEST_F(CommandStream, QuadListWithoutBatchBuffersIsDrawnFromClientMemoryAndTheGeometryBoundAgain)
{
	Geometry::Vertex vertices[8] = {};
	// Listed against their order in memory, so the two quads do not form one run of vertices. They
	// must still be drawn by a single DrawElements.
	const Geometry::Vertex* quads[2] = { vertices + 4, vertices };
	fBuffer->BindGeometry(fGeometry.get());
	fBuffer->DrawQuadList(quads, 2);
	fBuffer->Execute(false);
	const std::vector<std::string>& calls = fRecorder->calls;
	const auto draw = std::find(calls.begin(), calls.end(), "DrawElements");
	ASSERT_NE(draw, calls.end());
	EXPECT_EQ(std::count(calls.begin(), calls.end(), "DrawElements"), 1);
	// The geometry's bind and the gathered quads' pointers make the same
	// calls: half of what comes before the draw is the geometry's bind.
	const std::size_t before = static_cast<std::size_t>(draw - calls.begin());
	const std::vector<std::string> bind(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(before / 2));
	EXPECT_FALSE(bind.empty());
	EXPECT_EQ(std::vector<std::string>(draw + 1, calls.end()), bind) << "the geometry bound before is bound again";
}

TEST_F(CommandStream, ListedQuadsAreDrawnAfterTheCommandsRecordedWhileTheyWereListed)
{
	// A draw's header (uniforms, opcode, count) goes in front of its quads,
	// whether small or longer than what is put aside on the stack; the
	// buffer grows while quads are listed.
	const struct { const char* what; int uniforms; std::uint32_t quads; } cases[] = {
		{ "one uniform, three quads", 1, 3 },
		{ "four matrices, five thousand quads", 4, 5000 },
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		// A fresh buffer makes the command indexes below count from zero. It also leaves behind
		// the bindings of the pass before, whose uniforms were freed with their vector.
		fBuffer = std::make_unique<TestCommandBuffer>(fAllocator);
		std::vector<std::unique_ptr<Vun::Uniform>> uniforms;
		fBuffer->BindProgram(fProgram.get(), Vun::Program::kMaskCount0);
		for (int u = 0; u < c.uniforms; ++u)
		{
			uniforms.push_back(std::make_unique<Vun::Uniform>(fAllocator, 1 == c.uniforms ? Vun::Uniform::kScalar : Vun::Uniform::kMat4));
			std::memset(uniforms.back()->GetData(), 0, uniforms.back()->GetSizeInBytes());
			uniforms.back()->GetData()[0] = static_cast<float>(u + 1);
			fBuffer->BindUniform(uniforms.back().get(), 8 + static_cast<std::uint32_t>(u));
		}
		// Four vertices for each quad, with one quad more for the second, separate list.
		std::vector<Geometry::Vertex> vertices(4 * (c.quads + 1));
		for (std::uint32_t k = 0; k < c.quads; ++k)
		{
			fBuffer->ListQuad(&vertices[4 * k]);
			// Recorded after two quads are already listed, yet it must come out ahead of the whole
			// list and of the uniforms written for it.
			if (1 == k) { fBuffer->SetBlendEnabled(true); }
		}
		EXPECT_EQ(fBuffer->GetListedQuadCount(), c.quads);
		fBuffer->DrawListedQuads();
		fBuffer->ListQuad(&vertices[4 * c.quads]);
		fBuffer->DrawListedQuads();
		EXPECT_EQ(fBuffer->GetListedQuadCount(), 0u);

		const auto commands = Decode(*fBuffer);
		// Program, blend, the uniforms, the long list and the short one: 4 + 1 = 5 commands in the
		// first case, 4 + 4 = 8 in the second. The short list has no uniforms of its own, since
		// nothing was bound between the two.
		ASSERT_EQ(commands.size(), 3u + static_cast<std::size_t>(c.uniforms) + 1u);
		EXPECT_EQ(commands[0].op, static_cast<std::uint32_t>(Vun::GLCommandBuffer::kBindProgram));
		EXPECT_EQ(commands[1].op, static_cast<std::uint32_t>(Vun::GLCommandBuffer::kEnableBlend));
		for (int u = 0; u < c.uniforms; ++u)
		{
			EXPECT_EQ(commands[2 + u].U(2), 8u + static_cast<std::uint32_t>(u));
			EXPECT_EQ(commands[2 + u].F(3), static_cast<float>(u + 1));
		}
		const Command& list = commands[2 + c.uniforms];
		ASSERT_EQ(list.op, static_cast<std::uint32_t>(Vun::GLCommandBuffer::kDrawQuadList));
		ASSERT_EQ(list.U(0), c.quads);
		for (std::uint32_t k = 0; k < c.quads; ++k)
		{
			// Word 0 is the count and each pointer takes two words, so quad 0 is at word 1 and
			// quad 2 at word 5.
			ASSERT_EQ(list.P(1 + 2 * k), &vertices[4 * k]) << "quad " << k;
		}
		const Command& last = commands.back();
		ASSERT_EQ(last.op, static_cast<std::uint32_t>(Vun::GLCommandBuffer::kDrawQuadList));
		EXPECT_EQ(last.U(0), 1u);
		EXPECT_EQ(last.P(1), &vertices[4 * c.quads]);
	}
}

TEST_F(CommandStream, UniformsAreSentOncePerProgramVersion)
{
	Vun::Uniform time(fAllocator, Vun::Uniform::kScalar);
	time.SetValue(1.0f);
	// Counts the uniform commands in the stream so far, whose opcodes run from 5 to 16. The buffer
	// is never replayed in this test, so the count only adds up.
	auto applies = [&] {
		std::size_t n = 0;
		for (const Command& c : Decode(*fBuffer)) { if (c.op >= 5 && c.op <= 16) { ++n; } }
		return n;
	};

	fBuffer->BindProgram(fProgram.get(), Vun::Program::kMaskCount0);
	fBuffer->BindUniform(&time, Vun::Renderer::kTotalTimeUnit);
	fBuffer->Draw(0, 3, Geometry::kTriangles);
	fBuffer->Draw(3, 3, Geometry::kTriangles);
	EXPECT_EQ(applies(), 1u) << "the second draw has nothing new";

	fBuffer->BindProgram(fProgram.get(), Vun::Program::kMaskCount2);
	fBuffer->Draw(0, 3, Geometry::kTriangles);
	EXPECT_EQ(applies(), 2u) << "another version keeps its own stamps";

	// The same uniform with the same value is sent again: what counts is the bind, not a
	// comparison of values.
	fBuffer->BindUniform(&time, Vun::Renderer::kTotalTimeUnit);
	fBuffer->Draw(0, 3, Geometry::kTriangles);
	EXPECT_EQ(applies(), 3u) << "a new bind is a new stamp";

	// Mask matrices and user data are dropped by ClearUserUniforms, the rest stays.
	Vun::Uniform user(fAllocator, Vun::Uniform::kVec4);
	fBuffer->BindUniform(&user, 9);
	fBuffer->ClearUserUniforms();
	EXPECT_EQ(fBuffer->GetBoundUniform(9), nullptr);
	EXPECT_EQ(fBuffer->GetBoundUniform(Vun::Renderer::kTotalTimeUnit), &time);
}

namespace
{

// A made-up address that serves only as a non-null mark. It must not be dereferenced, and
// ApplyDoubling leaves its transform argument alone.
Vun::TimeTransform* const kSomeTransform = reinterpret_cast<Vun::TimeTransform*>(0x10);

Vun::TimeTransform* TransformFor(const Vun::Program*) { return kSomeTransform; }

// Stores the time as it was in *raw before doubling it. The uniform is expected to hold that first
// value again once the draw is recorded.
bool ApplyDoubling(Vun::TimeTransform*, Vun::Uniform* time, float* raw, std::uint32_t)
{
	time->GetValue(*raw);
	time->SetValue(*raw * 2.0f);
	return true;
}

} // namespace

TEST_F(CommandStream, TimeTransformChangesOnlyTheUploadedTime)
{
	const Vun::GLCommandBuffer::TimeTransformHooks hooks = { &TransformFor, &ApplyDoubling };
	Vun::GLCommandBuffer::SetTimeTransformHooks(&hooks);
	Vun::Uniform time(fAllocator, Vun::Uniform::kScalar);
	time.SetValue(1.5f);
	fBuffer->BindProgram(fProgram.get(), Vun::Program::kMaskCount0);
	fBuffer->BindUniform(&time, Vun::Renderer::kTotalTimeUnit);
	fBuffer->Draw(0, 3, Geometry::kTriangles);
	// The hooks are set for the class, not for one buffer, so leaving them in place would double
	// the time in later tests too. The draw above has already written its uniform.
	Vun::GLCommandBuffer::SetTimeTransformHooks(nullptr);

	const auto commands = Decode(*fBuffer);
	const auto applies = Only(commands, 11);
	ASSERT_EQ(applies.size(), 1u);
	// The stream carries 1.5 * 2 = 3, while the uniform itself must still read 1.5.
	EXPECT_EQ(applies[0].F(3), 3.0f);
	float value = 0.0f;
	time.GetValue(value);
	EXPECT_EQ(value, 1.5f);
}

// ----------------------------------------------------------------------------
// Resource queues, with twins that count instead of calling GL.

namespace
{

// Destroying a twin and deleting its object are counted apart, because they are separate steps.
// The counts live outside the twins so that they can be read after the twins are gone.
struct TwinCounts
{
	int creates = 0, updates = 0, destroys = 0, deletes = 0;
};

class CountingTwin : public Vun::GPUResource
{
	public:
		explicit CountingTwin(TwinCounts& counts) : fCounts(counts) {}
		~CountingTwin() override { ++fCounts.deletes; }
		void Create(Vun::CPUResource*) override { ++fCounts.creates; }
		void Update(Vun::CPUResource*) override { ++fCounts.updates; }
		void Destroy() override { ++fCounts.destroys; }

	private:
		TwinCounts& fCounts;
};

// Runs the real queues of the GL renderer but hands out counting twins, so a test can see when
// each step happens. Uniforms get no twin.
class CountingRenderer : public Vun::GLRenderer
{
	public:
		using Vun::GLRenderer::GLRenderer;

		Vun::GPUResource* Create(const Vun::CPUResource* resource) override
		{
			if (Vun::CPUResource::kUniform == resource->GetType()) { return nullptr; }
			return new CountingTwin(counts);
		}

		// The twins hold a reference to this member, so they must not touch it once the renderer
		// is gone.
		TwinCounts counts;
};

} // namespace

TEST(RendererQueues, TwinsAreCreatedUpdatedAndDestroyedOnlyAtSwap)
{
	GLRecorder noGL(nullptr);
	Vun_Allocator* allocator = Vun::SharedCounter::Acquire();
	{
		CountingRenderer renderer(allocator);
		auto* texture = new Vun::TextureVolatile(allocator, 8, 8, Vun::Texture::kRGBA, Vun::Texture::kLinear,
			Vun::Texture::kClampToEdgeWrap, Vun::Texture::kClampToEdgeWrap);

		texture->Invalidate();
		EXPECT_EQ(renderer.GetUpdateQueueLength(), 0) << "never drawn: nothing to update";

		renderer.BindTexture(texture, 0);
		EXPECT_EQ(renderer.GetCreateQueueLength(), 1);
		// Changing the filter counts as an invalidation as well: together with the Invalidate
		// below it makes the two updates seen at the swap. The first Invalidate, before the bind,
		// queued nothing.
		texture->SetFilter(Vun::Texture::kNearest);
		texture->Invalidate();
		EXPECT_EQ(renderer.counts.creates, 0) << "recording creates nothing on the GPU";
		renderer.Swap();
		EXPECT_EQ(renderer.counts.creates, 1);
		EXPECT_EQ(renderer.counts.updates, 2) << "invalidated twice, uploaded twice";

		// Deleting the texture only queues its twin. The next swap both destroys the twin and
		// deletes it.
		delete texture;
		EXPECT_EQ(renderer.counts.destroys, 0);
		EXPECT_EQ(renderer.GetDestroyQueueLength(), 1);
		renderer.Swap();
		EXPECT_EQ(renderer.counts.destroys, 1);
		EXPECT_EQ(renderer.counts.deletes, 1);
	}
	// Checked after the renderer is gone, so its destructor is covered too.
	EXPECT_TRUE(noGL.calls.empty());
	Vun::SharedCounter::Release(allocator);
}

TEST(RendererQueues, ResourceDeletedWhileQueuedLeavesTheQueues)
{
	Vun_Allocator* allocator = Vun::SharedCounter::Acquire();
	{
		CountingRenderer renderer(allocator);
		auto* texture = new Vun::TextureBitmap(allocator, 4, 4, Vun::Texture::kRGBA, Vun::Texture::kLinear);
		renderer.BindTexture(texture, 0);
		texture->Invalidate();
		ASSERT_EQ(renderer.GetCreateQueueLength(), 1);
		ASSERT_EQ(renderer.GetUpdateQueueLength(), 1);
		delete texture;
		EXPECT_EQ(renderer.GetCreateQueueLength(), 0);
		EXPECT_EQ(renderer.GetUpdateQueueLength(), 0);
		renderer.Swap(); // would read the deleted texture otherwise
		EXPECT_EQ(renderer.counts.creates, 0);
		EXPECT_EQ(renderer.counts.updates, 0);
		// The bind already made a twin object, though its Create never ran. It is still destroyed
		// and deleted through the queue like the others.
		EXPECT_EQ(renderer.counts.destroys, 1);
	}
	Vun::SharedCounter::Release(allocator);
}

TEST(RendererQueues, ReleasingGPUResourcesDropsEveryTwinAndTheirQueuedWork)
{
	Vun_Allocator* allocator = Vun::SharedCounter::Acquire();
	{
		CountingRenderer renderer(allocator);
		auto* pool = new Vun::CPUResourcePool(allocator);
		renderer.SetCPUResourceObserver(pool);
		auto* a = new Vun::TextureBitmap(allocator, 4, 4, Vun::Texture::kRGBA, Vun::Texture::kLinear);
		auto* b = new Vun::TextureBitmap(allocator, 4, 4, Vun::Texture::kRGBA, Vun::Texture::kLinear);
		renderer.BindTexture(a, 0);
		renderer.Swap();
		// Binding b after the swap leaves the two textures in different states: a has been
		// created, while b still waits in the create and update queues. The release must deal with
		// both.
		renderer.BindTexture(b, 1);
		b->Invalidate();
		EXPECT_EQ(pool->Count(), 2u);

		renderer.ReleaseGPUResources();
		EXPECT_EQ(a->GetGPUResource(), nullptr);
		EXPECT_EQ(b->GetGPUResource(), nullptr);
		EXPECT_EQ(renderer.counts.destroys, 2);
		EXPECT_EQ(pool->Count(), 2u) << "members stay in the pool";
		EXPECT_EQ(renderer.GetCreateQueueLength(), 0);
		EXPECT_EQ(renderer.GetUpdateQueueLength(), 0);
		renderer.Swap();
		// Still the one creation of a: the queued one for b was dropped with its twin.
		EXPECT_EQ(renderer.counts.creates, 1);

		renderer.BindTexture(a, 0);
		EXPECT_NE(a->GetGPUResource(), nullptr) << "drawn again: a new twin";
		delete a;
		delete b;
		EXPECT_EQ(pool->Count(), 0u);
	}
	Vun::SharedCounter::Release(allocator);
}

TEST(RendererFrames, TheNextFrameRecordsIntoTheStorageJustReplayed)
{
	GLRecorder noGL(nullptr);
	Vun_Allocator* allocator = Vun::SharedCounter::Acquire();
	{
		Vun::GLRenderer renderer(allocator);
		// One whole frame: record, close, swap the buffers, then replay. Without the Render the
		// storage would not come back for the next recording.
		auto frame = [&] {
			renderer.BeginFrame(0.0f, 0.0f, 1.0f, 1.0f);
			for (int i = 0; i < 1000; ++i) { renderer.Clear(0.0f, 0.0f, 0.0f, 1.0f); }
			renderer.EndFrame();
			renderer.Swap();
			renderer.Render();
		};
		frame();
		const std::uint32_t capacity = renderer.GetBackCommandBuffer()->GetBytesAllocated();
		const std::uint8_t* storage = renderer.GetBackCommandBuffer()->GetBuffer();
		// A clear takes 20 bytes, so the 1000 of them alone need 20000.
		EXPECT_GT(capacity, 1000u * 20u);
		EXPECT_EQ(renderer.GetFrontCommandBuffer()->GetBytesAllocated(), 0u) << "the replayed buffer kept nothing";
		for (int i = 0; i < 3; ++i)
		{
			frame();
			// The same address and the same capacity show that later frames of equal length record
			// without allocating.
			EXPECT_EQ(renderer.GetBackCommandBuffer()->GetBuffer(), storage) << "frame " << i;
			EXPECT_EQ(renderer.GetBackCommandBuffer()->GetBytesAllocated(), capacity);
			EXPECT_EQ(renderer.GetFrontCommandBuffer()->GetBytesAllocated(), 0u);
		}
	}
	Vun::SharedCounter::Release(allocator);
}
