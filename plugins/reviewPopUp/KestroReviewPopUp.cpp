// plugin.reviewPopUp: asks for the store's rating prompt. No store runs on
// this platform, so the request is answered as the system may always answer
// it: nothing is shown (the log says so once).

#include "KestroPluginLibrary.h"

namespace Kestro {

struct ReviewPopUpHolder {
    ListenerRef fListener;
    void Release(lua_State* L) { fListener.Release(L); }
};

class reviewPopUp : public PluginLibrary<reviewPopUp, ReviewPopUpHolder> {
public:
    static constexpr const char* kName = "plugin.reviewPopUp";
    static constexpr const char* kEvent = "reviewPopUp";
    static constexpr const char* kMetatableName = "Kestro.reviewPopUp.holder";
    static const luaL_Reg kFunctions[];

    // Keeps the first listener given; later ones are ignored.
    static int init(lua_State* L) {
        ReviewPopUpHolder* holder = ToLibrary(L);
        if (holder && KestroLuaIsListener(L, 1, kEvent) && !holder->fListener.IsSet()) {
            holder->fListener.Set(L, 1);
        }
        return 0;
    }

    static int show(lua_State*) {
        static bool told = false;
        if (!told) {
            told = true;
            KestroLog("reviewPopUp: the review prompt is not available on this platform\n");
        }
        return 0;
    }
};

const luaL_Reg reviewPopUp::kFunctions[] = {{"init", &init}, {"show", &show}, {nullptr, nullptr}};

} // namespace Kestro

extern "C" KESTRO_LUA_EXPORT int luaopen_plugin_reviewPopUp(lua_State* L) {
    return Kestro::reviewPopUp::Open(L);
}
