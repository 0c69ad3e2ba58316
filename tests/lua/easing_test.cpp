// Values of every easing function at the start, the middle and the end of a
// one-second ease from 10 to 30 (b = 10, c = 20, d = 1).

#include "lua_libraries_fixture.h"

#include <cmath>

namespace {

using KestroTest::LuaLibraries;

class EasingLibrary : public LuaLibraries {
protected:
    // easing[name](t, d, b, c, extra...) as a number; NaN when the call fails.
    double Ease(const char* name, double t, double d = 1, double b = 10, double c = 20, const char* extra = "")
    {
        std::string code = std::string("return easing.") + name + "(" + std::to_string(t) + ", " + std::to_string(d)
            + ", " + std::to_string(b) + ", " + std::to_string(c) + extra + ")";
        if (luaL_loadstring(L, code.c_str()) || lua_pcall(L, 0, 1, 0) || !lua_isnumber(L, -1))
        {
            ADD_FAILURE() << code << ": " << lua_tostring(L, -1);
            lua_pop(L, 1);
            return NAN;
        }
        double value = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return value;
    }
};

TEST_F(EasingLibrary, StartMiddleAndEndValues)
{
    struct Case { const char* name; double start, middle, end; };
    const double sqrtHalf = std::sqrt(0.5);
    const double sqrtThreeQuarters = std::sqrt(0.75);
    const Case cases[] = {
        { "linear", 10, 20, 30 },
        { "inQuad", 10, 15, 30 }, { "outQuad", 10, 25, 30 }, { "inOutQuad", 10, 20, 30 }, { "outInQuad", 10, 20, 30 },
        { "inCubic", 10, 12.5, 30 }, { "outCubic", 10, 27.5, 30 }, { "inOutCubic", 10, 20, 30 }, { "outInCubic", 10, 20, 30 },
        { "inQuart", 10, 11.25, 30 }, { "outQuart", 10, 28.75, 30 }, { "inOutQuart", 10, 20, 30 }, { "outInQuart", 10, 20, 30 },
        { "inQuint", 10, 10.625, 30 }, { "outQuint", 10, 29.375, 30 }, { "inOutQuint", 10, 20, 30 }, { "outInQuint", 10, 20, 30 },
        { "inSine", 10, 30 - 20 * sqrtHalf, 30 }, { "outSine", 10, 10 + 20 * sqrtHalf, 30 },
        { "inOutSine", 10, 20, 30 }, { "outInSine", 10, 20, 30 },
        // inExpo stops short of the end by a thousandth of the change.
        { "inExpo", 10, 10 + 20.0 / 32 - 0.02, 29.98 }, { "outExpo", 10, 10 + 20 * (1 - 1.0 / 32), 30 },
        { "inOutExpo", 10, 10 + 10 * 1.0005, 30 }, { "outInExpo", 10, 20, 29.99 },
        { "inCirc", 10, 10 + 20 * (1 - sqrtThreeQuarters), 30 }, { "outCirc", 10, 10 + 20 * sqrtThreeQuarters, 30 },
        { "inOutCirc", 10, 20, 30 }, { "outInCirc", 10, 20, 30 },
        // Period 0.3 and amplitude 20: the sine is at +-1/2 in the middle.
        { "inElastic", 10, 9.6875, 30 }, { "outElastic", 10, 30.3125, 30 },
        { "inOutElastic", 10, 20, 30 }, { "outInElastic", 10, 20, 30 },
        { "inBack", 10, 10 + 5 * (2.70158 * 0.5 - 1.70158), 30 }, { "outBack", 10, 10 + 20 * (0.25 * (1.70158 - 2.70158 * 0.5) + 1), 30 },
        { "inOutBack", 10, 20, 30 }, { "outInBack", 10, 20, 30 },
        { "inBounce", 10, 14.6875, 30 }, { "outBounce", 10, 25.3125, 30 }, { "inOutBounce", 10, 20, 30 }, { "outInBounce", 10, 20, 30 },
        // There and back: the full change in the middle, the start at the end.
        { "continuousLoop", 10, 30, 10 },
    };
    EXPECT_EQ("42", Run("local n = 0 for _, f in pairs(easing) do if type(f) == 'function' then n = n + 1 end end return n"));
    for (const Case& c : cases)
    {
        EXPECT_NEAR(c.start, Ease(c.name, 0), 1e-9) << c.name;
        EXPECT_NEAR(c.middle, Ease(c.name, 0.5), 1e-9) << c.name;
        EXPECT_NEAR(c.end, Ease(c.name, 1), 1e-9) << c.name;
    }
    // Exact where the functions special-case the ends.
    EXPECT_EQ(30, Ease("outExpo", 1));
    EXPECT_EQ(30, Ease("inOutExpo", 1));
    EXPECT_EQ(10, Ease("inExpo", 0));
}

TEST_F(EasingLibrary, OutInFormsRunTheOutHalfFirstAndPassExtraArguments)
{
    // A quarter in: the out function halfway over half the change.
    EXPECT_NEAR(17.5, Ease("outInQuad", 0.25), 1e-9);
    EXPECT_NEAR(18.75, Ease("outInCubic", 0.25), 1e-9);
    EXPECT_NEAR(Ease("outBack", 0.5, 1, 10, 10, ", 3"), Ease("outInBack", 0.25, 1, 10, 20, ", 3"), 1e-9);
    EXPECT_GT(std::fabs(Ease("outInBack", 0.25, 1, 10, 20, ", 3") - Ease("outInBack", 0.25)), 0.1);
    EXPECT_NEAR(Ease("inElastic", 0.5, 1, 20, 10, ", 15, 0.5"), Ease("outInElastic", 0.75, 1, 10, 20, ", 15, 0.5"), 1e-9);
}

TEST_F(EasingLibrary, ElasticWithoutChangeStaysFinite)
{
    // No change and no (or zero) amplitude: the value stays at the start
    // instead of turning into NaN for the whole ease.
    for (const char* name : { "inElastic", "outElastic", "inOutElastic", "outInElastic" })
    {
        for (double t : { 0.25, 0.5, 0.75 })
        {
            EXPECT_EQ(10, Ease(name, t, 1, 10, 0)) << name << " at " << t;
            EXPECT_EQ(10, Ease(name, t, 1, 10, 0, ", 0")) << name << " at " << t;
        }
    }
    // An amplitude of its own still swings around the start.
    EXPECT_NE(10, Ease("inOutElastic", 0.25, 1, 10, 0, ", 5"));
}

} // namespace
