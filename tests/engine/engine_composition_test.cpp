// The engine's composition: the order in which every runtime registers its
// preloaded modules, opens its libraries and tells its parts of each stage.
// Later libraries read what earlier ones set up ("system" reads the proxies'
// and the physics' hooks), and the world steps before the sound player.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Vun_RuntimePart.h"

namespace {

TEST(EngineComposition, OpensEverythingInItsOrder) {
    const Vun::EngineComposition& engine = Vun::GetEngineComposition();

    std::vector<std::string> preloads;
    for (const Vun::Lua::ModuleLoader* module = engine.preloadModules; module->name; ++module) {
        ASSERT_NE(module->loader, nullptr) << module->name;
        preloads.push_back(module->name);
    }
    EXPECT_EQ(preloads,
              (std::vector<std::string>{"lpeg", "re", "crypto", "sqlite3", "physics", "store", "plugin.utf8"}));

    std::vector<std::string> libraries;
    for (size_t i = 0; i < engine.libraryCount; ++i) {
        ASSERT_NE(engine.libraries[i].open, nullptr) << engine.libraries[i].name;
        libraries.push_back(engine.libraries[i].name);
    }
    EXPECT_EQ(libraries, (std::vector<std::string>{"kestro", "proxies", "physics services", "system", "display",
                                                   "graphics", "native", "audio", "media"}));

    std::vector<std::string> parts;
    for (size_t i = 0; i < engine.partCount; ++i) {
        ASSERT_NE(engine.parts[i]->onStage, nullptr) << engine.parts[i]->name;
        parts.push_back(engine.parts[i]->name);
    }
    EXPECT_EQ(parts, (std::vector<std::string>{"physics", "services"}));
}

} // namespace
