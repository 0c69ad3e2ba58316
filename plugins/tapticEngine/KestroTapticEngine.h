// plugin.tapticEngine: impact haptics, once with a fresh generator or again
// and again with a stored one. A desktop has no vibration motor: every
// impact goes to the host's haptics, which record it and rumble a connected
// game controller, and is written to the log.
#pragma once

#include "KestroPluginLibrary.h"

namespace Kestro {

// The impact styles of the feedback generator.
enum class ImpactStyle { kLight = 0, kMedium = 1, kHeavy = 2 };

// "heavy" and "light"; anything else (or nothing) is medium.
ImpactStyle ImpactStyleFromName(const char* name);
const char* ImpactStyleName(ImpactStyle style);

// An impact feedback generator of one style.
class ImpactGenerator {
public:
    explicit ImpactGenerator(ImpactStyle style) : fStyle(style) {}
    ImpactStyle GetStyle() const { return fStyle; }
    // Fires one impact.
    void ImpactOccurred() const;

private:
    ImpactStyle fStyle;
};

class vibLibrary : public PluginLibrary<vibLibrary, struct TapticHolder> {
public:
    static constexpr const char* kName = "plugin.tapticEngine";
    static constexpr const char* kEvent = "tapticEngine";
    static constexpr const char* kMetatableName = "Kestro.vibLibrary.holder";
    static const luaL_Reg kFunctions[];

    static int init(lua_State* L);
    static int vibrate(lua_State* L);
    static int set(lua_State* L);
    static int activate(lua_State* L);
    static int destroy(lua_State* L);
};

struct TapticHolder {
    ListenerRef fListener;
    void Release(lua_State* L) { fListener.Release(L); }
};

} // namespace Kestro
