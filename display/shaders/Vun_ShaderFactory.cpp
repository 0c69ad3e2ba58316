/*
 * Turns effect names into shader instances, working in a private Lua state whose registry holds
 * the module tables, the cached prototypes and the graph stubs. NewShader clones a cached
 * prototype or runs the module entry through LoadPrototype, which joins shell and kernel sources
 * into programs, parses the parameters and caches the result; a graph is instead assembled from
 * node instances at each request. DefineEffect puts a script's definition into the same module
 * tables that hold the built-in openers. The methods share that state's stack, so code that pushes
 * values must leave it as found unless a result is meant to stay.
 */
#include "Vun_ShaderFactory.h"

#include "KestroLuaLog.h"
#include "Vun_DisplayDefaults.h"
#include "Vun_Log.h"
#include "Vun_Lua.h"
#include "Vun_LuaChunk.h"
#include "Vun_Shader.h"
#include "Vun_ShaderData.h"
#include "Vun_ShaderKernels.h"
#include "Vun_ShaderResource.h"
#include "Vun_ShaderTypes.h"

#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
}

VUN_LUA_DECLARE_CHUNK(shell_default_gl);
VUN_LUA_DECLARE_CHUNK(kernel_default_gl);

namespace Vun {

namespace {

// Marks a userdata as a cached prototype: the collector checks for this metatable, and
// FindPrototype compares against it before trusting the pointer inside.
const char kGCMetatableName[] = "Vun.ShaderFactory.prototype";
// Registry key of a table laid out as stubs[category][name]. Each stub is a table that gets a
// "kernel" field when its effect is undefined.
const char kStubsKey[] = "shaderFactory.stubs";
// Indexed by category number. The null first entry has no module table, so callers rule out the
// default category before using it.
const char* const kModuleKeys[] = {nullptr, "kestro.kernel.filter", "kestro.kernel.composite",
                                   "kestro.kernel.generator"};
const char kTexCoordZDefine[] = "#define TEX_COORD_Z 1\n";
const float kTwoPi = 6.2831855f;

const char* const kBuiltInNames[] = {
    "bloom", "blur", "blurGaussian", "blurHorizontal", "blurVertical", "blurGaussianLinear",
    "blurLinearHorizontal", "blurLinearVertical", "brightness", "bulge", "chromaKey", "color",
    "colorChannelOffset", "colorMatrix", "colorPolynomial", "contrast", "crosshatch", "crystallize",
    "desaturate", "dissolve", "duotone", "emboss", "exposure", "frostedGlass", "grayscale", "hue", "invert",
    "iris", "levels", "linearWipe", "median", "monotone", "opTile", "pixelate", "polkaDots", "posterize",
    "radialWipe", "saturate", "scatter", "sepia", "sharpenLuminance", "sobel", "step", "straighten", "swirl",
    "vignette", "vignetteMask", "water", "wobble", "woodCut", "zoomBlur",
    // composites
    "color", "glow", "linearLight", "normalMapWith1DirLight", "normalMapWith1PointLight", "phoenix",
    "saturation",
    // generators
    "checkerboard", "lenticularHalo", "linearGradient", "marchingAnts", "perlinNoise", "radialGradient",
    "random", "stripes", "sunbeams",
};
constexpr int32_t kBuiltInCount = static_cast<int32_t>(sizeof(kBuiltInNames) / sizeof(kBuiltInNames[0]));
// Adding or removing a name requires changing this number too, as ListEffects numbers the entries
// that follow the built-ins from it.
static_assert(kBuiltInCount == 67, "the built-in name list");

// The __gc handler of a cached prototype. The userdata holds just a pointer, so the shader has to
// be deleted here when the cache entry is dropped or the state is closed.
int CollectPrototype(lua_State* L) {
    auto** slot = static_cast<Shader**>(luaL_checkudata(L, 1, kGCMetatableName));
    delete *slot;
    *slot = nullptr;
    return 0;
}

// A custom effect's module entry: its definition and its graph stubs.
int ReturnDefinition(lua_State* L) {
    // The first upvalue is the copied definition and the second its table of stubs, or nil when
    // the definition needs none. LoadPrototype reads both results by position.
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, lua_upvalueindex(2));
    return 2;
}

// Calls the function under the top nargs values; on failure logs the
// message and leaves nothing.
int ProtectedCall(lua_State* L, int nargs, int nresults) {
    const int status = lua_pcall(L, nargs, nresults, 0);
    if (status != 0) {
        // The text belongs to the error value on the stack, so it is logged before that value is
        // popped.
        const char* message = lua_tostring(L, -1);
        Vun_LogPrintf("ERROR: %s\n", message ? message : "(error object is not a string)");
        lua_pop(L, 1);
    }
    return status;
}

// The text is copied before the pop, because Lua may free a string that is no longer referenced.
// present tells an empty string from a missing field; a number does not count as a string here.
std::string StringField(lua_State* L, int index, const char* key, bool& present) {
    lua_getfield(L, index, key);
    present = lua_type(L, -1) == LUA_TSTRING;
    std::string result = present ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    return result;
}

// Pushes registry[key], made a table when it is none.
void PushRegistryTable(lua_State* L, const char* key) {
    lua_getfield(L, LUA_REGISTRYINDEX, key);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        // lua_setfield pops the value it stores, so a second reference is pushed first and one
        // stays on the stack for the caller.
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, key);
    }
}

// Pushes t[key] of the table at index, made a table when it is none.
void PushSubtable(lua_State* L, int index, const char* key) {
    // A relative index would point elsewhere after the pushes below. BuildStubs passes -1, which
    // must go on meaning the same table.
    index = Lua::Normalize(L, index);
    lua_getfield(L, index, key);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, index, key);
    }
}

// Pushes stubs[category][name] (nil when absent).
void PushStub(lua_State* L, int stubs, int32_t category, const char* name) {
    lua_getfield(L, stubs, ShaderTypes::StringForCategory(category));
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, name);
        // Taking the category table out from under the result leaves exactly one new value, as the
        // nil branch does.
        lua_remove(L, -2);
    } else {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
}

