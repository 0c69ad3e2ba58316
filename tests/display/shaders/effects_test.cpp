// The built-in effects: every kernel compiles and links in every program
// version on Mesa's ES 2.0 and is valid GLSL ES 1.00 under strict limits;
// every effect a script can name draws something; written parameters are
// held to their ranges; graphs naming unknown effects say so once.
#include "lua_display_fixture.h"

#include "gl_recording.h"

#include "Vun_GLResources.h"
#include "Vun_Program.h"
#include "Vun_Shader.h"
#include "Vun_ShaderFactory.h"
#include "Vun_ShaderKernels.h"
#include "Vun_ShaderResource.h"
#include "Vun_ShaderTypes.h"
#include "Vun_ShapeObject.h"
#include "Vun_Paint.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace EffectsTests {

namespace {

using ImageFiles::Picture;
using KestroTest::Pixel;

// Keeps the category apart from the name because the same name can occur in several categories;
// Full joins them into the form scripts use, such as "filter.invert".
struct EffectName {
    std::string category;
    std::string name;
    std::string Full() const { return category + "." + name; }
};

// Collects the kernels from the opener tables of the factory's categories, so a newly added kernel
// is tested without being listed here. Each table ends with an entry whose name is null, and the
// loop relies on the category constants being consecutive.
std::vector<EffectName> BuiltInKernels() {
    std::vector<EffectName> result;
    for (int32_t category = Vun::ShaderTypes::kCategoryFilter; category <= Vun::ShaderTypes::kCategoryGenerator;
         ++category) {
        for (const luaL_Reg* r = Vun::ShaderKernels::Openers(category); r->name; ++r) {
            result.push_back({Vun::ShaderTypes::StringForCategory(category), r->name});
        }
    }
    return result;
}

// Supplies two 32 by 32 images and a way to put an effect on a shape by its full name. The tests
// talk to it through the Lua globals r, the shape, and fx, the parameters of its effect.
class BuiltInEffectsTest : public LuaDisplayTest::Fixture<> {
protected:
    void SetUp() override {
        // The base set-up comes first, and the images are written before the display is started.
        Fixture::SetUp();
        // Colourful, opaque, with edges in both directions: red, green, blue
        // and white quarters with a grey cross.
        Picture picture(32, 32, 0xFF0000FFu);
        picture.Fill(16, 0, 16, 16, 0xFF00FF00u);
        picture.Fill(0, 16, 16, 16, 0xFFFF0000u);
        picture.Fill(16, 16, 16, 16, 0xFFFFFFFFu);
        // The grey bars are drawn last, over the quarters, and cover pixels 14 to 17 in each
        // direction.
        picture.Fill(14, 0, 4, 32, 0xFF808080u);
        picture.Fill(0, 14, 32, 4, 0xFF808080u);
        WriteFile("pattern.png", ImageFiles::PngBytes(picture));
        // A normal map facing +x in its left half, away from it in the right.
        Picture normals(32, 32, 0xFF8080FFu);
        // The lowest byte is red and carries the x component: 0xFF in the left half points to +x,
        // 0x00 in the right half to -x.
        normals.Fill(16, 0, 16, 32, 0xFF808000u);
        WriteFile("normals.png", ImageFiles::PngBytes(normals));
        InitializeDisplay();
    }

    Vun::ShaderFactory& Factory() { return *fRuntime->GetDisplay().GetShaderFactory(); }

