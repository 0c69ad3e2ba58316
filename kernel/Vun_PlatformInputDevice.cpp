/*
 * Describes input devices and their axes and hands them to Lua scripts. Two constant tables give
 * device and axis types their ids and names, and a descriptor joins a type with a number into the
 * name or packed key by which collections look devices up. The manager numbers and creates
 * devices, each device creates and owns its axes, and both do so through hooks a subclass can
 * replace. In Lua a device is a userdata holding only a pointer back to it, so the registry
 * reference, the state handle and that pointer must be kept in step when the device or the state
 * goes away.
 */
#include "Vun_PlatformInputDevice.h"

#include "Vun_Lua.h"
#include "Vun_LuaContext.h"
#include "Vun_Runtime.h"

#include <cstdio>
#include <cstring>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

namespace Vun {

namespace {

// Each row's id equals its position, and Unknown() indexes the table directly, so new types go at
// the end. The invariant names reach scripts as the device's "type" and form the start of its
// descriptor text, so renaming one changes what scripts compare against.
const InputDeviceType::Entry kDeviceTypes[InputDeviceType::kNumTypes] = {
    {0, "unknown", "Unknown Device"},
    {1, "keyboard", "Keyboard"},
    {2, "mouse", "Mouse"},
    {3, "stylus", "Stylus"},
    {4, "trackball", "Trackball"},
    {5, "touchpad", "Touchpad"},
    {6, "touchscreen", "Touchscreen"},
    {7, "joystick", "Joystick"},
    {8, "gamepad", "Gamepad"},
    {9, "directionalPad", "Directional Pad"},
    {10, "steeringWheel", "Steering Wheel"},
    {11, "flightStick", "Flight Stick"},
    {12, "guitar", "Guitar"},
    {13, "drumSet", "Drum Set"},
    {14, "dancePad", "Dance Pad"},
};

// Row 0 must stay the unknown type, because Unknown() takes it by position while the other lookups
// search by id or name.
const InputAxisType::Entry kAxisTypes[InputAxisType::kNumTypes] = {
    {0, "unknown"}, {1, "x"}, {2, "y"}, {3, "z"}, {4, "rotationX"}, {5, "rotationY"},
    {6, "rotationZ"}, {7, "leftX"}, {8, "leftY"}, {9, "rightX"}, {10, "rightY"}, {11, "hatX"},
    {12, "hatY"}, {13, "leftTrigger"}, {14, "rightTrigger"}, {15, "gas"}, {16, "brake"},
    {17, "wheel"}, {18, "rudder"}, {19, "throttle"}, {20, "verticalScroll"},
    {21, "horizontalScroll"}, {22, "orientation"}, {23, "hoverDistance"}, {24, "hoverMajor"},
    {25, "hoverMinor"}, {26, "touchSize"}, {27, "touchMajor"}, {28, "touchMinor"},
    {29, "pressure"}, {30, "tilt"}, {31, "generic1"}, {32, "generic2"}, {33, "generic3"},
    {34, "generic4"}, {35, "generic5"}, {36, "generic6"}, {37, "generic7"}, {38, "generic8"},
    {39, "generic9"}, {40, "generic10"}, {41, "generic11"}, {42, "generic12"},
    {43, "generic13"}, {44, "generic14"}, {45, "generic15"}, {46, "generic16"},
    {47, "hatSwitch"}, {48, "whammyBar"},
};

// The registries are searched from their end.
template <typename T, typename Entry, size_t N, typename Match>
std::shared_ptr<T> FindEntry(const Entry (&entries)[N], Match match)
{
    // The test reads i before lowering it, so the body sees N-1 down to 0 and the unsigned index
    // is never used after wrapping.
    for (size_t i = N; i-- > 0;)
    {
        if (match(entries[i]))
        {
            // The caller gets its own shared copy of the entry, not a pointer into the table.
            return std::make_shared<T>(entries[i]);
        }
    }
    return nullptr;
}

bool SameName(const char* a, const char* b)
{
    // A null or empty search name matches nothing, and an entry without a name is passed over
    // before strcmp could read it. The comparison is case-sensitive.
    return a && *a && b && 0 == std::strcmp(a, b);
}

} // namespace

// An id outside the table gives a null pointer, not the unknown type; a caller that wants a
// fallback must use Unknown() itself.
std::shared_ptr<InputDeviceType> InputDeviceType::FromId(int32_t id)
{
    return FindEntry<InputDeviceType>(kDeviceTypes, [id](const Entry& e) { return e.id == id; });
}

std::shared_ptr<InputDeviceType> InputDeviceType::FromInvariantName(const char* name)
{
    return FindEntry<InputDeviceType>(kDeviceTypes, [name](const Entry& e) { return SameName(name, e.invariantName); });
}

std::shared_ptr<InputDeviceType> InputDeviceType::FromDisplayName(const char* name)
{
    return FindEntry<InputDeviceType>(kDeviceTypes, [name](const Entry& e) { return SameName(name, e.displayName); });
}

InputDeviceType InputDeviceType::Unknown()
{
    return InputDeviceType(kDeviceTypes[kUnknown]);
}

std::shared_ptr<InputAxisType> InputAxisType::FromId(int32_t id)
{
    return FindEntry<InputAxisType>(kAxisTypes, [id](const Entry& e) { return e.id == id; });
}

std::shared_ptr<InputAxisType> InputAxisType::FromInvariantName(const char* name)
{
    return FindEntry<InputAxisType>(kAxisTypes, [name](const Entry& e) { return SameName(name, e.invariantName); });
}

InputAxisType InputAxisType::Unknown()
{
    return InputAxisType(kAxisTypes[0]);
}

// ----------------------------------------------------------------------------

InputDeviceConnectionState InputDeviceConnectionState::FromId(int32_t id)
{
    // The range test relies on the named states from kConnected to kDisconnecting having
    // consecutive ids. Any other id gives the default state.
    return (id >= kConnected && id <= kDisconnecting) ? InputDeviceConnectionState(id) : InputDeviceConnectionState();
}

InputDeviceConnectionState InputDeviceConnectionState::FromString(const char* name)
{
    if (name)
    {
        if (0 == std::strcmp(name, "connected")) return InputDeviceConnectionState(kConnected);
        if (0 == std::strcmp(name, "connecting")) return InputDeviceConnectionState(kConnecting);
        if (0 == std::strcmp(name, "disconnecting")) return InputDeviceConnectionState(kDisconnecting);
    }
    // Null, unrecognised text and "disconnected" itself all end here, as only the other three
    // names are compared.
    return InputDeviceConnectionState();
}

const char* InputDeviceConnectionState::GetName() const
{
    switch (fId)
    {
        case kConnected: return "connected";
        case kConnecting: return "connecting";
        case kDisconnecting: return "disconnecting";
        default: return "disconnected";
    }
}

// ----------------------------------------------------------------------------

InputDeviceDescriptor::InputDeviceDescriptor(Vun_Allocator* allocator, const InputDeviceType& type, int32_t number)
    : fAllocator(allocator), fInvariantName(allocator), fType(type), fNumber(number)
{
}

// The cached name is left out of the copy, which builds its own from type and number when first
// asked.
InputDeviceDescriptor::InputDeviceDescriptor(const InputDeviceDescriptor& other)
    : fAllocator(other.fAllocator), fInvariantName(other.fAllocator), fType(other.fType), fNumber(other.fNumber)
{
}

InputDeviceDescriptor& InputDeviceDescriptor::operator=(const InputDeviceDescriptor& other)
{
    if (this != &other)
    {
        fAllocator = other.fAllocator;
        fType = other.fType;
        fNumber = other.fNumber;
        // The cached text belongs to the old type and number. Without this reset GetInvariantName
        // would go on answering the previous name.
        fInvariantName.Set(nullptr);
    }
    return *this;
}

// Built on first use and then kept, so type "gamepad" with number 2 reads "gamepad 2". The
// returned text belongs to the descriptor and must not be held across an assignment to it or
// beyond its life.
const char* InputDeviceDescriptor::GetInvariantName() const
{
    if (fInvariantName.IsEmpty())
    {
        // The longest type name, "directionalPad", with a space, an eleven-character number and
        // the terminator takes 27 bytes, so it fits.
        char buffer[32];
        std::snprintf(buffer, sizeof(buffer), "%s %d", fType.GetInvariantName(), static_cast<int>(fNumber));
        fInvariantName.Set(buffer);
    }
    return fInvariantName.GetString();
}

// The number fills the upper 32 bits and the type id the lower 32: type 8 with number 2 gives
// 0x0000000200000008.
int64_t InputDeviceDescriptor::PackKey(int32_t typeId, int32_t number)
{
    // Going through uint32_t first stops a negative type id from being sign-extended over the
    // number's half.
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(number)) << 32) |
                                static_cast<uint32_t>(typeId));
}