// Pushes the stub's C function "kernel" (true), or nothing (false).
bool PushStubKernel(lua_State* L, int stubs, int32_t category, const char* name) {
    // 0 means that no graph stubs apply, the case for an effect requested directly by name.
    if (stubs == 0) {
        return false;
    }
    PushStub(L, stubs, category, name);
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "kernel");
        lua_remove(L, -2);
        if (lua_iscfunction(L, -1)) {
            return true;
        }
    }
    // One value is left on both paths here, either the missing stub or a kernel field that is not
    // a C function, so a single pop restores the stack.
    lua_pop(L, 1);
    return false;
}

} // namespace

// ----------------------------------------------------------------------------
// Built-in names

bool ShaderFactory::IsBuiltIn(int32_t category, const char* name) {
    if (category < ShaderTypes::kCategoryFilter || category > ShaderTypes::kCategoryGenerator || !name) {
        return false;
    }
    // The category has only to be in range; the name is then compared, with case, against the
    // whole list.
    for (const char* builtIn : kBuiltInNames) {
        if (0 == strcmp(builtIn, name)) {
            return true;
        }
    }
    return false;
}

int32_t ShaderFactory::GetBuiltInCount() {
    return kBuiltInCount;
}

const char* ShaderFactory::GetBuiltInName(int32_t i) {
    return (i >= 0 && i < kBuiltInCount) ? kBuiltInNames[i] : nullptr;
}

// ----------------------------------------------------------------------------
// Construction

ShaderFactory::ShaderFactory(Vun_Allocator* allocator, const DisplayDefaults& defaults, const ProgramHeader& header)
    : fAllocator(allocator),
      fDefaultShader(nullptr),
      fDefaultColorShader(nullptr),
      fTextShader(nullptr),
      fL(Lua::New(true)),
      fDefaults(defaults),
      fShellProgram(new Program(fAllocator)),
      fDefaultKernelProgram(new Program(fAllocator)),
      fProgramHeader(new ProgramHeader(header)) {
    // The metatable has to exist before LoadDefaults or any later call can cache a prototype,
    // since Prototype attaches it by name.
    Lua::InitializeGCMetatable(fL, kGCMetatableName, &CollectPrototype);
    if (!LoadDefaults()) {
        Vun_LogPrintf("ERROR: The default shader could not be loaded\n");
    }
}

ShaderFactory::~ShaderFactory() {
    delete fProgramHeader;
    fProgramHeader = nullptr;
    delete fShellProgram;
    fShellProgram = nullptr;
    delete fDefaultKernelProgram;
    fDefaultKernelProgram = nullptr;
    // The cached prototypes go with the state.
    Lua::Delete(fL);
    fL = nullptr;
    // Guards against deleting one shader twice should both pointers name the same object.
    if (fDefaultColorShader != fDefaultShader) {
        delete fDefaultColorShader;
    }
    fDefaultColorShader = nullptr;
    delete fTextShader;
    fTextShader = nullptr;
    delete fDefaultShader;
    fDefaultShader = nullptr;
}

bool ShaderFactory::LoadDefaults() {
    const int top = lua_gettop(fL);
    bool ok = false;

    // The shell is the source text placed ahead of each kernel, and the default kernel supplies
    // stages that a definition leaves out. Both come from Lua chunks that return a table with
    // "vertex" and "fragment" strings.
    lua_pushcfunction(fL, &Vun_LuaOpenChunk_shell_default_gl);
    if (0 == ProtectedCall(fL, 0, 1)) {
        const int shell = lua_gettop(fL);
        lua_pushcfunction(fL, &Vun_LuaOpenChunk_kernel_default_gl);
        if (0 == ProtectedCall(fL, 0, 1)) {
            const int kernel = lua_gettop(fL);
            if (lua_istable(fL, shell) && lua_istable(fL, kernel)) {
                lua_getfield(fL, shell, "vertex");
                lua_getfield(fL, shell, "fragment");
                lua_getfield(fL, kernel, "vertex");
                lua_getfield(fL, kernel, "fragment");
                // Four fields were pushed, so -4 is the first of them. The pointers stay valid
                // because the strings remain on the stack until lua_settop below.
                const char* shellVertex = lua_tostring(fL, -4);
                const char* shellFragment = lua_tostring(fL, -3);
                const char* kernelVertex = lua_tostring(fL, -2);
                const char* kernelFragment = lua_tostring(fL, -1);
                if (shellVertex && shellFragment && kernelVertex && kernelFragment) {
                    // The separate sources are kept beside the joined program, because
                    // NewShaderResource and GetTextShader combine them again with other kernels.
                    fShellProgram->SetVertexShaderSource(shellVertex);
                    fShellProgram->SetFragmentShaderSource(shellFragment);
                    fDefaultKernelProgram->SetVertexShaderSource(kernelVertex);
                    fDefaultKernelProgram->SetFragmentShaderSource(kernelFragment);
                    Program* plain = BuildProgram(shellVertex, shellFragment, kernelVertex, kernelFragment, 0);
                    // Texture times colour: with a one-texel texture, only
                    // position and colour matter (the divided texture
                    // coordinates of the other version are left alone).
                    plain->SetPlainFill(true);
                    SharedPtr<ShaderResource> resource(
                        new ShaderResource(plain, ShaderTypes::kCategoryDefault, nullptr));
                    // A second program from the same sources, stored as mod 1; BuildProgram uses
                    // the mod number to decide whether the header gets the extra define.
                    resource->SetProgramMod(
                        1, BuildProgram(shellVertex, shellFragment, kernelVertex, kernelFragment, 1));
                    fDefaultShader = new Shader(fAllocator, resource, nullptr);
                    ok = true;
                }
            }
        }
    }
    lua_settop(fL, top);

    // Runs even if the default shader failed. With a null library name, luaL_register adds the
    // openers to the table on top of the stack; none of them is called until its effect is first
    // loaded.
    for (int32_t category = ShaderTypes::kCategoryFilter; category <= ShaderTypes::kCategoryGenerator; ++category) {
        PushRegistryTable(fL, kModuleKeys[category]);
        luaL_register(fL, nullptr, ShaderKernels::Openers(category));
        lua_pop(fL, 1);
    }
    return ok;
}