    // Gives the fill of the shape held by the global r the effect, and its
    // parameters to the global fx.
    void SetEffect(const std::string& name) {
        // The cast gives null when r holds another kind of object. A failed assertion here ends
        // only this helper, and the calling test goes on.
        auto* shape = dynamic_cast<Vun::ShapeObject*>(Object("r"));
        ASSERT_NE(shape, nullptr);
        Vun::Paint* fill = shape->GetPath().GetFill();
        ASSERT_NE(fill, nullptr);
        Vun::Shader* shader = Factory().NewShader(Vun::ShaderName(name.c_str()));
        ASSERT_NE(shader, nullptr) << name;
        fill->SetEffect(shader);
        // The proxy belongs to the effect just set, so it is fetched after SetEffect. It is left
        // on the Lua stack, and lua_setglobal pops it.
        fill->PushEffectProxy(L);
        lua_setglobal(L, "fx");
    }
};

// The shell returns a non-zero status when the tool cannot be found, so this is true only if it
// ran successfully.
bool HaveGlslang() {
    return 0 == std::system("glslangValidator --version >/dev/null 2>&1");
}

// Validates many sources in one run of the validator; the message of every
// failing file, or "" when all pass.
std::string ValidateAll(const std::vector<std::pair<std::string, std::string>>& sources) {
    // Takes pairs of file name and source text. It writes each batch to a scratch directory, runs
    // the validator once over the batch and turns its output into one line per error, prefixed
    // with the file's name. Trouble with the directory or the process is also returned as text, so
    // it cannot pass for success.
    std::string failures;
    // The process id keeps test processes running at the same time out of each other's
    // directories.
    const std::string dir = ::testing::TempDir() + "kestro_kernels_" + std::to_string(getpid());
    if (0 != std::system(("mkdir -p '" + dir + "'").c_str())) {
        return "cannot make " + dir;
    }
    constexpr size_t kBatch = 400;
    for (size_t start = 0; start < sources.size(); start += kBatch) {
        // The command changes directory before it starts the validator, so sources can be given by
        // bare name, while the path of the limits file has to be absolute.
        std::string command = "cd '" + dir + "' && glslangValidator " KESTRO_TEST_DATA "/renderer/strict-es100.conf";
        for (size_t i = start; i < sources.size() && i < start + kBatch; ++i) {
            // The temporary stream is closed at the end of this statement, so the file is complete
            // before the validator is started.
            std::ofstream(dir + "/" + sources[i].first, std::ios::binary) << sources[i].second;
            command += " " + sources[i].first;
        }
        command += " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) {
            return "cannot run glslangValidator";
        }
        std::string output;
        char line[512];
        // A line longer than the buffer arrives in several pieces, which the appending puts
        // together again.
        while (fgets(line, sizeof(line), pipe)) {
            output += line;
        }
        // The exit status decides whether the output matters; the output of a batch that passes is
        // dropped.
        if (0 != pclose(pipe)) {
            // The validator names every file it reads: keep only those
            // followed by errors.
            std::string name;
            size_t from = 0;
            while (from < output.size()) {
                const size_t end = output.find('\n', from);
                const std::string text = output.substr(from, end == std::string::npos ? std::string::npos : end - from);
                // Without a final newline the rest of the output is the last line, and from is set
                // to the end so that the loop stops.
                from = end == std::string::npos ? output.size() : end + 1;
                // A line starting with ERROR belongs to the last other non-empty line seen. For
                // "a.frag" followed by "ERROR: x" the result is "a.frag: ERROR: x".
                if (text.rfind("ERROR", 0) == 0) {
                    failures += name + ": " + text + "\n";
                } else if (!text.empty()) {
                    name = text;
                }
            }
        }
    }
    (void)std::system(("rm -rf '" + dir + "'").c_str());
    return failures;
}

} // namespace

// Links each kernel through a GL program of its own, for each program mod and version, and records
// the shader sources handed to GL on the way. The sources are then validated together at the end,
// which needs far fewer validator runs than checking them one at a time.
TEST_F(BuiltInEffectsTest, EveryKernelLinksInEveryVersionAndValidatesAsStrictES100) {
    ASSERT_TRUE(HaveGlslang()) << "glslang-tools is part of the set-up";
    const std::vector<EffectName> kernels = BuiltInKernels();
    // A fixed number catches a kernel that drops out of the tables, which the loop below would not
    // notice.
    ASSERT_EQ(kernels.size(), 89u);
    const Vun::GLApi& gl = fContext->GetApi();
    std::vector<std::pair<std::string, std::string>> sources;
    for (const EffectName& effect : kernels) {
        std::unique_ptr<Vun::Shader> shader(Factory().NewShader(Vun::ShaderName(effect.Full().c_str())));
        ASSERT_NE(shader, nullptr) << effect.Full();
        ASSERT_TRUE(shader->GetResource().NotNull()) << effect.Full();
        for (int32_t mod = 0; mod < Vun::ShaderResource::kNumProgramMods; ++mod) {
            Vun::Program* program = shader->GetResource()->GetProgramMod(mod);
            ASSERT_NE(program, nullptr) << effect.Full() << " mod " << mod;
            Vun::GLProgram twin;
            // The recorder has to exist before the program is created to see its sources. It is
            // new for each mod, so the source indices start again at 0.
            KestroTest::GLRecorder calls(&gl);
            twin.Create(program);
            for (int v = 0; v < Vun::Program::kNumVersions; ++v) {
                const auto version = static_cast<Vun::Program::Version>(v);
                twin.Bind(version);
                GLint linked = GL_FALSE;
                gl.GetProgramiv(twin.GetProgramName(version), GL_LINK_STATUS, &linked);
                EXPECT_EQ(linked, GL_TRUE) << effect.Full() << " version " << v << " mod " << mod;
            }
            for (size_t i = 0; i < calls.shaderSources.size(); ++i) {
                // Sources alternate between vertex and fragment shader, so i / 2 is the version:
                // index 5 is the fragment shader of version 2.
                const char* stage = (i % 2) ? "frag" : "vert";
                // Each source is validated with the highp define set to 1 and to 0, so the branch
                // this GL does not choose is covered as well. A text without the define is simply
                // checked twice.
                for (const char* digit : {"1", "0"}) {
                    std::string text = calls.shaderSources[i];
                    const std::string on = "FRAGMENT_SHADER_SUPPORTS_HIGHP 1";
                    const size_t at = text.find(on);
                    if (at != std::string::npos) {
                        text.replace(at, on.size(), std::string("FRAGMENT_SHADER_SUPPORTS_HIGHP ") + digit);
                    }
                    // Effect, mod, version and define make the name unique, as in
                    // "filter_invert_m0_v1_h0.frag". The extension is how the validator learns the
                    // shader stage.
                    sources.emplace_back(effect.category + "_" + effect.name + "_m" + std::to_string(mod) + "_v" +
                                             std::to_string(i / 2) + "_h" + digit + "." + stage,
                                         text);
                }
            }
            twin.Destroy();
        }
    }
    // Comparing with the empty string prints the collected errors when the test fails.
    EXPECT_EQ(ValidateAll(sources), "");
}