int64_t InputDeviceDescriptor::GetPackedKey() const
{
    return PackKey(fType.GetId(), fNumber);
}

// ----------------------------------------------------------------------------

InputAxisDescriptor::InputAxisDescriptor(const InputDeviceDescriptor& device, int32_t axisNumber)
    : fDevice(device),
      fNumber(axisNumber),
      fInvariantName(device.GetAllocator()),
      fType(InputAxisType::Unknown()),
      fMin(-1.0f),
      fMax(1.0f),
      fAccuracy(0.0f),
      fIsAbsolute(true)
{
}

// Extends the device's name, so axis 3 of "gamepad 2" reads "gamepad 2: Axis 3". Like the device's
// name it is built once and kept; snprintf cuts anything beyond 31 characters.
const char* InputAxisDescriptor::GetInvariantName() const
{
    if (fInvariantName.IsEmpty())
    {
        char buffer[32];
        std::snprintf(buffer, sizeof(buffer), "%s: Axis %d", fDevice.GetInvariantName(), static_cast<int>(fNumber));
        fInvariantName.Set(buffer);
    }
    return fInvariantName.GetString();
}

// Leaves one new table on the stack. It is a snapshot: later changes to the axis do not show in
// it, and a script writing to it does not alter the axis.
void InputAxisDescriptor::PushTo(lua_State* L) const
{
    lua_createtable(L, 0, 6);
    lua_pushstring(L, GetInvariantName());
    lua_setfield(L, -2, "descriptor");
    lua_pushinteger(L, fNumber);
    lua_setfield(L, -2, "number");
    lua_pushstring(L, fType.GetInvariantName());
    lua_setfield(L, -2, "type");
    lua_pushnumber(L, fMin);
    lua_setfield(L, -2, "minValue");
    lua_pushnumber(L, fMax);
    lua_setfield(L, -2, "maxValue");
    lua_pushnumber(L, fAccuracy);
    lua_setfield(L, -2, "accuracy");
}

