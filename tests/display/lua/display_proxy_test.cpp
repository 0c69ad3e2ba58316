// Display objects seen from Lua: proxy tables and their metatable, the base
// property table's conversions and bookkeeping, groups and the stage, and
// the proxy's life after removal and collection (run under ASan).
#include "Vun_GroupObject.h"
#include "Vun_LuaPropertyText.h"
#include "Vun_LuaProxy.h"
#include "Vun_LuaProxyVTable.h"
#include "Vun_LuaUserdataProxy.h"
#include "Vun_StageObject.h"

#include "TestPlatform.h"
#include "display_fixture.h"

#include <string>
#include <vector>

using Vun::DisplayObject;
using Vun::GroupObject;

namespace {

// A rectangle whose finalization reaches the base class (the proxy's end).
class ProxyRect : public DisplayTest::RectObject {
public:
    using RectObject::RectObject;
    void FinalizeSelf(lua_State* L) override {
        RectObject::FinalizeSelf(L);
        DisplayObject::FinalizeSelf(L);
    }
};

class DisplayProxyTest : public ::testing::Test {
protected:
    DisplayProxyTest() : L(holder.runtime->VMState()) {
        // Stand-ins for the display library's constructors: each makes an
        // object on the stage (or in the group given first) and returns its
        // proxy.
        lua_pushlightuserdata(L, this);
        lua_pushcclosure(L, &NewRect, 1);
        lua_setglobal(L, "newRect");
        lua_pushlightuserdata(L, this);
        lua_pushcclosure(L, &NewGroup, 1);
        lua_setglobal(L, "newGroup");
        lua_pushlightuserdata(L, this);
        lua_pushcclosure(L, &Collect, 1);
        lua_setglobal(L, "collect");
        Run("stage = getStage and getStage() or nil");
    }

    static DisplayProxyTest* Self(lua_State* L) {
        return static_cast<DisplayProxyTest*>(lua_touserdata(L, lua_upvalueindex(1)));
    }

    static void Attach(lua_State* L, DisplayObject* object) {
        Vun::GroupObject* parent = nullptr;
        if (DisplayObject* p = Vun::LuaDisplayObjectProxyVTable::ToDisplayObject(L, 1)) {
            parent = p->AsGroupObject();
        }
        if (!parent) {
            parent = Self(L)->holder.display().GetStage();
        }
        parent->Insert(-1, object, false);
        object->InitProxy(L);
        object->GetProxy()->Push(L);
    }

    static int NewRect(lua_State* L) {
        DisplayProxyTest* self = Self(L);
        auto* rect = new ProxyRect(self->holder.platform.GetAllocator(), 10.0f, 20.0f);
        rect->fDeleted = &self->deleted;
        Attach(L, rect);
        return 1;
    }

    static int NewGroup(lua_State* L) {
        DisplayProxyTest* self = Self(L);
        Attach(L, new GroupObject(self->holder.platform.GetAllocator(), self->holder.display().GetStage()));
        return 1;
    }

    static int Collect(lua_State* L) {
        Self(L)->holder.display().Collect(L);
        lua_gc(L, LUA_GCCOLLECT, 0);
        return 0;
    }

    void Run(const std::string& code) {
        ASSERT_EQ(0, luaL_loadbuffer(L, code.data(), code.size(), "=test")) << lua_tostring(L, -1);
        ASSERT_EQ(0, lua_pcall(L, 0, 0, 0)) << lua_tostring(L, -1);
    }

    // The error message of a chunk that must fail.
    std::string Fails(const std::string& code) {
        EXPECT_EQ(0, luaL_loadbuffer(L, code.data(), code.size(), "=test"));
        if (lua_pcall(L, 0, 0, 0) == 0) {
            ADD_FAILURE() << "no error from: " << code;
            return std::string();
        }
        std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return message;
    }

    std::string Eval(const std::string& expression) {
        std::string code = "return tostring(" + expression + ")";
        EXPECT_EQ(0, luaL_loadbuffer(L, code.data(), code.size(), "=test"));
        if (lua_pcall(L, 0, 1, 0) != 0) {
            std::string message = std::string("error: ") + lua_tostring(L, -1);
            lua_pop(L, 1);
            return message;
        }
        std::string result = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return result;
    }