// Checks the script-visible list against the kernels, then draws a frame with each kernel and
// requires some visible change and no logged error.
TEST_F(BuiltInEffectsTest, EveryListedEffectDrawsThroughItsKernel) {
    // Each name listed is a built-in of at least one category; with the
    // composites the list leaves out, those are the 89 kernels.
    std::set<std::string> known;
    for (const EffectName& effect : BuiltInKernels()) {
        // The set merges names shared between categories, because the list gives names without
        // their category.
        known.insert(effect.name);
    }
    for (const char* category : {"filter", "composite", "generator"}) {
        const std::string listed = Run(std::string("local t = graphics.listEffects('") + category +
                                       "'); local n = 0; for _, name in ipairs(t) do n = n + 1 end; return n, t[1], t[67]");
        // The three returned values arrive joined by spaces: the length, the first name and the
        // last. The same 67 names are expected for each category.
        EXPECT_EQ(listed, "67 bloom sunbeams") << category;
    }
    ASSERT_EQ(Run("names = graphics.listEffects('filter'); return #names"), "67");
    for (int i = 1; i <= 67; ++i) {
        EXPECT_EQ(known.count(Run("return names[" + std::to_string(i) + "]")), 1u) << i;
    }

    // Some defaults hide everything on purpose (a wipe at its start).
    const std::map<std::string, std::string> setUp = {
        {"filter.linearWipe", "fx.progress = 0.5"},
    };
    ASSERT_EQ(Exec("display.setDefault('background', 0.2, 0.3, 0.4)"), "");
    // The background in bytes: 0.2 * 255 = 51, 0.3 * 255 = 76.5, rounded to 77, and 0.4 * 255 =
    // 102.
    const Pixel background{51, 77, 102, 255};
    for (const EffectName& effect : BuiltInKernels()) {
        ClearStage();
        std::string fill = "{ type = 'image', filename = 'pattern.png' }";
        if (effect.category == "composite") {
            // Composite effects combine two inputs, so they get a fill with two paints; the other
            // categories use the single image.
            fill = "{ type = 'composite', paint1 = { type = 'image', filename = 'pattern.png' },"
                   " paint2 = { type = 'image', filename = 'normals.png' } }";
        }
        const auto extra = setUp.find(effect.Full());
        ASSERT_EQ(Exec("r = display.newRect(32, 32, 48, 48); r.fill = " + fill), "") << effect.Full();
        SetEffect(effect.Full());
        // Adjustments run after SetEffect because they write to fx, which would otherwise still
        // refer to the previous effect.
        ASSERT_EQ(Exec(extra != setUp.end() ? extra->second : ""), "") << effect.Full();
        // Messages from the set-up are discarded, so the check below sees only what drawing the
        // frame logs.
        fLog.lines.clear();
        KestroTest::Image image = Frame();
        int changed = 0;
        // The 48 by 48 rectangle centred on (32, 32) covers 8 to 56 in each direction. Every
        // second pixel gives 576 samples, and one that differs from the background by more than
        // the tolerance of 2 is enough.
        for (int y = 8; y < 56; y += 2) {
            for (int x = 8; x < 56; x += 2) {
                changed += KestroTest::Near(image.At(x, y), background, 2) ? 0 : 1;
            }
        }
        EXPECT_GT(changed, 0) << effect.Full() << " drew nothing";
        EXPECT_FALSE(fLog.Contains("ERROR")) << effect.Full() << ": " << fLog.All();
    }
}