float InputAxisDescriptor::GetNormalizedValue(float x) const
{
    const float a = fMin;
    const float b = fMax;
    // An empty or reversed range has no scale, and leaving here also keeps the last division from
    // dividing by zero.
    if (a >= b) return 0.0f;
    // Readings beyond the limits are clamped, so with a range of -100 to 200 a value of 250 gives
    // 1 and -130 gives -1.
    if (x >= b) return b > 0.0f ? 1.0f : 0.0f;
    if (x <= a) return a < 0.0f ? -1.0f : 0.0f;
    if (a < 0.0f && b > 0.0f)
    {
        // Each side is scaled by its own limit so that zero stays zero even when the range is
        // lopsided. With -100 to 200, 50 gives 0.25 and -50 gives -0.5.
        return x >= 0.0f ? x / b : -x / a;
    }
    // A range starting at zero or above maps onto 0 to 1: with 0 to 255, a reading of 51 gives
    // 0.2.
    return (x - a) / (b - a);
}

// ----------------------------------------------------------------------------

PlatformInputDevice* InputDeviceCollection::GetBy(const InputDeviceDescriptor& descriptor) const
{
    for (PlatformInputDevice* device : fItems)
    {
        if (device->GetDescriptor() == descriptor) return device;
    }
    return nullptr;
}

