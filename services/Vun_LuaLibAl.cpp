/*
 * Lets scripts read and write OpenAL state without choosing among OpenAL's typed calls. A script
 * passes an enumerant, ClassOf gives the shape of its value, and a switch on that class picks the
 * typed call and how many Lua values to read or push. Arguments pass through the checking readers
 * first, so a missing number raises a Lua error before OpenAL is called. Open publishes the
 * functions and constants in one table.
 */
#include "Vun_LuaLibAl.h"

#include <AL/al.h>

#include <algorithm>
#include <cfloat>

#include "Vun_NumberConversion.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

namespace Vun {

const char LuaLibAl::kName[] = "al";

namespace {

const char kUnhandledGet[] = "Unhandled parameter type for alGetSource*";
const char kUnhandledSet[] = "Unhandled parameter type for alSource*";

// The value shape of a parameter.
enum ParameterClass {
    kUnhandled = 0,
    kBoolean = 1,
    kInteger = 2,
    kFloat = 3,
    kThreeIntegers = 4,  // no OpenAL 1.1 parameter has this shape
    kThreeFloats = 5,
    kSixFloats = 6,
    kString = 7,
};

// Sorts an enumerant by its value alone, whether a source, the listener or the context is meant. A
// new source or listener parameter needs a case here before the getters and setters accept it;
// publishing its constant is not enough.
ParameterClass ClassOf(ALenum parameter) {
    switch (parameter) {
    case AL_SOURCE_RELATIVE:
    case AL_LOOPING:
        return kBoolean;
    case AL_BUFFER:
    case AL_SOURCE_STATE:
    case AL_BUFFERS_QUEUED:
    case AL_BUFFERS_PROCESSED:
    case AL_SOURCE_TYPE:
        return kInteger;
    case AL_CONE_INNER_ANGLE:
    case AL_CONE_OUTER_ANGLE:
    case AL_PITCH:
    case AL_GAIN:
    case AL_MIN_GAIN:
    case AL_MAX_GAIN:
    case AL_REFERENCE_DISTANCE:
    case AL_ROLLOFF_FACTOR:
    case AL_CONE_OUTER_GAIN:
    case AL_MAX_DISTANCE:
    case AL_SEC_OFFSET:
    case AL_SAMPLE_OFFSET:
    case AL_BYTE_OFFSET:
    case AL_DOPPLER_FACTOR:
    case AL_DOPPLER_VELOCITY:
    case AL_SPEED_OF_SOUND:
        return kFloat;
    case AL_POSITION:
    case AL_DIRECTION:
    case AL_VELOCITY:
        return kThreeFloats;
    // Two vectors, forward and then up, of three floats each.
    case AL_ORIENTATION:
        return kSixFloats;
    // The error codes sit with the strings because alGetString turns them into text, so a script
    // can pass the result of GetError to Get. AL_NONE is 0, the same value as AL_NO_ERROR, which
    // covers the case without an error.
    case AL_NONE:
    case AL_INVALID_NAME:
    case AL_INVALID_ENUM:
    case AL_INVALID_VALUE:
    case AL_INVALID_OPERATION:
    case AL_OUT_OF_MEMORY:
    case AL_VENDOR:
    case AL_VERSION:
    case AL_RENDERER:
    case AL_EXTENSIONS:
        return kString;
    default:
        return kUnhandled;
    }
}

// Script numbers are range-checked before they become OpenAL's integers and
// floats: values beyond the type's range give its nearest limit, NaN an
// integer 0.
ALint IntegerAt(lua_State* L, int index) { return Vun_SaturatingCast<ALint>(luaL_checknumber(L, index)); }

// A name of -1 becomes 0 and 5e9 becomes 4294967295, so an impossible number does not wrap round
// to the name of another source.
ALuint NameAt(lua_State* L, int index) { return Vun_SaturatingCast<ALuint>(luaL_checknumber(L, index)); }

ALfloat FloatAt(lua_State* L, int index) {
    // The clamp comes before the cast, since converting a double outside float's range is
    // undefined: 1e300 arrives as FLT_MAX.
    return static_cast<ALfloat>(std::clamp<lua_Number>(luaL_checknumber(L, index), -FLT_MAX, FLT_MAX));
}

// ALenum is an int like ALint, so a number too large for it saturates, and ClassOf has no case for
// the limit.
ALenum ParameterAt(lua_State* L, int index) { return IntegerAt(L, index); }

// Returns count so that the caller can return it directly as its number of Lua results; the first
// element becomes the first result.
int PushFloats(lua_State* L, const ALfloat* values, int count) {
    for (int i = 0; i < count; ++i) {
        lua_pushnumber(L, values[i]);
    }
    return count;
}

int PushIntegers(lua_State* L, const ALint* values, int count) {
    for (int i = 0; i < count; ++i) {
        lua_pushinteger(L, values[i]);
    }
    return count;
}

// Reads count arguments from stack index first on. FloatAt raises an error for a missing one, so
// values is complete whenever this returns.
void ReadFloats(lua_State* L, int first, ALfloat* values, int count) {
    for (int i = 0; i < count; ++i) {
        values[i] = FloatAt(L, first + i);
    }
}

int Enable(lua_State* L) {
    alEnable(ParameterAt(L, 1));
    return 0;
}

int Disable(lua_State* L) {
    alDisable(ParameterAt(L, 1));
    return 0;
}

int IsEnabled(lua_State* L) {
    lua_pushboolean(L, alIsEnabled(ParameterAt(L, 1)));
    return 1;
}

int Get(lua_State* L) {
    const ALenum parameter = ParameterAt(L, 1);
    switch (ClassOf(parameter)) {
    case kBoolean:
        lua_pushboolean(L, alGetBoolean(parameter));
        return 1;
    case kInteger:
        lua_pushinteger(L, alGetInteger(parameter));
        return 1;
    case kFloat:
        lua_pushnumber(L, alGetFloat(parameter));
        return 1;
    case kThreeIntegers: {
        ALint values[3] = {};
        alGetIntegerv(parameter, values);
        return PushIntegers(L, values, 3);
    }
    case kThreeFloats: {
        // Zeroed so that defined numbers are pushed even when OpenAL rejects the parameter and
        // writes nothing.
        ALfloat values[3] = {};
        alGetFloatv(parameter, values);
        return PushFloats(L, values, 3);
    }
    case kSixFloats: {
        ALfloat values[6] = {};
        alGetFloatv(parameter, values);
        return PushFloats(L, values, 6);
    }
    case kString: {
        const ALchar* text = alGetString(parameter);
        // alGetString returns null for an enumerant it does not accept. lua_pushstring would make
        // that nil, so an empty string takes its place.
        lua_pushstring(L, text ? text : "");
        return 1;
    }
    default:
        // luaL_error jumps out and does not come back; the return only satisfies the signature.
        return luaL_error(L, kUnhandledGet);
    }
}

int GetError(lua_State* L) {
    // alGetError also clears the stored error, so a second call gives NO_ERROR unless something
    // failed in between.
    lua_pushinteger(L, alGetError());
    return 1;
}

int IsExtensionPresent(lua_State* L) {
    lua_pushboolean(L, alIsExtensionPresent(luaL_checkstring(L, 1)));
    return 1;
}

int GetEnumValue(lua_State* L) {
    lua_pushinteger(L, alGetEnumValue(luaL_checkstring(L, 1)));
    return 1;
}

int Listener(lua_State* L) {
    // Values start at index 2: Listener(al.POSITION, 1, 2, 3) reads indices 2 to 4, and
    // al.ORIENTATION reads 2 to 7.
    const ALenum parameter = ParameterAt(L, 1);
    switch (ClassOf(parameter)) {
    case kFloat:
        alListenerf(parameter, FloatAt(L, 2));
        return 0;
    case kThreeIntegers:
        alListener3i(parameter, IntegerAt(L, 2), IntegerAt(L, 3),
                     IntegerAt(L, 4));
        return 0;
    case kThreeFloats: {
        ALfloat values[3];
        ReadFloats(L, 2, values, 3);
        alListener3f(parameter, values[0], values[1], values[2]);
        return 0;
    }
    case kSixFloats: {
        ALfloat values[6];
        ReadFloats(L, 2, values, 6);
        alListenerfv(parameter, values);
        return 0;
    }
    case kBoolean:
    case kInteger:
        alListeneri(parameter, IntegerAt(L, 2));
        return 0;
    default:
        return luaL_error(L, kUnhandledSet);
    }
}

int GetListener(lua_State* L) {
    const ALenum parameter = ParameterAt(L, 1);
    switch (ClassOf(parameter)) {
    case kBoolean:
    case kInteger: {
        ALint value = 0;
        alGetListeneri(parameter, &value);
        // Both classes arrive as an integer and only the push differs. A flag must become a
        // boolean, because the number 0 counts as true in a Lua condition.
        if (ClassOf(parameter) == kBoolean) {
            lua_pushboolean(L, value);
        } else {
            lua_pushinteger(L, value);
        }
        return 1;
    }
    case kFloat: {
        ALfloat value = 0.0f;
        alGetListenerf(parameter, &value);
        lua_pushnumber(L, value);
        return 1;
    }
    case kThreeIntegers: {
        ALint values[3] = {};
        alGetListeneriv(parameter, values);
        return PushIntegers(L, values, 3);
    }
    case kThreeFloats:
    case kSixFloats: {
        // Sized for the larger shape: position and velocity fill three elements, orientation six,
        // and the class decides how many are pushed.
        ALfloat values[6] = {};
        alGetListenerfv(parameter, values);
        return PushFloats(L, values, ClassOf(parameter) == kSixFloats ? 6 : 3);
    }
    default:
        return luaL_error(L, kUnhandledGet);
    }
}

int Source(lua_State* L) {
    // The source name takes index 1, so the parameter is at 2 and its values start at 3, one
    // further than in Listener.
    const ALuint source = NameAt(L, 1);
    const ALenum parameter = ParameterAt(L, 2);
    switch (ClassOf(parameter)) {
    case kFloat:
        alSourcef(source, parameter, FloatAt(L, 3));
        return 0;
    case kThreeIntegers:
        alSource3i(source, parameter, IntegerAt(L, 3),
                   IntegerAt(L, 4), IntegerAt(L, 5));
        return 0;
    case kThreeFloats: {
        ALfloat values[3];
        ReadFloats(L, 3, values, 3);
        alSource3f(source, parameter, values[0], values[1], values[2]);
        return 0;
    }
    case kBoolean:
    case kInteger:
        // A flag such as LOOPING is set with a number, al.TRUE being 1, because IntegerAt accepts
        // no Lua boolean; GetSource gives it back as a boolean.
        alSourcei(source, parameter, IntegerAt(L, 3));
        return 0;
    // Orientation ends here too: it belongs to the listener, so six floats have no case for a
    // source.
    default:
        return luaL_error(L, kUnhandledSet);
    }
}

int GetSource(lua_State* L) {
    const ALuint source = NameAt(L, 1);
    const ALenum parameter = ParameterAt(L, 2);
    switch (ClassOf(parameter)) {
    case kBoolean:
    case kInteger: {
        ALint value = 0;
        alGetSourcei(source, parameter, &value);
        if (ClassOf(parameter) == kBoolean) {
            lua_pushboolean(L, value);
        } else {
            lua_pushinteger(L, value);
        }
        return 1;
    }
    case kFloat: {
        ALfloat value = 0.0f;
        alGetSourcef(source, parameter, &value);
        lua_pushnumber(L, value);
        return 1;
    }
    case kThreeIntegers: {
        ALint values[3] = {};
        alGetSourceiv(source, parameter, values);
        return PushIntegers(L, values, 3);
    }
    case kThreeFloats: {
        ALfloat values[3] = {};
        alGetSourcefv(source, parameter, values);
        return PushFloats(L, values, 3);
    }
    default:
        return luaL_error(L, kUnhandledGet);
    }
}

int DopplerFactor(lua_State* L) {
    alDopplerFactor(FloatAt(L, 1));
    return 0;
}

int DopplerVelocity(lua_State* L) {
    alDopplerVelocity(FloatAt(L, 1));
    return 0;
}

int SpeedOfSound(lua_State* L) {
    alSpeedOfSound(FloatAt(L, 1));
    return 0;
}

int DistanceModel(lua_State* L) {
    alDistanceModel(ParameterAt(L, 1));
    return 0;
}

// OpenAL's AL_ enumerants under their names without the prefix, plus INVALID.
struct Constant {
    const char* fName;
    int fValue;
};

const Constant kConstants[] = {
    {"INVALID", -1},
    {"NONE", AL_NONE},
    {"FALSE", AL_FALSE},
    {"TRUE", AL_TRUE},
    {"SOURCE_RELATIVE", AL_SOURCE_RELATIVE},
    {"CONE_INNER_ANGLE", AL_CONE_INNER_ANGLE},
    {"CONE_OUTER_ANGLE", AL_CONE_OUTER_ANGLE},
    {"PITCH", AL_PITCH},
    {"POSITION", AL_POSITION},
    {"DIRECTION", AL_DIRECTION},
    {"VELOCITY", AL_VELOCITY},
    {"LOOPING", AL_LOOPING},
    {"BUFFER", AL_BUFFER},
    {"GAIN", AL_GAIN},
    {"MIN_GAIN", AL_MIN_GAIN},
    {"MAX_GAIN", AL_MAX_GAIN},
    {"ORIENTATION", AL_ORIENTATION},
    {"SOURCE_STATE", AL_SOURCE_STATE},
    {"INITIAL", AL_INITIAL},
    {"PLAYING", AL_PLAYING},
    {"PAUSED", AL_PAUSED},
    {"STOPPED", AL_STOPPED},
    {"BUFFERS_QUEUED", AL_BUFFERS_QUEUED},
    {"BUFFERS_PROCESSED", AL_BUFFERS_PROCESSED},
    {"SEC_OFFSET", AL_SEC_OFFSET},
    {"SAMPLE_OFFSET", AL_SAMPLE_OFFSET},
    {"BYTE_OFFSET", AL_BYTE_OFFSET},
    {"SOURCE_TYPE", AL_SOURCE_TYPE},
    {"STATIC", AL_STATIC},
    {"STREAMING", AL_STREAMING},
    {"UNDETERMINED", AL_UNDETERMINED},
    {"FORMAT_MONO8", AL_FORMAT_MONO8},
    {"FORMAT_MONO16", AL_FORMAT_MONO16},
    {"FORMAT_STEREO8", AL_FORMAT_STEREO8},
    {"FORMAT_STEREO16", AL_FORMAT_STEREO16},
    {"REFERENCE_DISTANCE", AL_REFERENCE_DISTANCE},
    {"ROLLOFF_FACTOR", AL_ROLLOFF_FACTOR},
    {"CONE_OUTER_GAIN", AL_CONE_OUTER_GAIN},
    {"MAX_DISTANCE", AL_MAX_DISTANCE},
    {"FREQUENCY", AL_FREQUENCY},
    {"BITS", AL_BITS},
    {"CHANNELS", AL_CHANNELS},
    {"SIZE", AL_SIZE},
    {"NO_ERROR", AL_NO_ERROR},
    {"INVALID_NAME", AL_INVALID_NAME},
    {"ILLEGAL_ENUM", AL_ILLEGAL_ENUM},
    {"INVALID_VALUE", AL_INVALID_VALUE},
    {"ILLEGAL_COMMAND", AL_ILLEGAL_COMMAND},
    {"INVALID_OPERATION", AL_INVALID_OPERATION},
    {"OUT_OF_MEMORY", AL_OUT_OF_MEMORY},
    {"VENDOR", AL_VENDOR},
    {"VERSION", AL_VERSION},
    {"RENDERER", AL_RENDERER},
    {"EXTENSIONS", AL_EXTENSIONS},
    {"DOPPLER_FACTOR", AL_DOPPLER_FACTOR},
    {"DOPPLER_VELOCITY", AL_DOPPLER_VELOCITY},
    {"SPEED_OF_SOUND", AL_SPEED_OF_SOUND},
    {"DISTANCE_MODEL", AL_DISTANCE_MODEL},
    {"INVERSE_DISTANCE", AL_INVERSE_DISTANCE},
    {"INVERSE_DISTANCE_CLAMPED", AL_INVERSE_DISTANCE_CLAMPED},
    {"LINEAR_DISTANCE", AL_LINEAR_DISTANCE},
    {"LINEAR_DISTANCE_CLAMPED", AL_LINEAR_DISTANCE_CLAMPED},
    {"EXPONENT_DISTANCE", AL_EXPONENT_DISTANCE},
    {"EXPONENT_DISTANCE_CLAMPED", AL_EXPONENT_DISTANCE_CLAMPED},
};
// A row added or dropped must change this number too.
static_assert(sizeof(kConstants) / sizeof(kConstants[0]) == 64, "the 64 constants of the library");

} // namespace

int LuaLibAl::Open(lua_State* L) {
    static const luaL_Reg kFunctions[] = {
        {"Enable", Enable},
        {"Disable", Disable},
        {"IsEnabled", IsEnabled},
        {"Get", Get},
        {"GetError", GetError},
        {"IsExtensionPresent", IsExtensionPresent},
        {"GetEnumValue", GetEnumValue},
        {"Listener", Listener},
        {"GetListener", GetListener},
        {"Source", Source},
        {"GetSource", GetSource},
        {"DopplerFactor", DopplerFactor},
        {"DopplerVelocity", DopplerVelocity},
        {"SpeedOfSound", SpeedOfSound},
        {"DistanceModel", DistanceModel},
        {nullptr, nullptr},
    };
    // Fills the global `al`, using the table already there if one exists, and leaves it on top of
    // the stack.
    luaL_register(L, kName, kFunctions);
    for (const Constant& constant : kConstants) {
        lua_pushinteger(L, constant.fValue);
        // The value lies above the table, so the table is at -2; lua_setfield pops the value and
        // leaves the table on top for the next round.
        lua_setfield(L, -2, constant.fName);
    }
    lua_pushstring(L, "1.1");
    lua_setfield(L, -2, "_VERSION");
    return 1;
}

} // namespace Vun