// Joins each shell with its kernel into one source, shell first, so that kernel code can use what
// the shell declares. The new program belongs to the caller, which hands it to a resource.
Program* ShaderFactory::BuildProgram(const char* shellVertex, const char* shellFragment, const char* kernelVertex,
                                     const char* kernelFragment, int32_t mod) const {
    auto* program = new Program(fAllocator);
    if (fDefaults.IsShaderCompilerVerbose()) {
        // The line counts cover the shell part alone, which is the offset at which the kernel's
        // own lines begin in the joined source.
        program->SetCompilerVerbose(true);
        program->SetVertexShellNumLines(Program::CountLines(shellVertex));
        program->SetFragmentShellNumLines(Program::CountLines(shellFragment));
    }
    program->SetVertexShaderSource((std::string(shellVertex) + kernelVertex).c_str());
    program->SetFragmentShaderSource((std::string(shellFragment) + kernelFragment).c_str());

    std::string header = Program::HeaderForLanguage(Program::kOpenGLES, *fProgramHeader);
    if (mod == ShaderResource::kTexCoordZMod) {
        // Adding the define to the header leaves both sources identical across the two variants;
        // the difference is this one line.
        header += kTexCoordZDefine;
    }
    if (!header.empty()) {
        program->SetHeaderSource(header.c_str());
    }
    return program;
}

// Returns a null pointer for the default category, and also when the shell sources were not
// loaded. A kernel stage passed as null falls back to the default one, so a definition with just a
// "fragment" string still gets a vertex stage.
SharedPtr<ShaderResource> ShaderFactory::NewShaderResource(int32_t category, const char* name,
                                                           const char* kernelVertex,
                                                           const char* kernelFragment) const {
    if (category == ShaderTypes::kCategoryDefault) {
        return SharedPtr<ShaderResource>();
    }
    const char* shellVertex = fShellProgram->GetVertexShaderSource();
    const char* shellFragment = fShellProgram->GetFragmentShaderSource();
    if (!shellVertex || !shellFragment) {
        return SharedPtr<ShaderResource>();
    }
    if (!kernelVertex) {
        kernelVertex = fDefaultKernelProgram->GetVertexShaderSource();
    }
    if (!kernelFragment) {
        kernelFragment = fDefaultKernelProgram->GetFragmentShaderSource();
    }
    SharedPtr<ShaderResource> resource(new ShaderResource(
        BuildProgram(shellVertex, shellFragment, kernelVertex, kernelFragment, 0), category, name));
    // Both variants are created together, so a resource made here has programs for mod 0 and mod 1
    // from the start.
    resource->SetProgramMod(1, BuildProgram(shellVertex, shellFragment, kernelVertex, kernelFragment, 1));
    return resource;
}

// ----------------------------------------------------------------------------
// Instances

Shader* ShaderFactory::NewShader(int32_t category, const char* name) {
    const int top = lua_gettop(fL);
    Shader* result = nullptr;
    // The caller gets a clone of its own, and the prototype stays with the cache. The default
    // category finds fDefaultShader here, whatever the name is.
    if (Shader* prototype = FindPrototype(category, name, 0)) {
        result = prototype->Clone(fAllocator);
    } else if (name && *name) {
        // Reached on the first request for an effect, and on each request for a graph, since
        // graphs are not cached. LoadPrototype already returns an instance, so it is not cloned
        // again.
        result = LoadPrototype(category, name, 0);
    }
    lua_settop(fL, top);
    return result;
}

Shader* ShaderFactory::NewShader(const ShaderName& name) {
    return NewShader(name.GetCategory(), name.GetName());
}

// Unlike NewShader, this returns a shader that the factory keeps and deletes itself, so callers
// must not delete it. If loading fails the pointer stays null, and the next call tries again.
Shader* ShaderFactory::GetDefaultColorShader() {
    if (!fDefaultColorShader) {
        fDefaultColorShader = NewShader(ShaderTypes::kCategoryFilter, "color");
        // The paint's colour alone, whatever the texture: only position and
        // colour matter.
        if (fDefaultColorShader && fDefaultColorShader->GetResource().NotNull()) {
            if (Program* program = fDefaultColorShader->GetResource()->GetProgramMod(0)) {
                program->SetPlainFill(true);
            }
        }
    }
    // Never leave a plain paint without a program.
    return fDefaultColorShader ? fDefaultColorShader : fDefaultShader;
}

// Made on first use and kept by the factory until its destructor. It joins the default vertex
// kernel with the fragment below and sets no second program. Null means that the default sources
// are not loaded.
Shader* ShaderFactory::GetTextShader() {
    if (fTextShader) {
        return fTextShader;
    }
    const char* shellVertex = fShellProgram->GetVertexShaderSource();
    const char* shellFragment = fShellProgram->GetFragmentShaderSource();
    const char* kernelVertex = fDefaultKernelProgram->GetVertexShaderSource();
    if (!shellVertex || !shellFragment || !kernelVertex) {
        return nullptr;
    }
    // The same product as a colour masked by the text: v_ColorScale times
    // the mask's first channel.
    static const char kTextFragment[] =
        "P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )\n"
        "{\n"
        "\tP_COLOR vec4 result = v_ColorScale;\n"
        "\tresult *= texture2D( u_FillSampler0, texCoord ).r;\n"
        "\treturn result;\n"
        "}\n";
    SharedPtr<ShaderResource> resource(new ShaderResource(
        BuildProgram(shellVertex, shellFragment, kernelVertex, kTextFragment, 0), ShaderTypes::kCategoryDefault,
        nullptr));
    fTextShader = new Shader(fAllocator, resource, nullptr);
    return fTextShader;
}

void ShaderFactory::PushModuleTable(int32_t category) const {
    // The category goes straight into the array without a check, so it must be one of filter,
    // composite or generator.
    PushRegistryTable(fL, kModuleKeys[category]);
}

