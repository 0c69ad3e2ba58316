/*
 * Gives Lua scripts the global table `native`: alerts, popups, fonts, keyboard focus, platform
 * properties and native views placed on the stage. The bound functions read their arguments from
 * the Lua stack, find the platform through the state's LuaContext and pass the work on to it. Open
 * must run first, since it sets up the fonts and registers the metatable that showAlert and
 * cancelAlert share. An alert's result comes back later through OnAlertComplete, which sends the
 * listener a completion event. The text box, text field, map, video and web view makers all go
 * through NewNativeObject, while the web popup is one object fetched from the platform on demand.
 */
#include "Vun_LuaLibNative.h"

#include "KestroLuaLog.h"
#include "Vun_Display.h"
#include "Vun_Lua.h"
#include "Vun_LuaContext.h"
#include "Vun_LuaFont.h"
#include "Vun_LuaLibDisplay.h"
#include "Vun_LuaProxy.h"
#include "Vun_Log.h"
#include "Vun_LuaResource.h"
#include "Vun_MPlatform.h"
#include "Vun_PlatformDisplayObject.h"
#include "Vun_PlatformFont.h"
#include "Vun_PlatformNotifier.h"
#include "Vun_PlatformWebPopup.h"
#include "Vun_Runtime.h"

#include "lua.h"
#include "lauxlib.h"

#include <cstdint>
#include <string>

namespace Vun {

namespace {

// Registry key of the alert userdata's metatable. It also acts as a type check: cancelAlert
// accepts only a userdata that carries this metatable.
const char kAlertMetatable[] = "native.Alert";

// The most buttons an alert shows.
constexpr int kMaxAlertButtons = 5;

// "completion" with the pressed button (from 1) and how the alert ended.
class AlertCompletionEvent : public CompletionEvent {
public:
    AlertCompletionEvent(int index, bool cancelled) : fIndex(index), fCancelled(cancelled) {}

