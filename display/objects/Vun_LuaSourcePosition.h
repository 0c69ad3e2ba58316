// A script position (a chunk's short name and a line, what luaL_where
// reports) kept in 8 bytes and recorded without formatting anything: the
// names are interned once per process and named by a number, the text is put
// together only when read. Display objects record one on every property
// assignment, so recording is a cheap compare in the common case.
#pragma once

#include <cstdint>
#include <string>

extern "C" {
#include "lua.h"
}

namespace Vun {

class LuaSourcePosition {
public:
    // The position of the function running at level (levels as lua_getstack
    // counts them); false, leaving the position as it was, when that is not
    // a Lua function with a line.
    bool Record(lua_State* L, int level);
    // Record at level 0, made cheap for what assigns through a field hook
    // on every call: once its function's source has its number, no more
    // than reading the line.
    bool RecordCurrent(lua_State* L) {
        int line = 0;
        const unsigned int* tag = lua_currentsourcetag(L, &line);
        if (!tag) {
            return false;
        }
        if (*tag == 0) {
            return Record(L, 0);
        }
        if (line <= 0) {
            return false;
        }
        fSource = *tag;
        fLine = line;
        return true;
    }
    bool IsEmpty() const { return fSource == 0; }
    // "source:line: " as luaL_where gives it; empty when none was recorded.
    std::string ToString() const;

private:
    uint32_t fSource = 0; // 0: none
    int32_t fLine = 0;
};

} // namespace Vun
