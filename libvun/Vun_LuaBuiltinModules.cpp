/*
 * Makes the Lua chunks built into the program available to require. The macro lines declare an
 * opener for each chunk, the table pairs the openers with module names, and registration copies
 * the pairs into package.preload. No opener runs at registration: require calls it when a script
 * first asks for the module. The package library must therefore be open in the state beforehand.
 */
#include "Vun_LuaBuiltinModules.h"

#include "Vun_LuaChunk.h"

// The macro argument is the suffix of the opener named in the table: easing belongs to
// Vun_LuaOpenChunk_easing. It has to be a valid C identifier, which is why the module
// "transition-v1" is declared as transition_v1. A new library needs both a declaration here and a
// row in the table.
VUN_LUA_DECLARE_CHUNK(easing);
VUN_LUA_DECLARE_CHUNK(tevaline);
VUN_LUA_DECLARE_CHUNK(dkjson);
VUN_LUA_DECLARE_CHUNK(json);
VUN_LUA_DECLARE_CHUNK(widget);
VUN_LUA_DECLARE_CHUNK(widget_button);
VUN_LUA_DECLARE_CHUNK(widget_momentumScrolling);
VUN_LUA_DECLARE_CHUNK(widget_scrollview);
VUN_LUA_DECLARE_CHUNK(widget_searchField);
VUN_LUA_DECLARE_CHUNK(widget_tableview);
VUN_LUA_DECLARE_CHUNK(widget_pickerWheel);
VUN_LUA_DECLARE_CHUNK(widget_progressView);
VUN_LUA_DECLARE_CHUNK(widget_segmentedControl);
VUN_LUA_DECLARE_CHUNK(widget_slider);
VUN_LUA_DECLARE_CHUNK(widget_spinner);
VUN_LUA_DECLARE_CHUNK(widget_stepper);
VUN_LUA_DECLARE_CHUNK(widget_switch);
VUN_LUA_DECLARE_CHUNK(widget_tabbar);
VUN_LUA_DECLARE_CHUNK(widget_theme_android);
VUN_LUA_DECLARE_CHUNK(widget_theme_android_sheet);
VUN_LUA_DECLARE_CHUNK(widget_theme_ios);
VUN_LUA_DECLARE_CHUNK(widget_theme_ios_sheet);
VUN_LUA_DECLARE_CHUNK(widget_theme_ios7);
VUN_LUA_DECLARE_CHUNK(widget_theme_ios7_sheet);
VUN_LUA_DECLARE_CHUNK(widget_theme_android_holo_light);
VUN_LUA_DECLARE_CHUNK(widget_theme_android_holo_light_sheet);
VUN_LUA_DECLARE_CHUNK(widget_theme_android_holo_dark);
VUN_LUA_DECLARE_CHUNK(widget_theme_android_holo_dark_sheet);
VUN_LUA_DECLARE_CHUNK(composer);
VUN_LUA_DECLARE_CHUNK(composer_scene);
VUN_LUA_DECLARE_CHUNK(timer);
VUN_LUA_DECLARE_CHUNK(transition);
VUN_LUA_DECLARE_CHUNK(transition_v1);

namespace
{

// The order is fixed: rows of libraries still to come take their places
// between these (the widget modules after "json", before the themes).
const Vun::LuaModuleRow kBuiltinModules[] =
{
	{ "easing", Vun_LuaOpenChunk_easing },
	{ "tevaline", Vun_LuaOpenChunk_tevaline },
	{ "dkjson", Vun_LuaOpenChunk_dkjson },
	{ "json", Vun_LuaOpenChunk_json },
	{ "widget", Vun_LuaOpenChunk_widget },
	{ "widget_button", Vun_LuaOpenChunk_widget_button },
	{ "widget_momentumScrolling", Vun_LuaOpenChunk_widget_momentumScrolling },
	{ "widget_pickerWheel", Vun_LuaOpenChunk_widget_pickerWheel },
	{ "widget_progressView", Vun_LuaOpenChunk_widget_progressView },
	{ "widget_scrollview", Vun_LuaOpenChunk_widget_scrollview },
	{ "widget_searchField", Vun_LuaOpenChunk_widget_searchField },
	{ "widget_segmentedControl", Vun_LuaOpenChunk_widget_segmentedControl },
	{ "widget_slider", Vun_LuaOpenChunk_widget_slider },
	{ "widget_spinner", Vun_LuaOpenChunk_widget_spinner },
	{ "widget_stepper", Vun_LuaOpenChunk_widget_stepper },
	{ "widget_switch", Vun_LuaOpenChunk_widget_switch },
	{ "widget_tabbar", Vun_LuaOpenChunk_widget_tabbar },
	{ "widget_tableview", Vun_LuaOpenChunk_widget_tableview },
	{ "widget_theme_android", Vun_LuaOpenChunk_widget_theme_android },
	{ "widget_theme_android_sheet", Vun_LuaOpenChunk_widget_theme_android_sheet },
	{ "widget_theme_ios", Vun_LuaOpenChunk_widget_theme_ios },
	{ "widget_theme_ios_sheet", Vun_LuaOpenChunk_widget_theme_ios_sheet },
	{ "widget_theme_ios7", Vun_LuaOpenChunk_widget_theme_ios7 },
	{ "widget_theme_ios7_sheet", Vun_LuaOpenChunk_widget_theme_ios7_sheet },
	{ "widget_theme_android_holo_light", Vun_LuaOpenChunk_widget_theme_android_holo_light },
	{ "widget_theme_android_holo_light_sheet", Vun_LuaOpenChunk_widget_theme_android_holo_light_sheet },
	{ "widget_theme_android_holo_dark", Vun_LuaOpenChunk_widget_theme_android_holo_dark },
	{ "widget_theme_android_holo_dark_sheet", Vun_LuaOpenChunk_widget_theme_android_holo_dark_sheet },
	{ "composer", Vun_LuaOpenChunk_composer },
	{ "composer_scene", Vun_LuaOpenChunk_composer_scene },
	{ "timer", Vun_LuaOpenChunk_timer },
	{ "transition", Vun_LuaOpenChunk_transition },
	{ "transition-v1", Vun_LuaOpenChunk_transition_v1 },
	{ nullptr, nullptr },
};

} // namespace

// Gives the static table itself, which the caller must not free. It carries no count: walk it
// until a row whose fName is null.
const Vun::LuaModuleRow *Vun_LuaBuiltinModuleRows()
{
	return kBuiltinModules;
}

void Vun_LuaRegisterBuiltinModules(lua_State *L)
{
	// If the global package were missing, the lua_getfield below would index nil and raise an
	// error.
	lua_getglobal(L, "package");
	lua_getfield(L, -1, "preload");
	// The row of nulls ends the loop, so it must stay last. A preload entry that already has the
	// same name is replaced.
	for (const Vun::LuaModuleRow *row = kBuiltinModules; row->fName; ++row)
	{
		// The function lies above preload, which is therefore at -2. lua_setfield pops the
		// function, so the stack has the same height for the next row.
		lua_pushcfunction(L, row->fOpener);
		lua_setfield(L, -2, row->fName);
	}
	// Removes preload and package, leaving the stack as it was on entry.
	lua_pop(L, 2);
}