// Looks in the cache without loading anything. The result is owned by the factory or by its Lua
// userdata, so callers clone it and do not delete it. Null means that the caller should go on to
// LoadPrototype, passing the same stubs.
Shader* ShaderFactory::FindPrototype(int32_t category, const char* name, int stubs) const {
    if (category == ShaderTypes::kCategoryDefault) {
        return fDefaultShader;
    }
    if (category < 0 || category >= ShaderTypes::kNumCategories || !name) {
        return nullptr;
    }
    if (PushStubKernel(fL, stubs, category, name)) {
        // The stub's own definition is used instead.
        lua_pop(fL, 1);
        return nullptr;
    }
    Shader* result = nullptr;
    // The cache is one registry table per category, keyed by effect name. It does not exist until
    // Prototype first stores something in it.
    lua_getfield(fL, LUA_REGISTRYINDEX, ShaderTypes::StringForCategory(category));
    if (lua_istable(fL, -1)) {
        lua_getfield(fL, -1, name);
        if (auto** slot = static_cast<Shader**>(lua_touserdata(fL, -1))) {
            // lua_getmetatable pushes nothing when there is no metatable, so the two pops belong
            // inside this branch. The comparison makes sure that the userdata really holds a
            // Shader pointer.
            if (lua_getmetatable(fL, -1)) {
                luaL_getmetatable(fL, kGCMetatableName);
                if (lua_rawequal(fL, -1, -2)) {
                    result = *slot;
                }
                lua_pop(fL, 2);
            }
        }
        lua_pop(fL, 1);
    }
    lua_pop(fL, 1);
    return result;
}

// Despite its name this returns a fresh instance. The steps are to find the module function, run
// it, and then either build a graph or create a resource with its prototype and clone that. Every
// failure restores the stack and returns null.
Shader* ShaderFactory::LoadPrototype(int32_t category, const char* name, int stubs) {
    if (category < ShaderTypes::kCategoryFilter || category > ShaderTypes::kCategoryGenerator || !name) {
        return nullptr;
    }
    const int top = lua_gettop(fL);
    // A graph's stub keeps an undefined effect's old definition for that
    // graph alone: what it makes is not cached under the name, which a new
    // definition may own by now.
    const bool fromStub = PushStubKernel(fL, stubs, category, name);
    if (!fromStub) {
        PushModuleTable(category);
        lua_getfield(fL, -1, name);
        lua_remove(fL, -2);
        // Built-in openers and the closures made by DefineEffect are both C functions, so this
        // test accepts either and rejects a missing entry.
        if (!lua_iscfunction(fL, -1)) {
            lua_settop(fL, top);
            return nullptr;
        }
    }
    // Two results are always requested, and Lua fills in nil when an opener returns just a
    // definition. They land at top + 1 and top + 2 because the function was the single value above
    // top.
    if (0 != ProtectedCall(fL, 0, 2)) {
        lua_settop(fL, top);
        return nullptr;
    }
    const int definition = top + 1;
    const int stubTable = lua_istable(fL, top + 2) ? top + 2 : 0;
    Shader* result = nullptr;
    if (lua_istable(fL, definition)) {
        lua_getfield(fL, definition, "graph");
        if (lua_istable(fL, -1)) {
            // The graph object itself is not cached, so each request builds new nodes; the single
            // effects it names are cached in the usual way.
            result = BuildGraph(lua_gettop(fL), stubTable);
        } else {
            lua_getfield(fL, definition, "vertex");
            lua_getfield(fL, definition, "fragment");
            // A missing "vertex" or "fragment" field reads as null, which NewShaderResource
            // replaces with the default kernel.
            SharedPtr<ShaderResource> resource =
                NewShaderResource(category, name, lua_tostring(fL, -2), lua_tostring(fL, -1));
            if (resource.NotNull()) {
                lua_getfield(fL, definition, "isTimeDependent");
                resource->SetTimeDependent(lua_toboolean(fL, -1) != 0);
                lua_pop(fL, 1);
                if (ShaderComposite* prototype = Prototype(definition, resource, !fromStub)) {
                    result = prototype->Clone(fAllocator);
                    // An uncached prototype has no userdata to own it, so it is deleted once
                    // cloned. A cached one must not be deleted here, as its collector will do
                    // that.
                    if (fromStub) {
                        delete prototype;
                    }
                }
            }
        }
    }
    lua_settop(fL, top);
    return result;
}

// Gives a graph node an instance even when its effect cannot be found. The result is null just
// when the default shader failed to load as well.
Shader* ShaderFactory::InstanceForNode(const ShaderName& name, int stubs) {
    const int top = lua_gettop(fL);
    Shader* result = nullptr;
    if (Shader* prototype = FindPrototype(name.GetCategory(), name.GetName(), stubs)) {
        result = prototype->Clone(fAllocator);
    } else {
        result = LoadPrototype(name.GetCategory(), name.GetName(), stubs);
    }
    if (!result && fDefaultShader) {
        // Said once, when the graph is made: its frames then draw the node
        // with the default shader without complaint.
        Vun_LogPrintf("ERROR: An effect graph names an unknown effect (%s.%s); the default effect draws in its place\n",
                      ShaderTypes::StringForCategory(name.GetCategory()), name.GetName() ? name.GetName() : "");
        result = fDefaultShader->Clone(fAllocator);
    }
    lua_settop(fL, top);
    return result;
}

