// Makes every effect instance. Effect definitions live as Lua tables in a
// private Lua state: the built-in kernels and the custom effects scripts
// define with graphics.defineEffect. From a definition the factory builds a
// ShaderResource (shell plus kernel programs, parameter layout, time
// transform), keeps one prototype per effect and hands out clones of it.
#pragma once

#include "Vun_Allocator.h"
#include "Vun_Program.h"
#include "Vun_SharedPtr.h"

#include <cstdint>
#include <map>
#include <string>

struct lua_State;

namespace Vun {

class DisplayDefaults;
class Shader;
class ShaderComposite;
class ShaderName;
class ShaderResource;

class ShaderFactory {
public:
    // The built-in effect names (the same list for every category).
    static bool IsBuiltIn(int32_t category, const char* name);
    static int32_t GetBuiltInCount();
    static const char* GetBuiltInName(int32_t i);

    // defaults is read whenever a program is built (verbose compiler logs).
    ShaderFactory(Vun_Allocator* allocator, const DisplayDefaults& defaults, const ProgramHeader& header);
    ~ShaderFactory();

    ShaderFactory(const ShaderFactory&) = delete;
    ShaderFactory& operator=(const ShaderFactory&) = delete;

    // A new instance of the effect; null when it cannot be made.
    Shader* NewShader(int32_t category, const char* name);
    Shader* NewShader(const ShaderName& name);

    // Texture paints without an effect draw with the default shader, plain
    // colour paints with the default colour shader ("filter.color", made on
    // first request). Neither is ever null once the factory is made.
    Shader* GetDefaultShader() const { return fDefaultShader; }
    Shader* GetDefaultColorShader();
    // The colour times the first channel of fill texture 0: text drawn from
    // a shared one-byte texture, its colour in the vertices (as the default
    // colour shader with the text as a mask draws it). Made on first
    // request; null when it cannot be made.
    Shader* GetTextShader();

    // graphics.defineEffect (effect table at index of L).
    bool DefineEffect(lua_State* L, int index);
    // graphics.undefineEffect ("category.name" at index of L).
    bool UndefineEffect(lua_State* L, int index);
    // graphics.listEffects: pushes one table onto L.
    void ListEffects(lua_State* L, int32_t category);

    lua_State* GetFactoryState() const { return fL; }

private:
    struct GraphNode {
        std::string effect;
        std::string input1;
        std::string input2;
        bool hasInput1 = false;
        bool hasInput2 = false;
    };
    typedef std::map<std::string, GraphNode> GraphNodes;
    typedef std::map<std::string, SharedPtr<Shader>> NodeMap;

    bool LoadDefaults();
    Program* BuildProgram(const char* shellVertex, const char* shellFragment, const char* kernelVertex,
                          const char* kernelFragment, int32_t mod) const;
    SharedPtr<ShaderResource> NewShaderResource(int32_t category, const char* name, const char* kernelVertex,
                                                const char* kernelFragment) const;
    // stubs: stack index of a graph's stub table in the factory state, 0
    // for none.
    Shader* FindPrototype(int32_t category, const char* name, int stubs) const;
    Shader* LoadPrototype(int32_t category, const char* name, int stubs);
    // A clone of the prototype, else a freshly loaded one, else a clone of
    // the default shader.
    Shader* InstanceForNode(const ShaderName& name, int stubs);
    // Cached under the effect's name unless cache is false (the caller then
    // owns the prototype).
    ShaderComposite* Prototype(int definition, const SharedPtr<ShaderResource>& resource, bool cache);
    void ParseTimeTransform(int definition, ShaderResource& resource);
    void ParseVertexData(int definition, ShaderResource& resource);
    void ParseUniformData(int definition, ShaderResource& resource);
    Shader* BuildGraph(int graph, int stubs);
    void BuildNodes(const GraphNodes& nodes, const std::string& nodeName, NodeMap& map, bool child, int stubs,
                    int depth);
    void ConnectNodes(NodeMap& map, const GraphNodes& nodes, const std::string& outputName, Shader* output);
    void BuildStubs(int definition, int& stubs);
    // Pushes the category's module table of the factory state.
    void PushModuleTable(int32_t category) const;

private:
    Vun_Allocator* fAllocator;
    Shader* fDefaultShader;
    Shader* fDefaultColorShader;
    Shader* fTextShader;
    lua_State* fL;
    const DisplayDefaults& fDefaults;
    Program* fShellProgram;
    Program* fDefaultKernelProgram;
    ProgramHeader* fProgramHeader;
};

} // namespace Vun