    DisplayObject* Object(const char* global) {
        lua_getglobal(L, global);
        DisplayObject* object = Vun::LuaDisplayObjectProxyVTable::ToDisplayObject(L, -1);
        lua_pop(L, 1);
        return object;
    }

    DisplayTest::RuntimeHolder holder;
    lua_State* L;
    int deleted = 0;
};

TEST_F(DisplayProxyTest, ProxyTableShape) {
    Run("r = newRect()");
    EXPECT_EQ("userdata", Eval("type(rawget(r, '_proxy'))"));
    EXPECT_EQ("true", Eval("rawget(r, '_class') ~= nil and getmetatable(r) == Runtime._proxy"));
    EXPECT_EQ("DisplayObject", Eval("r._type"));
    // Methods of the class table are found through the proxy.
    EXPECT_EQ("function", Eval("type(r.addEventListener)"));
    // One closure per method for all objects.
    Run("r2 = newRect()");
    EXPECT_EQ("true", Eval("r.removeSelf == r2.removeSelf"));
    EXPECT_NE(std::string::npos, Fails("local v = r[nil]").find("ERROR: nil key supplied for property lookup."));
    EXPECT_NE(std::string::npos, Fails("r.translate(5, 5)").find("ERROR: table expected. If this is a function call"));
}

TEST_F(DisplayProxyTest, SetterConversions) {
    Run("r = newRect()");
    struct Case {
        const char* assignment;
        const char* expression;
        const char* expected;
    };
    const Case cases[] = {
        {"r.alpha = 1.5", "r.alpha", "1"},
        {"r.alpha = -1", "r.alpha", "0"},
        {"r.alpha = 0.5", "r.alpha * 255", "127"},
        {"r.alpha = 0/0", "r.alpha", "0"},
        {"r.alpha = 1e300", "r.alpha", "1"},
        {"r.alpha = -1e300", "r.alpha", "0"},
        {"r.alpha = 'abc'", "r.alpha", "0"},
        {"r.isVisible = false", "r.isVisible", "false"},
        {"r.isVisible = 1", "r.isVisible", "true"},
        {"r.isHitTestable = true", "r.isHitTestable", "true"},
        {"r.x = 12", "r.x", "12"},
        {"r.y = '7'", "r.y", "7"},
        {"r.anchorX = 2", "r.anchorX", "1"},
        {"r.anchorY = -3", "r.anchorY", "0"},
        {"r.anchorX = 0.25", "r.anchorX", "0.25"},
        {"r.xScale = 2", "r.xScale", "2"},
        {"r.rotation = 45", "r.rotation", "45"},
        // Read-only keys are swallowed.
        {"r.parent = 5", "rawget(r, 'parent')", "nil"},
        {"r.stage = 5", "rawget(r, 'stage')", "nil"},
        {"r.stageBounds = 5", "rawget(r, 'stageBounds')", "nil"},
        // Keys that read as numbers are swallowed, other names stored raw.
        {"r[1] = 5", "rawget(r, 1)", "nil"},
        {"r['7'] = 5", "rawget(r, '7')", "nil"},
        {"r.foo = 5", "rawget(r, 'foo')", "5"},
        {"r.foo = 6", "r.foo", "6"},
        {"r[true] = 1", "rawget(r, true)", "1"},
    };
    for (const Case& c : cases) {
        Run(c.assignment);
        EXPECT_EQ(c.expected, Eval(c.expression)) << c.assignment;
    }
    EXPECT_NE(std::string::npos, Fails("r.anchorX = '0.5'").find("ERROR: o.anchorX can only be set to a number."));
    EXPECT_NE(std::string::npos, Fails("r.anchorY = {}").find("ERROR: o.anchorY can only be set to a number."));

    holder.display().GetDefaults().SetAnchorClamped(false);
    Run("r.anchorX = 2");
    EXPECT_EQ("2", Eval("r.anchorX"));
}

TEST_F(DisplayProxyTest, BoundsAndSizes) {
    Run("r = newRect(); r.x = 100; r.y = 50");
    EXPECT_EQ("95 40 105 60", Eval("(function(b) return b.xMin..' '..b.yMin..' '..b.xMax..' '..b.yMax end)(r.contentBounds)"));
    EXPECT_EQ("true", Eval("(function(a, b) return a.xMin == b.xMin and a.yMax == b.yMax end)(r.contentBounds, r.stageBounds)"));
    EXPECT_EQ("10 20", Eval("r.contentWidth .. ' ' .. r.contentHeight"));
    // An empty group has empty bounds: zeros everywhere.
    Run("g = newGroup()");
    EXPECT_EQ("0 0 0 0", Eval("(function(b) return b.xMin..' '..b.yMin..' '..b.xMax..' '..b.yMax end)(g.contentBounds)"));
    EXPECT_EQ("0 0", Eval("g.contentWidth .. ' ' .. g.contentHeight"));
    EXPECT_EQ("0", Eval("r.length"));
}

TEST_F(DisplayProxyTest, Bookkeeping) {
    Run("r = newRect()");
    EXPECT_EQ("test:1: ", Eval("r._defined"));
    EXPECT_EQ("nil", Eval("r._lastChange"));
    Run("\n\nr.x = 3");
    EXPECT_EQ("test:3: ", Eval("r._lastChange"));
    // A raw field is not a change of the object.
    Run("r.foo = 1");
    EXPECT_EQ("test:3: ", Eval("r._lastChange"));

    const std::string text = Eval("r._properties");
    EXPECT_EQ(0u, text.find("\"xScale\": 1, \"yScale\": 1, \"rotation\": 0, \"width\": 10, \"height\": 20, "));
    EXPECT_NE(std::string::npos, text.find("\"alpha\": 1"));
    EXPECT_NE(std::string::npos, text.find("\"isVisible\": \"true\""));
    EXPECT_NE(std::string::npos, text.find("\"contentBounds\": { "));
    EXPECT_EQ(std::string::npos, text.find("stageBounds"));
    EXPECT_EQ(std::string::npos, text.find("xOrigin"));

    Run("g = newGroup(); g:insert(r)");
    const std::string groupText = Eval("g._properties");
    EXPECT_EQ(0u, groupText.find("{ \"numChildren\": 1, \"anchorChildren\": \"false\", \"xScale\""));
}

// Positions are recorded without formatting and named by the chunk's short
// name: whatever the chunk's name, `_lastChange` and `_defined` read as the
// position the script's own debug information gives, also when chunks whose
// names share length and ends alternate.
TEST_F(DisplayProxyTest, PositionsFollowEveryChunkName) {
    const std::string longPath(90, 'p');
    const std::vector<std::string> names = {
        "=alpha", "=alphb", "@scripts/a.lua", "@scripts/b.lua",
        "@" + longPath + "/one.lua", "@" + longPath + "/two.lua", "@x" + longPath + "/one.lua",
        "=" + longPath + "a", "=" + longPath + "b",
    };
    Run("r = newRect()\n"
        "function check(code, name)\n"
        "  local f = assert(loadstring(code .. '\\nwhere = debug.getinfo(1, \"S\").short_src', name))\n"
        "  f()\n"
        "  return r._lastChange == where .. ':1: ' and 'same' or (tostring(r._lastChange) .. ' vs ' .. where)\n"
        "end");
    for (int round = 0; round < 2; ++round) {
        for (const std::string& name : names) {
            lua_getglobal(L, "check");
            lua_pushstring(L, "r.y = 2");
            lua_pushstring(L, name.c_str());
            ASSERT_EQ(0, lua_pcall(L, 2, 1, 0)) << lua_tostring(L, -1);
            EXPECT_STREQ("same", lua_tostring(L, -1)) << name;
            lua_pop(L, 1);
        }
    }
    // Chunks named by their own text.
    EXPECT_EQ("same", Eval("check('r.x = 4')"));
    EXPECT_EQ("same", Eval("check('r.x = 5 --' .. string.rep('d', 80))"));
    EXPECT_EQ("same", Eval("check('r.x = 6 --' .. string.rep('d', 40) .. 'Y' .. string.rep('d', 40))"));
    // A function defined in one chunk and called from another is placed at
    // the line of the assignment in its own chunk.
    Run("set = assert(loadstring('\\n\\nreturn function() r.x = 9 end', '=maker'))()");
    Run("set()");
    EXPECT_EQ("maker:3: ", Eval("r._lastChange"));
    Run("assert(loadstring('s = newRect()', '=made'))()");
    EXPECT_EQ("made:1: ", Eval("s._defined"));
}

// "x" and "y" take the proxy's short way for rectangles and groups: a round
// trip, nothing stored in the proxy table, keys that only start like them
// left to the tables, and a reference point in compatibility mode (x and y
// name the point, the transform keeps the origin).
TEST_F(DisplayProxyTest, PositionKeys) {
    Run("r = newRect(); g = newGroup(); r.x, r.y = 3, 4; g.x = 5; g.y = g.x + 1");
    EXPECT_EQ("3 4 5 6", Eval("r.x..' '..r.y..' '..g.x..' '..g.y"));
    EXPECT_EQ("nil nil", Eval("tostring(rawget(r, 'x'))..' '..tostring(rawget(g, 'y'))"));
    Run("r.xy = 7; r.xScale = 2");
    EXPECT_EQ("7 2 3", Eval("rawget(r, 'xy')..' '..r.xScale..' '..r.x"));

    DisplayObject* r = Object("r");
    r->SetV1Compatibility(true);
    Run("r:setReferencePoint(1)");
    const Vun::Vertex2 offset = r->GetAnchorOffset();
    ASSERT_TRUE(offset.x != 0.0f || offset.y != 0.0f);
    Run("r.x, r.y = 40, 50");
    EXPECT_EQ("40 50", Eval("r.x..' '..r.y"));
    EXPECT_FLOAT_EQ(40.0f + offset.x, r->GetTransform().GetX());
    EXPECT_FLOAT_EQ(50.0f + offset.y, r->GetTransform().GetY());
}

// Repeated reads and writes of "x" and "y" skip the call into the proxy;
// the last change still names the assigning line, in a loop, through a tail
// call and in a coroutine between its yields, and a value that is not a
// number is still converted.
TEST_F(DisplayProxyTest, RepeatedPositionAccess) {
    Run("r = newRect(); r.x, r.y = 0, 0\n"
        "local function step(o, i)\n"
        "  o.x = o.x + 1\n"
        "  o.y = i\n"
        "end\n"
        "function move(o, n) for i = 1, n do step(o, i) end end\n"
        "function tail(o) return step(o, 10) end\n"
        "co = coroutine.wrap(function()\n"
        "  r.x = 100\n"
        "  coroutine.yield(r.x)\n"
        "  r.y = r.x + 1\n"
        "end)");
    Run("move(r, 3)");
    EXPECT_EQ("3 3 test:4: ", Eval("r.x..' '..r.y..' '..r._lastChange"));
    Run("tail(r)");
    EXPECT_EQ("4 10 test:4: ", Eval("r.x..' '..r.y..' '..r._lastChange"));
    EXPECT_EQ("100", Eval("co()"));
    EXPECT_EQ("test:9: ", Eval("r._lastChange"));
    Run("co()");
    EXPECT_EQ("100 101 test:11: ", Eval("r.x..' '..r.y..' '..r._lastChange"));
    Run("\nr.x = '12'");
    EXPECT_EQ("12 test:2:  nil", Eval("r.x..' '..r._lastChange..' '..tostring(rawget(r, 'x'))"));
}

TEST_F(DisplayProxyTest, ListenerMaskAndMethods) {
    Run("r = newRect()");
    DisplayObject* r = Object("r");
    Run("r:_setHasListener('touch', true); r:_setHasListener('tap', true)");
    EXPECT_EQ(0x3, r->GetListenerMask());
    Run("r:_setHasListener('touch', false); r:_setHasListener('bogus', true)");
    EXPECT_EQ(0x2, r->GetListenerMask());

    Run("r:translate(5, 6); r:scale(2, 3); r:rotate(30)");
    EXPECT_EQ("5 6 2 3 30", Eval("r.x..' '..r.y..' '..r.xScale..' '..r.yScale..' '..r.rotation"));
    EXPECT_NE(std::string::npos, Fails("r:translate('a', 1)").find("bad argument #1"));
    Run("m = newRect(); m.x = 10; m.y = 20");
    EXPECT_EQ("15 30", Eval("(function(x, y) return x..' '..y end)(m:localToContent(5, 10))"));
    EXPECT_EQ("-5 -10", Eval("(function(x, y) return x..' '..y end)(m:contentToLocal(5, 10))"));
    EXPECT_NE(std::string::npos, Fails("r:setReferencePoint(nil)").find("graphicsCompatibility 1.0"));
    // A method called on something that is not a live proxy does nothing.
    EXPECT_EQ("0", Eval("select('#', r.translate({}, 1, 2))"));
}

TEST_F(DisplayProxyTest, ParentStageAndOrdering) {
    Run("g = newGroup(); a = newRect(g); b = newRect(g)");
    EXPECT_EQ("true", Eval("a.parent == g and a:getParent() == g and g.parent == a.stage"));
    EXPECT_EQ("StageObject", Eval("a.stage._type"));
    EXPECT_EQ("true", Eval("g[1] == a and g[2] == b"));
    Run("a:toFront()");
    EXPECT_EQ("true", Eval("g[1] == b and g[2] == a"));
    Run("a:toBack()");
    EXPECT_EQ("true", Eval("g[1] == a"));
}

TEST_F(DisplayProxyTest, GroupKeysAndInsertRules) {
    Run("g = newGroup(); a = newRect(g); b = newRect(g); c = newRect(g)");
    EXPECT_EQ("3", Eval("g.numChildren"));
    EXPECT_EQ("nil", Eval("g[0]"));
    EXPECT_EQ("nil", Eval("g[4]"));
    EXPECT_EQ("true", Eval("g[1.5] == a"));
    EXPECT_EQ("false", Eval("g.anchorChildren"));
    Run("g.anchorChildren = true");
    EXPECT_EQ("true", Eval("g.anchorChildren"));

    VunTest::LogCapture log;
    Run("d = newRect()");
    Run("g:insert(-5, d)");
    EXPECT_EQ("true", Eval("g[4] == d"));
    EXPECT_TRUE(log.Contains("group index -5 out of range (should be 1 to 3)"));
    Run("e = newRect(); g:insert(g.numChildren + 2, e)");
    EXPECT_EQ("true", Eval("g[5] == e"));
    EXPECT_TRUE(log.Contains("group index 6 out of range (should be 1 to 4)"));
    Run("f = newRect(); g:insert(g.numChildren + 1, f)");
    EXPECT_EQ("true", Eval("g[6] == f"));
    EXPECT_FALSE(log.Contains("group index 6 out of range (should be 1 to 5)"));
    Run("g:insert(1, f)");
    EXPECT_EQ("true", Eval("g[1] == f"));

    // Bad arguments raise errors naming the function and never crash.
    for (const char* bad : {"g:insert(nil)", "g:insert({})", "g:insert(0, a)", "g:insert(1, 'x')",
                            "g:insert(io.stdout)", "g:insert(0/0, a)", "g:insert(1e300)"}) {
        std::string message = Fails(bad);
        EXPECT_NE(std::string::npos, message.find("group:insert()")) << bad << ": " << message;
    }
    EXPECT_NE(std::string::npos, Fails("g:insert(g)").find("ERROR: attempt to insert display object into itself"));
    Run("inner = newGroup(g)");
    EXPECT_NE(std::string::npos, Fails("inner:insert(g)").find("ERROR: attempt to insert display object into itself"));
    EXPECT_EQ("true", Eval("inner.parent == g"));
    // A huge index is out of range and appends.
    Run("g:insert(1e300, a)");
    EXPECT_EQ("true", Eval("g[g.numChildren] == a"));
    Run("g:insert(-1e300, b)");
    EXPECT_EQ("true", Eval("g[g.numChildren] == b"));

    // A _proxy that is some other userdata is an argument error, not a proxy.
    Run("fake = { _proxy = io.stdout }");
    EXPECT_NE(std::string::npos, Fails("g:insert(fake)").find("bad argument"));
    EXPECT_NE(std::string::npos, Fails("g:insert(1, fake)").find("bad argument"));
}

TEST_F(DisplayProxyTest, RemoveAndReinsert) {
    Run("g = newGroup(); a = newRect(g); b = newRect(g)");
    EXPECT_EQ("true", Eval("g:remove(1) == a"));
    EXPECT_EQ("1", Eval("g.numChildren"));
    EXPECT_EQ("nil", Eval("a.parent"));
    EXPECT_EQ("nil", Eval("a.stage"));
    EXPECT_EQ("nil", Eval("g:remove(5)"));
    EXPECT_EQ("nil", Eval("g:remove({})"));
    // Re-inserted before a collection, the object keeps a working proxy.
    Run("g:insert(a); collect()");
    EXPECT_EQ("true", Eval("g[2] == a and a.parent == g"));
    Run("a.x = 4");
    EXPECT_EQ("4", Eval("a.x"));
    EXPECT_EQ(0, deleted);
}

TEST_F(DisplayProxyTest, RemovingFromAGroupOffTheStage) {
    Run("g = newGroup(); a = newRect(g); g:removeSelf()");
    // g waits in the orphanage: its children are on no stage.
    EXPECT_NE(std::string::npos, Fails("a:removeSelf()").find("ERROR: attempt to remove an object that's already been removed"));
    EXPECT_EQ("true", Eval("a.parent == nil and g.numChildren == 1"));
    Run("collect()");
    EXPECT_EQ(1, deleted);
}

TEST_F(DisplayProxyTest, ProxyLifeAfterRemovalAndCollection) {
    Run("r = newRect(); r.foo = 1; keep = r:removeSelf()");
    EXPECT_EQ("true", Eval("keep == r"));
    Run("collect()");
    EXPECT_EQ(1, deleted);
    EXPECT_EQ("nil nil nil", Eval("tostring(rawget(r, '_proxy'))..' '..tostring(rawget(r, '_class'))..' '..tostring(getmetatable(r))"));
    EXPECT_EQ("1", Eval("r.foo"));
    // The methods a script kept return nothing now.
    Run("r.x = 5");
    EXPECT_EQ("5", Eval("rawget(r, 'x')"));
    Run("r = nil; keep = nil; collectgarbage('collect'); collectgarbage('collect')");
}

TEST_F(DisplayProxyTest, MethodsKeptAcrossRemovalReturnNothing) {
    Run("r = newRect(); f = r.translate; p = r.getParent; r:removeSelf(); collect()");
    EXPECT_EQ("0", Eval("select('#', f(r, 1, 2))"));
    EXPECT_EQ("0", Eval("select('#', p(r))"));
}

TEST_F(DisplayProxyTest, DeletingTheObjectFirstLeavesADeadProxy) {
    // The object goes without a finalization (as when the display is torn
    // down): the proxy table stays, reads give nothing, writes change nothing.
    Run("r = newRect()");
    DisplayObject* r = Object("r");
    GroupObject* parent = r->GetParent();
    delete parent->Remove(parent->Find(r));
    EXPECT_EQ("nil", Eval("r.x"));
    Run("r.x = 3");
    EXPECT_EQ("nil", Eval("rawget(r, 'x')"));
    Run("collectgarbage('collect')");
}

TEST_F(DisplayProxyTest, LongTextInDescriptionsIsWhole) {
    // A 20,000-character value is cut to its first 10239 characters, and the
    // description never runs past its end.
    Run("g = newGroup()");
    lua_pushstring(L, std::string(20000, '"').c_str());
    const std::string member = Vun::LuaPropertyToJSON(L, -1, "text");
    lua_pop(L, 1);
    EXPECT_EQ(std::string("\"text\": \"").size() + 2 * 10239 + 1, member.size());
}

TEST_F(DisplayProxyTest, ProxyRegisterAndConstants) {
    EXPECT_EQ("false", Eval("system.__proxyregister('X', 5)"));
    EXPECT_EQ("true", Eval("system.__proxyregister('X', {})"));
    EXPECT_EQ("false", Eval("system.__proxyregister({}, {})"));
}

TEST_F(DisplayProxyTest, StageFocus) {
    Run("s = newRect().stage; a = newRect()");
    Vun::StageObject* stage = holder.display().GetStage();
    Run("s:setFocus(a)");
    EXPECT_EQ(Object("a"), stage->GetFocus());
    Run("s:setFocus(nil)");
    EXPECT_EQ(nullptr, stage->GetFocus());
    lua_pushlightuserdata(L, this);
    lua_setglobal(L, "touchId");
    Run("s:setFocus(a, touchId)");
    EXPECT_EQ(Object("a"), stage->GetFocus());
    Run("s:setFocus(a, nil)");
    EXPECT_EQ(nullptr, stage->GetFocus());
    Run("s:setFocus(a); s:setFocus(nil, touchId)");
    EXPECT_EQ(nullptr, stage->GetFocus());
    // The focus object removed and collected leaves no dangling focus.
    Run("s:setFocus(a); a:removeSelf(); collect()");
    EXPECT_EQ(nullptr, stage->GetFocus());
}

} // namespace
