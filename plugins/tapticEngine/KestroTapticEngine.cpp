/*
 * Turns a style name from Lua into an impact on the host's haptics. vibrate builds a generator for
 * a single call, while set, activate and destroy work on the one in myGenStore. After destroy,
 * activate does nothing until set stores another. Both ways end in ImpactOccurred.
 */
#include "KestroTapticEngine.h"

#include "Vun_HostHaptics.h"

#include <cstring>
#include <memory>

extern "C" KESTRO_LUA_EXPORT int luaopen_plugin_tapticEngine(lua_State* L) {
    return Kestro::vibLibrary::Open(L);
}

namespace Kestro {

namespace {

// The stored generator, shared by every Lua state: medium from the start,
// changed only by set and destroy.
std::unique_ptr<ImpactGenerator>& myGenStore() {
    // Made on first use, so activate() without set() gives a medium impact. The initializer runs
    // once, so destroy() leaves the store empty.
    static std::unique_ptr<ImpactGenerator> store = std::make_unique<ImpactGenerator>(ImpactStyle::kMedium);
    return store;
}

} // namespace

ImpactStyle ImpactStyleFromName(const char* name) {
    if (name && 0 == std::strcmp(name, "heavy")) {
        return ImpactStyle::kHeavy;
    }
    if (name && 0 == std::strcmp(name, "light")) {
        return ImpactStyle::kLight;
    }
    return ImpactStyle::kMedium;
}

const char* ImpactStyleName(ImpactStyle style) {
    switch (style) {
    case ImpactStyle::kLight:
        return "light";
    case ImpactStyle::kHeavy:
        return "heavy";
    default:
        return "medium";
    }
}

// Maps the styles by name instead of casting, so the two enums need not share their numbers.
void ImpactGenerator::ImpactOccurred() const {
    Vun::HostImpactStyle style = Vun::HostImpactStyle::kMedium;
    if (fStyle == ImpactStyle::kLight) {
        style = Vun::HostImpactStyle::kLight;
    } else if (fStyle == ImpactStyle::kHeavy) {
        style = Vun::HostImpactStyle::kHeavy;
    }
    Vun::HostHaptics::Shared().Impact(style);
    KestroLog("tapticEngine: impact %s\n", ImpactStyleName(fStyle));
}

const luaL_Reg vibLibrary::kFunctions[] = {{"init", &init},         {"vibrate", &vibrate}, {"set", &set},
                                           {"activate", &activate}, {"destroy", &destroy}, {nullptr, nullptr}};

// Keeps the first listener given; later ones are ignored.
int vibLibrary::init(lua_State* L) {
    TapticHolder* holder = ToLibrary(L);
    if (holder && KestroLuaIsListener(L, 1, kEvent) && !holder->fListener.IsSet()) {
        holder->fListener.Set(L, 1);
    }
    return 0;
}

int vibLibrary::vibrate(lua_State* L) {
    // A missing argument gives null, which counts as medium.
    ImpactGenerator(ImpactStyleFromName(lua_tostring(L, 1))).ImpactOccurred();
    return 0;
}

int vibLibrary::set(lua_State* L) {
    // The comparison is case-sensitive, so set("Heavy") stores medium.
    myGenStore() = std::make_unique<ImpactGenerator>(ImpactStyleFromName(lua_tostring(L, 1)));
    return 0;
}

int vibLibrary::activate(lua_State*) {
    if (const auto& generator = myGenStore()) {
        generator->ImpactOccurred();
    }
    return 0;
}

int vibLibrary::destroy(lua_State*) {
    myGenStore().reset();
    return 0;
}

} // namespace Kestro