PlatformInputDevice* InputDeviceCollection::GetByInvariantName(const char* name) const
{
    // strcmp must not be given a null name, so null simply finds nothing.
    if (!name) return nullptr;
    for (PlatformInputDevice* device : fItems)
    {
        if (0 == std::strcmp(device->GetDescriptor().GetInvariantName(), name)) return device;
    }
    return nullptr;
}

PlatformInputDevice* InputDeviceCollection::GetByPackedKey(int64_t key) const
{
    for (PlatformInputDevice* device : fItems)
    {
        if (device->GetDescriptor().GetPackedKey() == key) return device;
    }
    return nullptr;
}

bool InputDeviceCollection::RemoveBy(const InputDeviceDescriptor& descriptor)
{
    // Remove is handed a null pointer when no device matches; the two variants below do the same.
    return Remove(GetBy(descriptor));
}

bool InputDeviceCollection::RemoveByInvariantName(const char* name)
{
    return Remove(GetByInvariantName(name));
}

bool InputDeviceCollection::RemoveByPackedKey(int64_t key)
{
    return Remove(GetByPackedKey(key));
}

// Offers the target the same device pointers, not copies. The answer is true when the target
// accepted at least one, so a device that Add turns down does not count.
bool InputDeviceCollection::CollectConnectedTo(InputDeviceCollection& target) const
{
    bool added = false;
    for (PlatformInputDevice* device : fItems)
    {
        if (device->GetConnectionState().IsConnected() && target.Add(device))
        {
            added = true;
        }
    }
    return added;
}

// ----------------------------------------------------------------------------

const char PlatformInputDevice::kMetatableName[] = "InputDevice";

// No userdata exists until PushTo first runs, which kNoRef records.
PlatformInputDevice::PlatformInputDevice(const InputDeviceDescriptor& descriptor)
    : fDescriptor(descriptor), fRef(kNoRef)
{
}

PlatformInputDevice::~PlatformInputDevice()
{
    // The subclass is gone by now; the axes go through the base's own
    // destroy operation.
    for (int32_t i = fAxes.GetCount(); i-- > 0;)
    {
        delete fAxes.GetByIndex(i);
    }
    fAxes.Clear();
    // A script may still hold the userdata: it must no longer reach us.
    lua_State* L = fLuaState.Get();
    // The handle gives no state once Lua has closed, and then there is neither a userdata to clear
    // nor a reference to release.
    if (fRef != kNoRef && L)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, fRef);
        if (void** ud = static_cast<void**>(Lua::TestUserdata(L, -1, kMetatableName)))
        {
            *ud = nullptr;
        }
        lua_pop(L, 1);
        // Released only after the pointer was cleared, since until then the reference is what
        // leads to the userdata and keeps it alive.
        luaL_unref(L, LUA_REGISTRYINDEX, fRef);
    }
}

InputAxisDescriptor* PlatformInputDevice::AddAxis()
{
    // Axis numbers count from 1, so the first axis is 1; after RemoveAllAxes the count starts
    // there again.
    InputAxisDescriptor* axis = OnCreateAxisDescriptor(fDescriptor, fAxes.GetCount() + 1);
    fAxes.Add(axis);
    return axis;
}

void PlatformInputDevice::RemoveAllAxes()
{
    for (int32_t i = fAxes.GetCount(); i-- > 0;)
    {
        // Goes through the overridable hook, so axes made by a subclass's OnCreateAxisDescriptor
        // are destroyed by its counterpart.
        OnDestroyAxisDescriptor(fAxes.GetByIndex(i));
    }
    fAxes.Clear();
}

// The base destructor uses plain delete on the axes still present. A subclass whose axes need
// anything else must call RemoveAllAxes in its own destructor.
InputAxisDescriptor* PlatformInputDevice::OnCreateAxisDescriptor(const InputDeviceDescriptor& device, int32_t axisNumber)
{
    return new InputAxisDescriptor(device, axisNumber);
}

void PlatformInputDevice::OnDestroyAxisDescriptor(InputAxisDescriptor* axis)
{
    delete axis;
}