ShaderComposite* ShaderFactory::Prototype(int definition, const SharedPtr<ShaderResource>& resource, bool cache) {
    // The default data points back at the resource weakly, so the two do not keep each other
    // alive. It has to exist before the parsers below, which write the default values into it.
    resource->SetDefaultData(new ShaderData(WeakPtr<ShaderResource>(resource)));
    if (resource->IsTimeDependent()) {
        ParseTimeTransform(definition, *resource);
    }
    lua_getfield(fL, definition, "vertexData");
    const bool hasVertexData = lua_istable(fL, -1);
    lua_pop(fL, 1);
    // Must be set before the clone below, because ShaderData::Clone uses this flag to decide
    // whether it copies floats or uniforms. A definition with neither table counts as using
    // uniforms.
    resource->SetUsesUniforms(!hasVertexData);
    ParseVertexData(definition, *resource);
    lua_getfield(fL, definition, "uniformData");
    const bool hasUniformData = lua_istable(fL, -1);
    lua_pop(fL, 1);
    // The effect is still created when both are present: the vertex data is used, and the uniform
    // data is reported and ignored.
    if (hasVertexData && hasUniformData) {
        Vun_LogPrintf(
            "ERROR: Shader (%s) for category (%s) has BOTH vertexData and uniformData, which are mutually "
            "exclusive.\n",
            resource->GetName(), ShaderTypes::StringForCategory(resource->GetCategory()));
    } else {
        ParseUniformData(definition, *resource);
    }

    auto* prototype = new ShaderComposite(fAllocator, resource, resource->GetDefaultData()->Clone(fAllocator));
    // Without caching, the caller becomes the owner of the prototype and has to delete it.
    if (!cache) {
        return prototype;
    }
    PushRegistryTable(fL, ShaderTypes::StringForCategory(resource->GetCategory()));
    auto** slot = static_cast<Shader**>(lua_newuserdata(fL, sizeof(Shader*)));
    *slot = prototype;
    // The pointer is stored before the metatable is attached, so the collector cannot run on a
    // slot that was never filled.
    luaL_getmetatable(fL, kGCMetatableName);
    lua_setmetatable(fL, -2);
    lua_setfield(fL, -2, resource->GetName());
    lua_pop(fL, 1);
    return prototype;
}

// Reads the "timeTransform" table of a time-dependent effect. Without the table, or without a
// string in "func", it returns early and the resource's transform is left untouched.
void ShaderFactory::ParseTimeTransform(int definition, ShaderResource& resource) {
    const int top = lua_gettop(fL);
    lua_getfield(fL, definition, "timeTransform");
    const int table = lua_gettop(fL);
    if (!lua_istable(fL, table)) {
        lua_settop(fL, top);
        return;
    }
    lua_getfield(fL, table, "func");
    if (lua_type(fL, -1) != LUA_TSTRING) {
        lua_settop(fL, top);
        return;
    }
    // Copied because the messages and comparisons below use it while other values are pushed and
    // popped.
    const std::string func = lua_tostring(fL, -1);

    // A present parameter must be a number; a positive one where asked.
    auto parameter = [&](const char* key, float fallback, bool positive) {
        float value = fallback;
        lua_getfield(fL, table, key);
        // An absent parameter takes the fallback silently; a present one of the wrong type takes
        // it with a warning.
        if (!lua_isnil(fL, -1)) {
            if (lua_type(fL, -1) != LUA_TNUMBER) {
                KestroLuaWarning(fL,
                                 "graphics.defineEffect() ignoring invalid '%s' parameter for %s time transform "
                                 "(expected number but got %s)",
                                 key, func.c_str(), luaL_typename(fL, -1));
            } else {
                value = static_cast<float>(lua_tonumber(fL, -1));
                // Written as a negated comparison so that NaN is refused along with zero and
                // negatives. A range of -2 is reported and becomes 1.
                if (positive && !(value > 0.0f)) {
                    KestroLuaWarning(fL,
                                     "graphics.defineEffect() ignoring invalid '%s' parameter for %s time transform "
                                     "(must be positive number)",
                                     key, func.c_str());
                    value = fallback;
                }
            }
        }
        lua_pop(fL, 1);
        return value;
    };

    TimeTransform* transform = nullptr;
    if (func == "modulo" || func == "pingpong") {
        const float range = parameter("range", 1.0f, true);
        transform = new TimeTransform();
        if (func == "modulo") {
            transform->SetModulo(range);
        } else {
            transform->SetPingPong(range);
        }
    } else if (func == "sine") {
        // Amplitude and shift may be zero or negative, and the period has to be positive. A table
        // with func "sine" and amplitude 2 alone gives amplitude 2, a period of about 6.28 and
        // shift 0.
        const float amplitude = parameter("amplitude", 1.0f, false);
        const float period = parameter("period", kTwoPi, true);
        const float shift = parameter("shift", 0.0f, false);
        transform = new TimeTransform();
        transform->SetSine(amplitude, period, shift);
    } else {
        KestroLuaWarning(fL, "graphics.defineEffect() ignoring unknown %s time transform", func.c_str());
    }
    // For an unknown function the transform is still null here, so the effect is created without
    // one.
    resource.SetTimeTransform(transform);
    lua_settop(fL, top);
}

