// The `graphics` library: mask files, gradient descriptions, image sheets,
// custom effects and textures, the objects that feed drawing without being
// display objects themselves.
#pragma once

struct lua_State;

namespace Vun {

class Display;

class LuaLibGraphics {
public:
    // Registers the "FilePath" and "ImageSheet" metatables and the global
    // table `graphics` (also `package.loaded.graphics`); its functions reach
    // the display through upvalue 1. Leaves the stack as it was.
    static void Initialize(lua_State* L, Display& display);
};

} // namespace Vun
