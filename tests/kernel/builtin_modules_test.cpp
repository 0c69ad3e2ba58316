// The preload rows of the built-in Lua libraries and what require gives.

#include "lua_libraries_fixture.h"

#include <vector>

namespace {

using KestroTest::LuaLibraries;
using BuiltinModules = LuaLibraries;

// Needs no Lua state, so it is a plain TEST without the fixture. The whole list is compared, so
// adding, dropping or moving a row means changing expected as well.
TEST(BuiltinModuleRows, FixedOrderEndedByANullRow)
{
    const std::vector<std::string> expected = {
        "easing", "tevaline", "dkjson", "json", "widget", "widget_button", "widget_momentumScrolling",
        "widget_pickerWheel", "widget_progressView", "widget_scrollview", "widget_searchField", "widget_segmentedControl", "widget_slider",
        "widget_spinner", "widget_stepper", "widget_switch", "widget_tabbar", "widget_tableview",
        "widget_theme_android", "widget_theme_android_sheet", "widget_theme_ios", "widget_theme_ios_sheet",
        "widget_theme_ios7", "widget_theme_ios7_sheet", "widget_theme_android_holo_light",
        "widget_theme_android_holo_light_sheet", "widget_theme_android_holo_dark", "widget_theme_android_holo_dark_sheet",
        "composer", "composer_scene", "timer", "transition", "transition-v1",
    };
    std::vector<std::string> names;
    // Declared outside the loop so that the closing row, which has a null name, can still be
    // checked for a null opener afterwards.
    const Vun::LuaModuleRow* row = Vun_LuaBuiltinModuleRows();
    for (; row->fName; ++row)
    {
        EXPECT_NE(nullptr, row->fOpener) << row->fName;
        names.push_back(row->fName);
    }
    EXPECT_EQ(nullptr, row->fOpener);
    EXPECT_EQ(expected, names);
}

TEST_F(BuiltinModules, EveryRowLoadsOnceAndIsCached)
{
    for (const Vun::LuaModuleRow* row = Vun_LuaBuiltinModuleRows(); row->fName; ++row)
    {
        // rfind with position 0 tests for a prefix. So composer_scene, widget_button and
        // widget_theme_ios are passed over, while widget_theme_ios_sheet is loaded.
        std::string name = row->fName;
        // The composer and widget modules build on the display and the
        // event model, which this bare state lacks; their games load them.
        if (name.rfind("composer", 0) == 0 || (name.rfind("widget", 0) == 0 && name.find("_sheet") == std::string::npos))
            continue;
        // rawequal compares identity without any __eq metamethod, so a module that was built a
        // second time would not pass as the cached one.
        EXPECT_EQ("table true true", Run("local m = require('" + name + "') return type(m), rawequal(m, require('"
            + name + "')), rawequal(m, package.loaded['" + name + "'])")) << name;
    }
}

TEST_F(BuiltinModules, LegacyTransitionOnlyUnderItsPreloadKey)
{
    // The module returned is a different object from the global transition, so loading the old one
    // does not replace it.
    EXPECT_EQ("false true", Run(
        "local legacy = require('transition-v1') return rawequal(legacy, transition), type(legacy.slide) == 'function'"));
    // The key is spelled with a hyphen, and the form with an underscore is not found.
    std::string result = Run("require('transition_v1')");
    EXPECT_NE(std::string::npos, result.find("module 'transition_v1' not found")) << result;
}

TEST_F(BuiltinModules, TransitionIsALibraryObject)
{
    // Reads the global transition without a require, and checks the name, version and publisherId
    // fields that library objects carry.
    EXPECT_EQ("transition 2 string", Run("return transition.name, transition.version, type(transition.publisherId)"));
}

} // namespace