namespace {

// A missing index reads as 0, and others are held to the four slots, so 9 becomes 3. The clamping
// happens on the wide Lua integer, before the cast, so a huge number cannot wrap around into a
// wrong slot.
int32_t SlotIndex(lua_State* L, int element) {
    lua_getfield(L, element, "index");
    lua_Integer index = lua_tointeger(L, -1);
    lua_pop(L, 1);
    if (index < 0) {
        index = 0;
    } else if (index > 3) {
        index = 3;
    }
    return static_cast<int32_t>(index);
}

// The numbers of element[key]: one for a number, the array's for a table.
std::vector<float> Numbers(lua_State* L, int element, const char* key) {
    // Stays empty when the field is missing or has another type. Array elements that are not
    // numbers become 0, so the positions of the others are kept.
    std::vector<float> result;
    lua_getfield(L, element, key);
    if (lua_type(L, -1) == LUA_TNUMBER) {
        result.push_back(static_cast<float>(lua_tonumber(L, -1)));
    } else if (lua_istable(L, -1)) {
        const int n = static_cast<int>(lua_objlen(L, -1));
        for (int k = 1; k <= n; ++k) {
            lua_rawgeti(L, -1, k);
            result.push_back(static_cast<float>(lua_tonumber(L, -1)));
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    return result;
}

// Written values are held to the ranges of the built-in effects; the
// ranges of custom definitions stay descriptive, as scripts wrote them
// before ranges were enforced. NaN reads as the default for both.
void RecordRange(lua_State* L, int element, const char* name, ShaderResource& resource) {
    ShaderResource::ParameterRange range;
    range.fDefaults = Numbers(L, element, "default");
    // A dot in the name marks a custom effect, because DefineEffect joins group and name with one:
    // "custom.wave" gets no limits, while "blur" does.
    if (!strchr(resource.GetName(), '.')) {
        range.fMin = Numbers(L, element, "min");
        range.fMax = Numbers(L, element, "max");
    }
    resource.SetParameterRange(name, range);
}

} // namespace

// Registers each named parameter and writes its default into the resource's default data. Entries
// that are not tables are skipped. If two entries give the same index, both names reach that slot
// and the later default stays.
void ShaderFactory::ParseVertexData(int definition, ShaderResource& resource) {
    const int top = lua_gettop(fL);
    lua_getfield(fL, definition, "vertexData");
    const int list = lua_gettop(fL);
    if (lua_istable(fL, list)) {
        ShaderData* defaults = resource.GetDefaultData();
        const int n = static_cast<int>(lua_objlen(fL, list));
        for (int k = 1; k <= n; ++k) {
            lua_rawgeti(fL, list, k);
            const int element = lua_gettop(fL);
            if (lua_istable(fL, element)) {
                const int32_t index = SlotIndex(fL, element);
                lua_getfield(fL, element, "name");
                if (lua_type(fL, -1) == LUA_TSTRING) {
                    resource.SetVertexDataIndex(lua_tostring(fL, -1), index);
                    RecordRange(fL, element, lua_tostring(fL, -1), resource);
                }
                lua_pop(fL, 1);
                lua_getfield(fL, element, "default");
                // Without a "default" field this reads 0, and that 0 is written to the slot. This
                // happens for an entry without a name as well.
                const float value = static_cast<float>(lua_tonumber(fL, -1));
                lua_pop(fL, 1);
                // Defaults are set before any paint holds the data.
                defaults->SetVertexData(index, value);
            }
            // Drops whatever the entry left behind, so the list stays on top at a fixed index for
            // the next round.
            lua_settop(fL, list);
        }
    }
    lua_settop(fL, top);
}

void ShaderFactory::ParseUniformData(int definition, ShaderResource& resource) {
    const int top = lua_gettop(fL);
    lua_getfield(fL, definition, "uniformData");
    const int list = lua_gettop(fL);
    if (lua_istable(fL, list)) {
        ShaderData* defaults = resource.GetDefaultData();
        const int n = static_cast<int>(lua_objlen(fL, list));
        for (int k = 1; k <= n; ++k) {
            lua_rawgeti(fL, list, k);
            const int element = lua_gettop(fL);
            if (lua_istable(fL, element)) {
                const int32_t index = SlotIndex(fL, element);
                lua_getfield(fL, element, "type");
                // The type is read before the name, since it is registered together with the name
                // and also decides how large the uniform is.
                const Uniform::DataType type =
                    Uniform::DataTypeForString(lua_type(fL, -1) == LUA_TSTRING ? lua_tostring(fL, -1) : nullptr);
                lua_pop(fL, 1);
                lua_getfield(fL, element, "name");
                if (lua_type(fL, -1) == LUA_TSTRING) {
                    resource.SetUniformDataIndex(lua_tostring(fL, -1), index, type);
                    RecordRange(fL, element, lua_tostring(fL, -1), resource);
                }
                lua_pop(fL, 1);
                // The first entry that uses a slot fixes its type; a later entry with the same
                // index just writes its values into that uniform.
                if (!defaults->GetUniform(index)) {
                    defaults->InitializeUniform(fAllocator, index, type);
                }
                lua_getfield(fL, element, "default");
                // Uses the same conversion as a script's write, so a table or a number is
                // accepted. With no default, a scalar becomes 0 and a larger uniform keeps its
                // initial values.
                defaults->SetUniformValue(fL, lua_gettop(fL), index);
                lua_pop(fL, 1);
            }
            lua_settop(fL, list);
        }
    }
    lua_settop(fL, top);
}

// ----------------------------------------------------------------------------
// Graphs

Shader* ShaderFactory::BuildGraph(int graph, int stubs) {
    // The Lua tables are read into plain maps first, then the nodes that feed the output are
    // created, then the output, and last the links between them. The output is kept out of the
    // shared map because the caller receives it as a raw pointer.
    GraphNodes nodes;
    std::string outputName;
    bool present = false;
    outputName = StringField(fL, graph, "output", present);
    lua_getfield(fL, graph, "nodes");
    if (lua_istable(fL, -1)) {
        const int table = lua_gettop(fL);
        for (lua_pushnil(fL); lua_next(fL, table); lua_pop(fL, 1)) {
            // The key's type is checked before lua_tostring touches it, since converting a numeric
            // key in place would confuse lua_next. The loop's own pop still runs after continue
            // and leaves the key for the next step.
            if (lua_type(fL, -2) != LUA_TSTRING || !lua_istable(fL, -1)) {
                continue;
            }
            GraphNode node;
            const int value = lua_gettop(fL);
            node.effect = StringField(fL, value, "effect", present);
            node.input1 = StringField(fL, value, "input1", node.hasInput1);
            node.input2 = StringField(fL, value, "input2", node.hasInput2);
            nodes[lua_tostring(fL, -2)] = node;
        }
    }
    lua_pop(fL, 1);

    NodeMap map;
    // The output is passed with child set to false, so its inputs are created here but the output
    // itself is not.
    BuildNodes(nodes, outputName, map, false, stubs, 0);

    const auto it = nodes.find(outputName);
    const ShaderName outputEffect(it != nodes.end() ? it->second.effect.c_str() : nullptr);
    Shader* output = InstanceForNode(outputEffect, stubs);
    if (!output) {
        return nullptr;
    }
    ConnectNodes(map, nodes, outputName, output);
    output->MarkGraphRoot();
    return output;
}

void ShaderFactory::BuildNodes(const GraphNodes& nodes, const std::string& nodeName, NodeMap& map, bool child,
                               int stubs, int depth) {
    // These two names stand for the graph's own inputs and take precedence over a node of the same
    // name. Each is created once and shared by the nodes that use it.
    if (nodeName == "paint1" || nodeName == "paint2") {
        if (map.find(nodeName) == map.end()) {
            SharedPtr<Shader> input(new ShaderInput(fAllocator, 0, nodeName.c_str()));
            map[nodeName] = SharedPtr<Shader>(new ShaderProxy(fAllocator, input));
        }
        return;
    }
    const auto it = nodes.find(nodeName);
    // A node that inputs itself, directly or not, would never end.
    if (it == nodes.end() || depth > static_cast<int>(nodes.size())) {
        return;
    }
    const GraphNode& node = it->second;
    // Inputs come before the node itself. For an output "mix" fed by "soft", which is fed by
    // "paint1", the map receives paint1 and then soft, while mix is left to BuildGraph.
    if (node.hasInput1) {
        BuildNodes(nodes, node.input1, map, true, stubs, depth + 1);
    }
    if (node.hasInput2) {
        BuildNodes(nodes, node.input2, map, true, stubs, depth + 1);
    }
    // A node that feeds two others is created on the first visit and shared after that.
    if (child && map.find(nodeName) == map.end()) {
        if (Shader* shader = InstanceForNode(ShaderName(node.effect.c_str()), stubs)) {
            map[nodeName] = SharedPtr<Shader>(shader);
        }
    }
}

void ShaderFactory::ConnectNodes(NodeMap& map, const GraphNodes& nodes, const std::string& outputName,
                                 Shader* output) {
    if (map.empty()) {
        return;
    }
    // Null when the output is not a composite. The inner nodes are then still linked, but there is
    // no root to record names in.
    auto* root = dynamic_cast<ShaderComposite*>(output);
    for (const auto& entry : nodes) {
        Shader* shader = nullptr;
        if (entry.first == outputName) {
            shader = output;
        } else {
            const auto found = map.find(entry.first);
            // A node defined in the graph but not reachable from the output was never created, so
            // it is passed over.
            if (found == map.end()) {
                continue;
            }
            shader = found->second.Get();
        }
        auto* composite = dynamic_cast<ShaderComposite*>(shader);
        const GraphNode& node = entry.second;
        // Pairs each input field with its number, so input1 becomes input 0 and input2 becomes
        // input 1, and a single loop handles both.
        const struct {
            bool present;
            const std::string& name;
            int32_t index;
        } inputs[] = {{node.hasInput1, node.input1, 0}, {node.hasInput2, node.input2, 1}};
        for (const auto& input : inputs) {
            if (!input.present) {
                continue;
            }
            const auto found = map.find(input.name);
            // Skips an input that names nothing in the map, and a node that names itself as its
            // input.
            if (found == map.end() || found->second.Get() == shader) {
                continue;
            }
            if (composite) {
                composite->SetInput(input.index, found->second);
            }
            if (root) {
                root->AddNode(input.name, found->second.Get());
            }
        }
    }
    if (root) {
        // The output is listed under its own name as well; this is the entry for which
        // ShaderCompositeAdapter returns the parameter proxy.
        root->AddNode(outputName, output);
    }
}

// ----------------------------------------------------------------------------
// Definitions

void ShaderFactory::BuildStubs(int definition, int& stubs) {
    // On return stubs is either 0 with nothing pushed, or the index of one table left on top of
    // the stack, which DefineEffect stores with the definition.
    stubs = 0;
    lua_getfield(fL, definition, "graph");
    if (!lua_istable(fL, -1)) {
        lua_pop(fL, 1);
        return;
    }
    lua_getfield(fL, -1, "nodes");
    lua_remove(fL, -2);
    const int nodes = lua_gettop(fL);
    lua_newtable(fL);
    const int local = lua_gettop(fL);
    bool any = false;
    if (lua_istable(fL, nodes)) {
        for (lua_pushnil(fL); lua_next(fL, nodes); lua_pop(fL, 1)) {
            if (!lua_istable(fL, -1)) {
                continue;
            }
            lua_getfield(fL, -1, "effect");
            const ShaderName name(lua_type(fL, -1) == LUA_TSTRING ? lua_tostring(fL, -1) : nullptr);
            lua_pop(fL, 1);
            // Built-in and default effects cannot be undefined, so graphs need stubs just for the
            // custom effects they use.
            if (name.IsDefault() || IsBuiltIn(name.GetCategory(), name.GetName())) {
                continue;
            }
            any = true;
            const char* categoryName = ShaderTypes::StringForCategory(name.GetCategory());
            PushRegistryTable(fL, kStubsKey);
            PushSubtable(fL, -1, categoryName);
            PushSubtable(fL, -1, name.GetName()); // the global stub
            PushSubtable(fL, local, categoryName);
            // The local table stores the same stub object as the global one, not a copy. A kernel
            // that UndefineEffect writes into the global stub is therefore seen by each graph that
            // refers to it.
            lua_pushvalue(fL, -2);
            lua_setfield(fL, -2, name.GetName());
            // The four values are the global stub root, its category table, the stub and the local
            // category table.
            lua_pop(fL, 4);
        }
    }
    if (any) {
        // Removing the table below moves the local one down into its place, directly above the
        // definition, where DefineEffect expects it.
        lua_remove(fL, nodes);
        stubs = lua_gettop(fL);
    } else {
        lua_pop(fL, 2);
    }
}

// Checks the script's table in L, copies it into the factory's own state and registers it there.
// No shader is built at this point; that happens when the effect is first requested. On failure
// the reason is logged and nothing is registered.
bool ShaderFactory::DefineEffect(lua_State* L, int index) {
    index = Lua::Normalize(L, index);
    if (!lua_istable(L, index)) {
        Vun_LogPrintf("ERROR: Could not create custom effect. The effect must be a table\n");
        return false;
    }
    lua_getfield(L, index, "category");
    const int32_t category =
        ShaderTypes::CategoryForString(lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr);
    lua_pop(L, 1);
    if (category == ShaderTypes::kCategoryDefault) {
        Vun_LogPrintf("ERROR: Could not create custom effect. The 'category' property is missing\n");
        return false;
    }
    bool hasName = false;
    bool hasGroup = false;
    const std::string name = StringField(L, index, "name", hasName);
    const std::string group = StringField(L, index, "group", hasGroup);
    if (!hasName) {
        Vun_LogPrintf("ERROR: Could not create custom effect. The 'name' property is missing\n");
        return false;
    }
    // A name "wave" without a group becomes "custom.wave", and with group "my" it becomes
    // "my.wave".
    const std::string fullName = (hasGroup ? group : std::string("custom")) + "." + name;

    const int top = lua_gettop(fL);
    if (FindPrototype(category, fullName.c_str(), 0) || IsBuiltIn(category, fullName.c_str())) {
        Vun_LogPrintf("ERROR: Could not create custom effect. An effect (%s) for category (%s) already exists!\n",
                      fullName.c_str(), ShaderTypes::StringForCategory(category));
        lua_settop(fL, top);
        return false;
    }

    Lua::CopyTable(fL, L, index);
    const int copy = lua_gettop(fL);
    // The full name replaces the short one in the copy; the script's own table is not changed.
    lua_pushstring(fL, fullName.c_str());
    lua_setfield(fL, copy, "name");
    int stubs = 0;
    BuildStubs(copy, stubs);
    if (!stubs) {
        // Keeps the position copy + 1 filled, so the closure below can take its second upvalue
        // from there whether or not stubs were built.
        lua_pushnil(fL);
    }
    PushModuleTable(category);
    lua_pushvalue(fL, copy);
    lua_pushvalue(fL, copy + 1);
    // Wrapping the definition in a C closure gives it the same form as a built-in opener, so
    // LoadPrototype can call both alike.
    lua_pushcclosure(fL, &ReturnDefinition, 2);
    lua_setfield(fL, -2, fullName.c_str());
    lua_settop(fL, top);
    return true;
}

bool ShaderFactory::UndefineEffect(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TSTRING) {
        Vun_LogPrintf("ERROR: Could not undefine custom effect: name is not a string\n");
        return false;
    }
    const char* text = lua_tostring(L, index);
    const ShaderName name(text);
    // The name must include a category that is recognised, since the tables searched below are
    // split by category.
    if (name.IsDefault()) {
        Vun_LogPrintf("ERROR: Could not undefine custom effect (%s): bad category\n", text);
        return false;
    }
    if (IsBuiltIn(name.GetCategory(), name.GetName())) {
        Vun_LogPrintf("ERROR: Could not undefine built-in effect (%s)\n", name.GetName());
        return false;
    }
    const int top = lua_gettop(fL);
    PushModuleTable(name.GetCategory());
    const int module = lua_gettop(fL);
    lua_getfield(fL, module, name.GetName());
    if (!lua_toboolean(fL, -1)) {
        Vun_LogPrintf("ERROR: Could not undefine custom effect (%s): not found\n", name.GetName());
        lua_settop(fL, top);
        return false;
    }
    // The function stays on the stack at this index, because it is what gets saved as the stub's
    // kernel further down.
    const int entry = lua_gettop(fL);
    const char* categoryName = ShaderTypes::StringForCategory(name.GetCategory());

    // The cached prototype goes (collected with its userdata).
    lua_getfield(fL, LUA_REGISTRYINDEX, categoryName);
    // The cache table may be absent if no prototype of this category was stored yet. Shaders
    // handed out earlier are clones, so dropping the prototype does not take them away.
    if (lua_istable(fL, -1)) {
        lua_pushnil(fL);
        lua_setfield(fL, -2, name.GetName());
    }
    lua_pop(fL, 1);

    // Graphs defined earlier keep this definition through their stub.
    lua_getfield(fL, LUA_REGISTRYINDEX, kStubsKey);
    if (lua_istable(fL, -1)) {
        lua_getfield(fL, -1, categoryName);
        if (lua_istable(fL, -1)) {
            lua_getfield(fL, -1, name.GetName());
            if (lua_istable(fL, -1)) {
                // From now on PushStubKernel finds this function for graphs that hold the stub, so
                // they go on using the old definition.
                lua_pushvalue(fL, entry);
                lua_setfield(fL, -2, "kernel");
                // The stub also leaves the global table, so a graph defined later gets a fresh
                // one. Graphs defined before still hold the old stub through their local tables.
                lua_pushnil(fL);
                lua_setfield(fL, -3, name.GetName());
            }
        }
    }
    lua_settop(fL, top);
    return true;
}

void ShaderFactory::ListEffects(lua_State* L, int32_t category) {
    // The list is pushed before the category is checked, so the caller finds a table on its stack
    // in either case, empty for a category out of range.
    lua_newtable(L);
    if (category < ShaderTypes::kCategoryFilter || category > ShaderTypes::kCategoryGenerator) {
        return;
    }
    const int list = lua_gettop(L);
    for (int32_t i = 0; i < kBuiltInCount; ++i) {
        lua_pushstring(L, kBuiltInNames[i]);
        lua_rawseti(L, list, i + 1);
    }
    // Lua arrays start at 1, so the 67 built-ins fill 1 to 67 and the cached names go on from 68.
    int next = kBuiltInCount + 1;
    const int top = lua_gettop(fL);
    lua_getfield(fL, LUA_REGISTRYINDEX, ShaderTypes::StringForCategory(category));
    if (lua_istable(fL, -1)) {
        const int cache = lua_gettop(fL);
        for (lua_pushnil(fL); lua_next(fL, cache); lua_pop(fL, 1)) {
            // Testing the type first keeps lua_tostring from converting a key in place, which
            // would upset lua_next. The text is pushed to L as a new string, since the two states
            // share no values.
            if (lua_type(fL, -2) == LUA_TSTRING) {
                lua_pushstring(L, lua_tostring(fL, -2));
                lua_rawseti(L, list, next++);
            }
        }
    }
    lua_settop(fL, top);
}

} // namespace Vun