// Pushes exactly one value. While a reference is held for this state the same userdata is pushed
// again, so scripts can compare devices with == and use them as table keys.
void PlatformInputDevice::PushTo(lua_State* L)
{
    if (fRef != kNoRef && L == fLuaState.Get())
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, fRef);
        return;
    }
    // The metatable is on the stack after this call either way; its functions are filled in only
    // the first time in a given Lua state.
    if (luaL_newmetatable(L, kMetatableName))
    {
        lua_pushcfunction(L, Index);
        lua_setfield(L, -2, "__index");
        lua_pushcfunction(L, NewIndex);
        lua_setfield(L, -2, "__newindex");
        lua_pushcfunction(L, Finalize);
        lua_setfield(L, -2, "__gc");
    }
    void** ud = static_cast<void**>(lua_newuserdata(L, sizeof(void*)));
    *ud = this;
    // Moves the metatable above the userdata, as lua_setmetatable takes it from the top and pops
    // it.
    lua_insert(L, -2);
    lua_setmetatable(L, -2);
    // luaL_ref pops what it stores, so a copy is referenced and the original stays as the result.
    lua_pushvalue(L, -1);
    fRef = luaL_ref(L, LUA_REGISTRYINDEX);
    Runtime* runtime = LuaContext::GetRuntime(L);
    LuaContext* context = runtime ? runtime->VMContext() : nullptr;
    // The reference is kept only if the context's handle leads to this very lua_State. A coroutine
    // has a different one, so a push from there takes the other branch.
    if (context && context->GetStateHandle().Get() == L)
    {
        fLuaState = context->GetStateHandle();
    }
    else
    {
        // A state without a context cannot tell us when it closes: keep no
        // reference there, and push a new userdata each time.
        luaL_unref(L, LUA_REGISTRYINDEX, fRef);
        fRef = kNoRef;
    }
}

PlatformInputDevice* PlatformInputDevice::ToDevice(lua_State* L, int index)
{
    // Null stands both for a value that is not a device and for a userdata whose device was
    // destroyed, so callers need only one test.
    void** ud = static_cast<void**>(Lua::TestUserdata(L, index, kMetatableName));
    return ud ? static_cast<PlatformInputDevice*>(*ud) : nullptr;
}

int PlatformInputDevice::Index(lua_State* L)
{
    PlatformInputDevice* device = ToDevice(L, 1);
    // The type test comes first because lua_tostring also accepts numbers and would convert the
    // key in place.
    const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
    if (!device || !key || !*key)
    {
        // Returning no results makes the indexing expression nil in Lua, so reading from a
        // destroyed device raises no error.
        return 0;
    }
    return device->ValueForKey(L, key);
}

int PlatformInputDevice::NewIndex(lua_State* L)
{
    PlatformInputDevice* device = ToDevice(L, 1);
    const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
    if (device && key && *key)
    {
        // The assigned value is at stack index 3. The answer is dropped, so assigning an
        // unsupported key passes silently.
        device->SetValueForKey(L, key, 3);
    }
    return 0;
}

// The registry reference keeps the cached userdata from collection, so its turn normally comes
// when the state closes. Forgetting the reference and handle here makes the device's destructor
// skip its Lua steps afterwards.
int PlatformInputDevice::Finalize(lua_State* L)
{
    if (PlatformInputDevice* device = ToDevice(L, 1))
    {
        device->fRef = kNoRef;
        device->fLuaState = LuaStateHandle();
    }
    return 0;
}

int PlatformInputDevice::VibrateFunction(lua_State* L)
{
    if (PlatformInputDevice* device = ToDevice(L, 1))
    {
        device->Vibrate();
    }
    return 0;
}

int PlatformInputDevice::GetAxesFunction(lua_State* L)
{
    PlatformInputDevice* device = ToDevice(L, 1);
    // Made before the device is checked, so a script can loop over the result even when the device
    // is gone; it is then empty.
    lua_newtable(L);
    if (device)
    {
        for (int32_t i = 0; i < device->fAxes.GetCount(); ++i)
        {
            device->fAxes.GetByIndex(i)->PushTo(L);
            // Lua arrays start at 1, so the axis at position 0 is stored at 1, the same as the
            // number AddAxis gave it.
            lua_rawseti(L, -2, i + 1);
        }
    }
    return 1;
}