// Each case writes a parameter from Lua and reads it back. Values beyond a limit come back as that
// limit, and 0/0 is Lua's way to write NaN, which no comparison with a limit would catch. For the
// colour { 2, -1, 0.5, 0/0 } the rule applies per component and gives 1, 0, 0.5 and the default 1.
TEST_F(BuiltInEffectsTest, WrittenParametersAreHeldToTheirRangesAndNaNReadsAsTheDefault) {
    ASSERT_EQ(Exec("r = display.newRect(32, 32, 16, 16); r.fill = { type = 'image', filename = 'pattern.png' }"), "");
    struct Case {
        const char* effect;
        const char* write;
        const char* read;
        const char* expected;
    } cases[] = {
        {"filter.brightness", "fx.intensity = 5", "fx.intensity", "1"},
        {"filter.brightness", "fx.intensity = -3", "fx.intensity", "0"},
        {"filter.brightness", "fx.intensity = 0/0", "fx.intensity", "0"},
        {"filter.desaturate", "fx.intensity = 0/0", "fx.intensity", "0.5"},
        {"filter.contrast", "fx.contrast = 2.5", "fx.contrast", "2.5"},
        {"filter.exposure", "fx.exposure = -20", "fx.exposure", "-10"},
        {"filter.blurHorizontal", "fx.blurSize = 1000", "fx.blurSize", "128"},
        {"filter.pixelate", "fx.numPixels = 1", "fx.numPixels", "4"},
        // Parameters without a range are stored as written.
        {"filter.swirl", "fx.intensity = 30", "fx.intensity", "30"},
        {"filter.chromaKey", "fx.color = { 2, -1, 0.5, 0/0 }", "table.concat(fx.color, ' ')", "1 0 0.5 1"},
        {"filter.chromaKey", "fx.sensitivity = 7", "fx.sensitivity", "1"},
        {"generator.checkerboard", "fx.xStep = -4", "fx.xStep", "0"},
        // Matrix entries have no range of their own.
        {"filter.colorMatrix", "fx.coefficients = { 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1 }",
         "fx.coefficients[1] .. ' ' .. fx.coefficients[16]", "2 1"},
        {"composite.add", "fx.alpha = 3", "fx.alpha", "1"},
    };
    for (const Case& c : cases) {
        // The fill is replaced and the effect created again for each case, so a value written by
        // an earlier one cannot leak into the next.
        const std::string fill = std::string(c.effect).rfind("composite", 0) == 0
                                     ? "r.fill = { type = 'composite', paint1 = { type = 'image', filename = "
                                       "'pattern.png' }, paint2 = { type = 'image', filename = 'normals.png' } }; "
                                     : "r.fill = { type = 'image', filename = 'pattern.png' }; ";
        ASSERT_EQ(Exec(fill), "") << c.effect;
        SetEffect(c.effect);
        ASSERT_EQ(Exec(c.write), "") << c.effect << ": " << c.write;
        EXPECT_EQ(Eval(c.read), c.expected) << c.effect << ": " << c.write;
    }
    // Custom effects keep their ranges descriptive.
    ASSERT_EQ(Run(R"(return graphics.defineEffect({ category = "filter", name = "loose",
        vertexData = { { name = "k", default = 0.25, min = 0, max = 1, index = 0 } } }))"),
              "true");
    // Effects defined by scripts are addressed with "custom" between category and name.
    SetEffect("filter.custom.loose");
    // The declared maximum is 1, but 3 is kept; NaN still gives way to the default 0.25.
    ASSERT_EQ(Exec("fx.k = 3"), "");
    EXPECT_EQ(Eval("fx.k"), "3");
    ASSERT_EQ(Exec("fx.k = 0/0"), "");
    EXPECT_EQ(Eval("fx.k"), "0.25");
}

// Node b is valid but takes its input from node a, whose effect does not exist. Defining the graph
// still succeeds, so the mistake surfaces only later, when the effect is put to use.
TEST_F(BuiltInEffectsTest, GraphNamingAnUnknownEffectLogsOnceNotEveryFrame) {
    ASSERT_EQ(Run(R"(return graphics.defineEffect({ category = "filter", name = "broken", graph = {
        nodes = { a = { effect = "filter.nowhere", input1 = "paint1" },
                  b = { effect = "filter.invert", input1 = "a" } }, output = "b" } }))"),
              "true");
    ASSERT_EQ(Exec("r = display.newRect(32, 32, 32, 32); r.fill = { type = 'image', filename = 'pattern.png' }"), "");
    SetEffect("filter.custom.broken");
    // Three frames are drawn with the same shape and effect; a message logged per frame would be
    // counted three times.
    Frame();
    Frame();
    Frame();
    int errors = 0;
    // The log is not cleared beforehand, so a message from setting the effect counts too. The
    // comparison adds 1 for a matching line and 0 otherwise.
    for (const std::string& line : fLog.lines) {
        errors += line.find("ERROR: An effect graph names an unknown effect (filter.nowhere)") != std::string::npos;
    }
    EXPECT_EQ(errors, 1) << fLog.All();
}

} // namespace EffectsTests