    // The base call leaves the event table on top of the stack. Each value is then pushed above
    // it, which puts the table at -2 for lua_setfield; that call pops the value, so the table is
    // on top again at the return.
    int Push(lua_State* L) const override {
        CompletionEvent::Push(L);
        lua_pushinteger(L, fIndex);
        lua_setfield(L, -2, "index");
        lua_pushstring(L, fCancelled ? "cancelled" : "clicked");
        lua_setfield(L, -2, "action");
        return 1;
    }

private:
    // Already counted from 1, as OnAlertComplete adds the one before it builds the event.
    int fIndex;
    bool fCancelled;
};

// The result may be null, so callers test it before use.
const MPlatform* PlatformOf(lua_State* L) {
    return LuaContext::GetPlatform(L);
}

// native.newFont( name | font | constant [, size] )
int newFont(lua_State* L) {
    Runtime* runtime = LuaContext::GetRuntime(L);
    if (!runtime) {
        return 0;
    }
    // A missing or non-numeric size becomes 0. lua_isnumber also accepts a numeric string, so "24"
    // gives 24.
    const float size = lua_isnumber(L, 2) ? static_cast<float>(lua_tonumber(L, 2)) : 0.0f;
    return LuaLibNative::PushFont(L, LuaLibNative::CreateFont(L, runtime->Platform(), 1, size));
}


// native.showAlert( title, message [, buttonLabels [, listener]] ) -> alert
int showAlert(lua_State* L) {
    const char* title = lua_tostring(L, 1);
    const char* message = lua_tostring(L, 2);
    const MPlatform* platform = PlatformOf(L);
    if (title == nullptr || message == nullptr || platform == nullptr) {
        KestroLuaError(L, "native.showAlert() called with unexpected parameters");
        lua_pushnil(L);
        return 1;
    }
    const char* labels[kMaxAlertButtons] = {};
    uint32_t count = 0;
    LuaResource* listener = nullptr;
    if (lua_istable(L, 3)) {
        // Reading stops at the first entry that is not a string, so the labels have no gaps. For {
        // "OK", "Cancel", 5, "Help" } the number 5 ends the loop with count 2, and "Help" is not
        // shown. Testing lua_type keeps numbers out: lua_tostring would turn one into a new string
        // that the table does not hold, and its pointer could dangle after the pop.
        for (int i = 1; i <= kMaxAlertButtons; ++i) {
            lua_rawgeti(L, 3, i);
            // The labels stay referenced by the table at index 3.
            const char* label = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
            lua_pop(L, 1);
            if (label == nullptr) {
                break;
            }
            labels[count++] = label;
        }
        // Argument 4 is looked at only when argument 3 is a table. A value that is neither a
        // listener nor nil is reported, but the alert is still shown, without a listener.
        if (Lua::IsListener(L, 4, CompletionEvent::kName)) {
            LuaContext* context = LuaContext::GetContext(L);
            if (context != nullptr) {
                listener = new LuaResource(context->GetStateHandle(), 4);
            }
        } else if (!lua_isnoneornil(L, 4)) {
            KestroLuaError(L, "native.showAlert() expects a listener as argument #4 (got %s)", luaL_typename(L, 4));
        }
    }
    // With no labels the platform gets a null array and a count of 0. The listener pointer may be
    // null too; it is handed over here and not released by this function.
    void* alert = platform->ShowNativeAlert(title, message, count > 0 ? labels : nullptr, count, listener);
    // The userdata is a box for one pointer, so cancelAlert can empty it while the script still
    // holds the value.
    void** slot = static_cast<void**>(lua_newuserdata(L, sizeof(void*)));
    *slot = alert;
    luaL_getmetatable(L, kAlertMetatable);
    lua_setmetatable(L, -2);
    return 1;
}

// native.cancelAlert( alert [, buttonIndex] )
int cancelAlert(lua_State* L) {
    // Raises a Lua error when argument 1 is not a userdata made by showAlert.
    void** slot = static_cast<void**>(luaL_checkudata(L, 1, kAlertMetatable));
    const MPlatform* platform = PlatformOf(L);
    if (*slot == nullptr || platform == nullptr) {
        return 0;
    }
    // The box is emptied before the platform is called, so a second cancelAlert on the same value
    // finds null and does nothing.
    void* alert = *slot;
    *slot = nullptr;
    const int32_t index = Lua::ToInt32(L, 2);
    platform->CancelNativeAlert(alert, index);
    return 0;
}

// native.setActivityIndicator( visible )
int setActivityIndicator(lua_State* L) {
    if (const MPlatform* platform = PlatformOf(L)) {
        platform->SetActivityIndicator(lua_toboolean(L, 1) != 0);
    }
    return 0;
}

// native.getFontNames() -> table
int getFontNames(lua_State* L) {
    // The table is pushed before the platform is asked, so its position is the current stack top.
    // The script gets a table even when there is no platform or no font; it is then empty and a
    // warning is logged.
    lua_newtable(L);
    const MPlatform* platform = PlatformOf(L);
    const int count = platform != nullptr ? platform->PushFontNames(L, lua_gettop(L)) : 0;
    if (count <= 0) {
        KestroLuaWarning(L, "No system fonts found");
    }
    return 1;
}

// Logged for the listener passed to the maker of a native object, with the
// maker's own name in place of newTextBox and the event's name for %s.
// clang-format off
const char kListenerArgumentDeprecated[] = "The 'listener' argument to native.newTextBox( left, top, width, height [, listener] ) is deprecated. Call the object method o:addEventListener( '%s', listener ) instead";
// clang-format on

// The platform operation that makes one kind of native display object.
using NativeObjectMaker = PlatformDisplayObject* (MPlatform::*)(const Rect&) const;

// native.newTextBox / newTextField / newMapView / newWebView ( x, y, width, height [, listener] ),
// native.newVideo ( x, y, width, height ): the object over the rectangle,
// inserted on the current stage, with its native view made last. eventName
// names the listener's event (null: the function takes no listener); a text
// box raises an error for a size that is not above zero, the others return
// nothing.
int NewNativeObject(lua_State* L, const char* functionName, NativeObjectMaker make, const char* eventName,
                    bool raisesSizeError) {
    Runtime* runtime = LuaContext::GetRuntime(L);
    LuaContext* context = LuaContext::GetContext(L);
    if (!runtime || !context) {
        return 0;
    }
    // luaL_checknumber raises a Lua error for a missing or non-numeric argument, whatever
    // raisesSizeError says; that flag covers only the size test below.
    const float x = static_cast<float>(luaL_checknumber(L, 1));
    const float y = static_cast<float>(luaL_checknumber(L, 2));
    const float width = static_cast<float>(luaL_checknumber(L, 3));
    const float height = static_cast<float>(luaL_checknumber(L, 4));
    // Written as "greater than zero" so that a NaN size fails as well.
    const bool widthOk = width > 0.0f;
    const bool heightOk = height > 0.0f;
    if (!widthOk || !heightOk) {
        if (raisesSizeError) {
            const char* what = !widthOk && !heightOk ? "width and height" : (!widthOk ? "width" : "height");
            return luaL_error(L, "native.newTextBox() requires %s greater than zero", what);
        }
        return 0;
    }
    Display& display = runtime->GetDisplay();
    Rect bounds;
    // In V1 compatibility x and y are the top left corner, otherwise the centre. For x 100, y 50,
    // width 40, height 20 the first gives 100 to 140 by 50 to 70, the second 80 to 120 by 40 to
    // 60.
    if (display.GetDefaults().IsV1Compatibility()) {
        bounds.xMin = x;
        bounds.yMin = y;
        bounds.xMax = x + width;
        bounds.yMax = y + height;
    } else {
        bounds.xMin = x - width * 0.5f;
        bounds.yMin = y - height * 0.5f;
        bounds.xMax = x + width * 0.5f;
        bounds.yMax = y + height * 0.5f;
    }
    const MPlatform& platform = runtime->Platform();
    PlatformDisplayObject* object = (platform.*make)(bounds);
    if (!object) {
        return 0;
    }
    // Must be worked out before AssignParentAndPushResult pushes its result. With only four
    // arguments that result would land at index 5 and be taken for the listener argument.
    const bool hasListener = eventName && lua_gettop(L) > 4 && Lua::IsListener(L, 5, eventName);
    object->UpdateContentScale(display);
    object->SetHandle(platform.GetAllocator(), context->GetStateHandle());
    const int result = LuaLibDisplay::AssignParentAndPushResult(L, display, object, nullptr);
    if (result > 0 && hasListener) {
        // The warning names the function called in place of newTextBox.
        std::string warning = kListenerArgumentDeprecated;
        static const char kTextBoxName[] = "newTextBox";
        // Only the name is replaced; the %s stays in the text and is filled with eventName by the
        // warning call. For newMapView the message starts "The 'listener' argument to
        // native.newMapView(".
        warning.replace(warning.find(kTextBoxName), sizeof(kTextBoxName) - 1, functionName);
        KestroLuaWarning(L, warning.c_str(), eventName);
        const int proxy = lua_gettop(L);
        // Does what the warning advises, calling proxy:addEventListener( eventName, listener ).
        // The proxy is pushed again as the first argument because a method called from C gets no
        // implicit self.
        lua_getfield(L, proxy, "addEventListener");
        if (lua_isfunction(L, -1)) {
            lua_pushvalue(L, proxy);
            lua_pushstring(L, eventName);
            lua_pushvalue(L, 5);
            // Pops the function and its three arguments and keeps no results. The other branch
            // pops the non-function value, so both leave the proxy on top for the return.
            lua_call(L, 3, 0);
        } else {
            lua_pop(L, 1);
        }
    }
    if (result > 0) {
        // Runs last, when the object already has its content scale, its state handle, its parent
        // and any listener. It is skipped when nothing was pushed for the script.
        object->Initialize();
    }
    return result;
}

// The one maker that raises for a bad size, which is why the error text in NewNativeObject can
// name newTextBox outright.
int newTextBox(lua_State* L) {
    return NewNativeObject(L, "newTextBox", &MPlatform::CreateNativeTextBox, "userInput", true);
}

int newTextField(lua_State* L) {
    return NewNativeObject(L, "newTextField", &MPlatform::CreateNativeTextField, "userInput", false);
}

int newMapView(lua_State* L) {
    return NewNativeObject(L, "newMapView", &MPlatform::CreateNativeMapView, "userInput", false);
}

int newVideo(lua_State* L) {
    // A video takes no listener argument.
    return NewNativeObject(L, "newVideo", &MPlatform::CreateNativeVideo, nullptr, false);
}

// The listener here gets URL request events, where the text and map makers use "userInput".
int newWebView(lua_State* L) {
    return NewNativeObject(L, "newWebView", &MPlatform::CreateNativeWebView, UrlRequestEvent::kName, false);
}

// native.showWebPopup( [x, y, width, height,] url [, options] )
int showWebPopup(lua_State* L) {
    Runtime* runtime = LuaContext::GetRuntime(L);
    if (!runtime) {
        return 0;
    }
    Display& display = runtime->GetDisplay();
    Rect bounds;
    // The rectangle is optional and counts only if all four leading values are numbers. The url is
    // then argument 5 and the options argument 6; otherwise they are 1 and 2 and the popup covers
    // the whole content area.
    int urlIndex = 1;
    if (lua_isnumber(L, 1) && lua_isnumber(L, 2) && lua_isnumber(L, 3) && lua_isnumber(L, 4)) {
        const float x = static_cast<float>(lua_tonumber(L, 1));
        const float y = static_cast<float>(lua_tonumber(L, 2));
        const float width = static_cast<float>(lua_tonumber(L, 3));
        const float height = static_cast<float>(lua_tonumber(L, 4));
        bounds.xMin = x;
        bounds.yMin = y;
        if (width > 0.0f && height > 0.0f) {
            bounds.xMax = x + width;
            bounds.yMax = y + height;
        } else {
            KestroLuaError(L, "Bad parameters to native.showWebPopup() width (%g) and height (%g) must be positive",
                           static_cast<double>(width), static_cast<double>(height));
            bounds.xMax = 0.0f;
            bounds.yMax = 0.0f;
        }
        urlIndex = 5;
    } else {
        bounds.xMin = 0.0f;
        bounds.yMin = 0.0f;
        bounds.xMax = static_cast<float>(display.ContentWidth());
        bounds.yMax = static_cast<float>(display.ContentHeight());
    }
    // lua_type is used so that a number is refused, where lua_isstring would let it through.
    if (lua_type(L, urlIndex) != LUA_TSTRING) {
        KestroLuaError(L, "Bad parameter to native.showWebPopup() string expected for url parameter");
        return 0;
    }
    const char* url = lua_tostring(L, urlIndex);
    const MPlatform& platform = runtime->Platform();
    PlatformWebPopup* popup = platform.GetWebPopup();
    if (!popup) {
        return 0;
    }
    // Tested before anything on the popup is changed, so a refused nested call leaves the running
    // popup's listener, options and bounds as they were.
    if (popup->IsInCallback()) {
        Vun_LogPrintf("ERROR: Cannot call native.showWebPopup() from another native.showWebPopup()\n");
        return 0;
    }
    const int options = urlIndex + 1;
    if (lua_istable(L, options)) {
        lua_getfield(L, options, "urlRequest");
        if (Lua::IsListener(L, -1, UrlRequestEvent::kName)) {
            LuaContext* context = LuaContext::GetContext(L);
            popup->SetListener(context ? new LuaResource(context->GetStateHandle(), lua_gettop(L)) : nullptr);
        } else {
            // An options table without a usable urlRequest listener clears the one set by an
            // earlier call.
            popup->SetListener(nullptr);
        }
        lua_pop(L, 1);
        lua_getfield(L, options, "hasBackground");
        // hasBackground and autoCancel are passed on only as real booleans, so an absent field
        // leaves the popup's own value alone. An explicit false still counts and is passed on.
        if (lua_type(L, -1) == LUA_TBOOLEAN) {
            popup->SetValueForKey(L, "hasBackground", lua_gettop(L));
        }
        lua_pop(L, 1);
        lua_getfield(L, options, "baseUrl");
        if (!lua_isnil(L, -1)) {
            popup->SetValueForKey(L, "baseUrl", lua_gettop(L));
        }
        lua_pop(L, 1);
        lua_getfield(L, options, "autoCancel");
        if (lua_type(L, -1) == LUA_TBOOLEAN) {
            popup->SetValueForKey(L, "autoCancel", lua_gettop(L));
        }
        lua_pop(L, 1);
    }
    // Scale and bounds are set before Show, so the popup has its geometry when it appears.
    popup->UpdateContentScale(display);
    popup->SetStageBounds(bounds);
    popup->Show(platform, url);
    return 0;
}

// native.cancelWebPopup() -> boolean
int cancelWebPopup(lua_State* L) {
    const MPlatform* platform = PlatformOf(L);
    PlatformWebPopup* popup = platform ? platform->GetWebPopup() : nullptr;
    // Inside the popup's own listener the call is refused and returns no value at all, unlike the
    // false below.
    if (popup && popup->IsInCallback()) {
        Vun_LogPrintf("ERROR: Cannot call native.cancelWebPopup() from native.showWebPopup() listener\n");
        return 0;
    }
    // False means either that there is no popup or that Close reported false.
    lua_pushboolean(L, popup != nullptr && popup->Close());
    return 1;
}

// native.setKeyboardFocus( object | nil )
int setKeyboardFocus(lua_State* L) {
    const MPlatform* platform = PlatformOf(L);
    PlatformDisplayObject* object = nullptr;
    if (lua_istable(L, 1)) {
        // The cast gives null for a display object that is not a native one, so passing such an
        // object has the same effect as passing nil: the platform is called with no object.
        object = dynamic_cast<PlatformDisplayObject*>(LuaProxy::GetProxyableObject(L, 1));
    } else if (!lua_isnoneornil(L, 1)) {
        return luaL_error(L, "ERROR: table expected. If this is a function call, you might have used '.' instead of ':'");
    }
    if (platform != nullptr) {
        platform->SetKeyboardFocus(object);
    }
    return 0;
}

// native.setProperty( key, value )
int setProperty(lua_State* L) {
    luaL_argcheck(L, lua_type(L, 1) == LUA_TSTRING, 1, "no string key provided");
    // lua_isnone is true only for an absent argument, so setProperty( key, nil ) is accepted and
    // setProperty( key ) raises an error.
    luaL_argcheck(L, !lua_isnone(L, 2), 2, "no value provided");
    if (const MPlatform* platform = PlatformOf(L)) {
        platform->SetNativeProperty(L, lua_tostring(L, 1), 2);
    }
    return 0;
}

// native.getProperty( key ) -> value
int getProperty(lua_State* L) {
    luaL_argcheck(L, lua_type(L, 1) == LUA_TSTRING, 1, "no string key provided");
    const MPlatform* platform = PlatformOf(L);
    // The platform pushes the value itself and returns how many it pushed. Without a platform
    // nothing is returned, which a script reads as nil.
    return platform != nullptr ? platform->PushNativeProperty(L, lua_tostring(L, 1)) : 0;
}

// native.canShowPopup( name ) -> boolean
int canShowPopup(lua_State* L) {
    const MPlatform* platform = PlatformOf(L);
    // A name that is not a string gives false, not an error; the order of the tests keeps
    // lua_tostring and the platform call from running in that case.
    const bool can = lua_type(L, 1) == LUA_TSTRING && platform != nullptr && platform->CanShowPopup(lua_tostring(L, 1));
    lua_pushboolean(L, can);
    return 1;
}

// native.showPopup( name [, options] ) -> boolean
int showPopup(lua_State* L) {
    if (lua_type(L, 1) != LUA_TSTRING) {
        KestroLuaError(L, "native.showPopup() bad argument #1 (expected string name of the popup but got %s)",
                       luaL_typename(L, 1));
        lua_pushboolean(L, 0);
        return 1;
    }
    const bool hasOptions = !lua_isnone(L, 2);
    if (hasOptions && !lua_istable(L, 2)) {
        KestroLuaError(L, "native.showPopup() bad argument #2 (expected table but got %s)", luaL_typename(L, 2));
        lua_pushboolean(L, 0);
        return 1;
    }
    const char* name = lua_tostring(L, 1);
    const MPlatform* platform = PlatformOf(L);
    // Passes the stack index of the options table. 0 is never a valid Lua stack index, so it
    // stands for "no options".
    const bool shown = platform != nullptr && platform->ShowPopup(L, name, hasOptions ? 2 : 0);
    if (!shown) {
        KestroLuaError(L, "native.showPopup() does not support %s popups on this device", name);
    }
    lua_pushboolean(L, shown);
    return 1;
}

// native.hidePopup( name )
int hidePopup(lua_State* L) {
    if (lua_type(L, 1) != LUA_TSTRING) {
        KestroLuaError(L, "native.hidePopup() bad argument #1 (expected string name of the popup but got %s)",
                       luaL_typename(L, 1));
        return 0;
    }
    const char* name = lua_tostring(L, 1);
    const MPlatform* platform = PlatformOf(L);
    // A missing platform is reported the same way as a popup the platform cannot hide. The script
    // gets no return value in either case.
    if (platform == nullptr || !platform->HidePopup(name)) {
        KestroLuaError(L, "native.hidePopup() does not support %s popups on this device", name);
    }
    return 0;
}

int setSync(lua_State* L) {
    const MPlatform* platform = PlatformOf(L);
    // The platform reads the arguments straight from the Lua stack, and its return value is passed
    // on as the number of results.
    return platform != nullptr ? platform->SetSync(L) : 0;
}

int getSync(lua_State* L) {
    const MPlatform* platform = PlatformOf(L);
    return platform != nullptr ? platform->GetSync(L) : 0;
}

// native.requestExit()
int requestExit(lua_State* L) {
    if (const MPlatform* platform = PlatformOf(L)) {
        platform->RequestSystem(L, "exitApplication", 0);
    }
    return 0;
}

} // namespace

void LuaLibNative::OnAlertComplete(LuaResource& listener, int buttonIndex, bool cancelled) {
    // Without a Lua state there is nothing to deliver the event to, so the result is dropped.
    if (listener.L() == nullptr) {
        return;
    }
    // Platform buttons count from 0 and Lua's from 1, so the first button, 0, arrives as index 1.
    // A buttonIndex of -1 would arrive as 0, which matches no label.
    listener.DispatchEvent(AlertCompletionEvent(buttonIndex + 1, cancelled));
}

int LuaLibNative::Open(lua_State* L)
{
    // The closing null pair is required: luaL_register walks the array until it meets a null name.
    static const luaL_Reg kFunctions[] = {
        {"newFont", newFont},
        {"showAlert", showAlert},
        {"cancelAlert", cancelAlert},
        {"setActivityIndicator", setActivityIndicator},
        {"getFontNames", getFontNames},
        {"setKeyboardFocus", setKeyboardFocus},
        {"newTextBox", newTextBox},
        {"newTextField", newTextField},
        {"newWebView", newWebView},
        {"newMapView", newMapView},
        {"newVideo", newVideo},
        {"showWebPopup", showWebPopup},
        {"cancelWebPopup", cancelWebPopup},
        {"setProperty", setProperty},
        {"getProperty", getProperty},
        {"canShowPopup", canShowPopup},
        {"showPopup", showPopup},
        {"hidePopup", hidePopup},
        {"setSync", setSync},
        {"getSync", getSync},
        {"requestExit", requestExit},
        {nullptr, nullptr},
    };
    // Comes before the PushSystemFont calls below, which rely on the font support being set up.
    LuaFont::Initialize(L);
    // Creates the metatable in the registry, where showAlert and cancelAlert look it up by name.
    // The copy on the stack is not needed and is popped.
    luaL_newmetatable(L, kAlertMetatable);
    lua_pop(L, 1);

    // Sets the global `native` and leaves its table on the stack. The two fonts are stored in it
    // as fields, and the same table is the single result.
    luaL_register(L, "native", kFunctions);
    LuaFont::PushSystemFont(L, false);
    lua_setfield(L, -2, "systemFont");
    LuaFont::PushSystemFont(L, true);
    lua_setfield(L, -2, "systemFontBold");
    return 1;
}


// The fonts are the kernel's; the library answers them too.
PlatformFont* LuaLibNative::CreateFont(lua_State* L, const MPlatform& platform, int index, float size)
{
    // The index is the stack position of the font argument; newFont passes 1, and a size of 0 when
    // the script gave none.
    return LuaFont::CreateFont(L, platform, index, size);
}

PlatformFont* LuaLibNative::ToFont(lua_State* L, int index)
{
    return LuaFont::ToFont(L, index);
}

int LuaLibNative::PushFont(lua_State* L, PlatformFont* font)
{
    return LuaFont::PushFont(L, font);
}

} // namespace Vun