// Answers how many values were pushed: one for a known key, even if that value is nil, and zero
// for an unknown key. Index returns this count straight to Lua.
int PlatformInputDevice::ValueForKey(lua_State* L, const char* key)
{
    auto pushOptional = [L](const char* text) {
        if (text) lua_pushstring(L, text); else lua_pushnil(L);
        return 1;
    };
    if (0 == std::strcmp(key, "descriptor")) return pushOptional(fDescriptor.GetInvariantName());
    if (0 == std::strcmp(key, "type")) return pushOptional(fDescriptor.GetDeviceType().GetInvariantName());
    if (0 == std::strcmp(key, "productName")) return pushOptional(GetProductName());
    if (0 == std::strcmp(key, "displayName")) return pushOptional(GetDisplayName());
    if (0 == std::strcmp(key, "permanentId")) return pushOptional(GetPermanentStringId());
    if (0 == std::strcmp(key, "driver")) return pushOptional(GetDriverName());
    if (0 == std::strcmp(key, "playerNumber"))
    {
        int32_t number = GetPlayerNumber();
        // Player numbers start at 1; anything lower means none is assigned and reads as nil.
        if (number >= 1) lua_pushinteger(L, number); else lua_pushnil(L);
        return 1;
    }
    if (0 == std::strcmp(key, "canVibrate"))
    {
        lua_pushboolean(L, CanVibrate());
        return 1;
    }
    if (0 == std::strcmp(key, "vibrate"))
    {
        // The function carries no device of its own. Scripts must call it with a colon, as in
        // device:vibrate(), so that the device arrives as argument 1; getAxes works alike.
        lua_pushcfunction(L, VibrateFunction);
        return 1;
    }
    if (0 == std::strcmp(key, "getAxes"))
    {
        lua_pushcfunction(L, GetAxesFunction);
        return 1;
    }
    if (0 == std::strcmp(key, "connectionState")) return pushOptional(GetConnectionState().GetName());
    if (0 == std::strcmp(key, "isConnected"))
    {
        lua_pushboolean(L, GetConnectionState().IsConnected());
        return 1;
    }
    return 0;
}

// The base has no writable keys, and false reports that nothing was set.
bool PlatformInputDevice::SetValueForKey(lua_State*, const char*, int)
{
    return false;
}

// ----------------------------------------------------------------------------

PlatformInputDeviceManager::~PlatformInputDeviceManager()
{
    // Subclasses destroy their own devices in their destructors (the virtual
    // destroy operation no longer reaches them here); what is left goes now.
    for (int32_t i = fDevices.GetCount(); i-- > 0;)
    {
        delete fDevices.GetByIndex(i);
    }
    fDevices.Clear();
}

// Numbers run separately for each type: with two gamepads and one keyboard present, the next
// gamepad gets 3 and the next keyboard 2. The manager keeps ownership of the device it returns.
PlatformInputDevice* PlatformInputDeviceManager::Add(const InputDeviceType& type)
{
    int32_t number = 1;
    for (int32_t i = 0; i < fDevices.GetCount(); ++i)
    {
        if (fDevices.GetByIndex(i)->GetDescriptor().GetDeviceType() == type)
        {
            ++number;
        }
    }
    InputDeviceDescriptor descriptor(fAllocator, type, number);
    PlatformInputDevice* device = OnCreateDevice(descriptor);
    fDevices.Add(device);
    return device;
}

PlatformInputDevice* PlatformInputDeviceManager::OnCreateDevice(const InputDeviceDescriptor& descriptor)
{
    // Devices still held when the base destructor runs are released with plain delete, so an
    // override must return something that suits it or destroy its devices earlier.
    return new PlatformInputDevice(descriptor);
}

void PlatformInputDeviceManager::OnDestroyDevice(PlatformInputDevice* device)
{
    delete device;
}

} // namespace Vun
