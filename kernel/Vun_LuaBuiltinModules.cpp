/*
 * Makes the Lua libraries compiled into the executable reachable through require. One table pairs
 * module names with chunk openers; registration copies the pairs into package.preload, and an
 * opener runs only when a script first requires its module. A small native module for reading data
 * files is registered beside the rows, since it is made of C functions and not of a chunk. The
 * package library has to be open in the state before registration.
 */
#include "Vun_LuaBuiltinModules.h"

#include "Vun_LuaChunk.h"
#include "Vun_File.h"

extern "C" {
#include "lauxlib.h"
}

#include <cstdint>
#include <string>

// The chunk name given here returns as the suffix of Vun_LuaOpenChunk_ in the table below, so a
// new library needs both a declaration and a row. Only the order of the rows matters, not that of
// these lines.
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
// A C identifier cannot hold a hyphen, so this chunk is transition_v1 here while its row offers it
// to require as "transition-v1".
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

// The table is static, so the pointer stays valid for the whole run. Callers walk it until fName
// is null; there is no separate count.
const Vun::LuaModuleRow *Vun_LuaBuiltinModuleRows()
{
	return kBuiltinModules;
}

namespace
{

// The reader of the built-in libraries' data files (JSON and scene files),
// module "kestro_datafile": read(path) gives the text of a regular file of
// limited size, else nil and the reason.
int ReadDataFile(lua_State* L)
{
	const char* path = luaL_checkstring(L, 1);
	std::string text;
	std::string why;
	// A file that cannot be read is an ordinary result, nil plus the reason, which a script can
	// test or pass to assert. Only a path argument that is not a string raises a Lua error.
	if (!Vun_ReadRegularFile(path, kVunDataFileLimit, text, &why))
	{
		lua_pushnil(L);
		lua_pushstring(L, why.c_str());
		return 2;
	}
	// The length is passed explicitly, so text with zero bytes in it reaches Lua whole.
	lua_pushlstring(L, text.data(), text.size());
	return 1;
}

// isFile(path): whether path is a regular file (of any size).
int IsDataFile(lua_State* L)
{
	// With no size limit here, a file larger than kVunDataFileLimit can pass isFile and still be
	// refused by read.
	lua_pushboolean(L, Vun_IsRegularFile(luaL_checkstring(L, 1), SIZE_MAX, nullptr));
	return 1;
}

// Runs as a package.preload opener: the table it returns becomes the result of require, which
// keeps it in package.loaded for later calls.
int OpenDataFile(lua_State* L)
{
	lua_createtable(L, 0, 2);
	lua_pushcfunction(L, &ReadDataFile);
	lua_setfield(L, -2, "read");
	lua_pushcfunction(L, &IsDataFile);
	lua_setfield(L, -2, "isFile");
	return 1;
}

} // namespace

void Vun_LuaRegisterBuiltinModules(lua_State *L)
{
	lua_getglobal(L, "package");
	lua_getfield(L, -1, "preload");
	// The opener is pushed above preload, so preload is at -2 when the field is set. A name
	// already present in preload is overwritten, which makes the order of registration matter for
	// equal names.
	for (const Vun::LuaModuleRow *row = kBuiltinModules; row->fName; ++row)
	{
		lua_pushcfunction(L, row->fOpener);
		lua_setfield(L, -2, row->fName);
	}
	// The native helper of the json and composer libraries.
	lua_pushcfunction(L, &OpenDataFile);
	lua_setfield(L, -2, "kestro_datafile");
	lua_pop(L, 2);
}
