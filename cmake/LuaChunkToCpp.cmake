# Writes a compiled Lua chunk as a C++ source with its accessor, loader and
# opener. Run by kestro_embed_lua: cmake -DINPUT= -DOUTPUT= -DNAME= -DID= -P
file(READ ${INPUT} _hex HEX)
string(LENGTH "${_hex}" _len)
math(EXPR _size "${_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
# 16 bytes a line
set(_one "0x[0-9a-f][0-9a-f],")
string(REPEAT "${_one}" 16 _line)
string(REGEX REPLACE "(${_line})" "\\1\n\t" _bytes "${_bytes}")
file(WRITE ${OUTPUT}.tmp "// Generated from the Lua chunk \"${NAME}\"; do not edit.
#include \"Vun_LuaChunk.h\"

namespace
{
const unsigned char kChunk_${ID}[${_size}] =
{
	${_bytes}
};
}

extern \"C\" const unsigned char *Vun_LuaChunkData_${ID}(uint64_t *size)
{
	if (size) { *size = sizeof(kChunk_${ID}); }
	return kChunk_${ID};
}

extern \"C\" int Vun_LuaLoadChunk_${ID}(lua_State *L)
{
	return luaL_loadbuffer(L, reinterpret_cast<const char *>(kChunk_${ID}), sizeof(kChunk_${ID}), \"${NAME}\");
}

extern \"C\" int Vun_LuaOpenChunk_${ID}(lua_State *L)
{
	return Vun_LuaOpenChunkModule(L, Vun_LuaLoadChunk_${ID});
}
")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
