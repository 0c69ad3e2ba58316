// display.newMesh, registered with the other constructors.
#ifndef Vun_LuaLibDisplayMesh_H
#define Vun_LuaLibDisplayMesh_H

struct lua_State;

// display.newMesh([parent,] [x, y,] options); the display is upvalue 1 (a
// light userdata), as for the other constructors.
int Vun_LuaDisplayNewMesh(lua_State* L);

#endif // Vun_LuaLibDisplayMesh_H
