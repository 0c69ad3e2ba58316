// Physical input devices (game controllers above all), described with
// platform-neutral values: a device type from a fixed registry, a number
// within that type, a connection state and axes with their value ranges. A
// platform subclasses PlatformInputDevice and PlatformInputDeviceManager.
// Main thread only.
#pragma once

#include "Vun_Allocator.h"
#include "Vun_LuaStateHandle.h"
#include "Vun_String.h"

#include <cstdint>
#include <memory>
#include <vector>

struct lua_State;

namespace Vun {

// An entry of the device-type registry.
class InputDeviceType {
public:
    struct Entry {
        int32_t id;
        const char* invariantName;
        const char* displayName;
    };

    enum {
        kUnknown = 0, kKeyboard, kMouse, kStylus, kTrackball, kTouchpad, kTouchscreen, kJoystick,
        kGamepad, kDirectionalPad, kSteeringWheel, kFlightStick, kGuitar, kDrumSet, kDancePad,
        kNumTypes
    };

    // Lookups give an empty handle when nothing matches; a null or empty name
    // finds nothing.
    static std::shared_ptr<InputDeviceType> FromId(int32_t id);
    static std::shared_ptr<InputDeviceType> FromInvariantName(const char* name);
    static std::shared_ptr<InputDeviceType> FromDisplayName(const char* name);
    static InputDeviceType Unknown();

    explicit InputDeviceType(const Entry& entry) : fEntry(&entry) {}

    int32_t GetId() const { return fEntry->id; }
    const char* GetInvariantName() const { return fEntry->invariantName; }
    const char* GetDisplayName() const { return fEntry->displayName; }

    // Equal when they are the same registry entry.
    bool operator==(const InputDeviceType& other) const { return fEntry == other.fEntry; }
    bool operator!=(const InputDeviceType& other) const { return !(*this == other); }

private:
    const Entry* fEntry;
};

class InputDeviceConnectionState {
public:
    enum { kDisconnected = 0, kConnected, kConnecting, kDisconnecting };

    InputDeviceConnectionState() : fId(kDisconnected) {}
    // 1, 2 and 3 are their states; anything else is "disconnected".
    static InputDeviceConnectionState FromId(int32_t id);
    // "connected", "connecting", "disconnecting"; anything else (null too) is
    // "disconnected".
    static InputDeviceConnectionState FromString(const char* name);

    int32_t GetId() const { return fId; }
    const char* GetName() const;
    bool IsConnected() const { return fId == kConnected; }
    bool operator==(const InputDeviceConnectionState& other) const { return fId == other.fId; }

private:
    explicit InputDeviceConnectionState(int32_t id) : fId(id) {}
    int32_t fId;
};

// The identity of one device: its type and its 1-based number within that type.
class InputDeviceDescriptor {
public:
    InputDeviceDescriptor(Vun_Allocator* allocator, const InputDeviceType& type, int32_t number);
    InputDeviceDescriptor(const InputDeviceDescriptor& other);
    InputDeviceDescriptor& operator=(const InputDeviceDescriptor& other);

    // "<type invariant name> <number>", made on first request and kept.
    const char* GetInvariantName() const;
    const InputDeviceType& GetDeviceType() const { return fType; }
    int32_t GetDeviceNumber() const { return fNumber; }
    // Type id in the low 32 bits, number in the high 32 bits.
    int64_t GetPackedKey() const;
    static int64_t PackKey(int32_t typeId, int32_t number);

    bool operator==(const InputDeviceDescriptor& other) const
    {
        return fType == other.fType && fNumber == other.fNumber;
    }
    bool operator!=(const InputDeviceDescriptor& other) const { return !(*this == other); }

    Vun_Allocator* GetAllocator() const { return fAllocator; }

private:
    Vun_Allocator* fAllocator;
    mutable String fInvariantName;
    InputDeviceType fType;
    int32_t fNumber;
};

class InputAxisType {
public:
    struct Entry {
        int32_t id;
        const char* invariantName;
    };
    enum { kNumTypes = 49 };

    static std::shared_ptr<InputAxisType> FromId(int32_t id);
    static std::shared_ptr<InputAxisType> FromInvariantName(const char* name);
    static InputAxisType Unknown();

    explicit InputAxisType(const Entry& entry) : fEntry(&entry) {}
    int32_t GetId() const { return fEntry->id; }
    const char* GetInvariantName() const { return fEntry->invariantName; }
    bool operator==(const InputAxisType& other) const { return fEntry == other.fEntry; }

private:
    const Entry* fEntry;
};

// One axis of a device.
class InputAxisDescriptor {
public:
    InputAxisDescriptor(const InputDeviceDescriptor& device, int32_t axisNumber);
    virtual ~InputAxisDescriptor() = default;

    InputAxisDescriptor(const InputAxisDescriptor&) = delete;
    InputAxisDescriptor& operator=(const InputAxisDescriptor&) = delete;

    // Pushes {descriptor, number, type, minValue, maxValue, accuracy}.
    virtual void PushTo(lua_State* L) const;
    // The raw value mapped to -1 ... 1 (or 0 ... 1 for a range above zero).
    virtual float GetNormalizedValue(float rawValue) const;

    const InputDeviceDescriptor& GetDeviceDescriptor() const { return fDevice; }
    int32_t GetAxisNumber() const { return fNumber; }
    // "<device invariant name>: Axis <number>", made on first request.
    const char* GetInvariantName() const;
    const InputAxisType& GetType() const { return fType; }
    void SetType(const InputAxisType& type) { fType = type; }
    float GetMinValue() const { return fMin; }
    void SetMinValue(float value) { fMin = value; }
    float GetMaxValue() const { return fMax; }
    void SetMaxValue(float value) { fMax = value; }
    float GetAccuracy() const { return fAccuracy; }
    // A value of 0 or less stores 0.
    void SetAccuracy(float value) { fAccuracy = value > 0.0f ? value : 0.0f; }
    bool IsAbsolute() const { return fIsAbsolute; }
    void SetIsAbsolute(bool on) { fIsAbsolute = on; }

private:
    InputDeviceDescriptor fDevice;
    int32_t fNumber;
    mutable String fInvariantName;
    InputAxisType fType;
    float fMin;
    float fMax;
    float fAccuracy;
    bool fIsAbsolute;
};

class PlatformInputDevice;

// A list of pointers that never holds one pointer twice, nor null. The owning
// collections delete nothing themselves: their owners do.
template <typename T>
class InputPointerCollection {
public:
    int32_t GetCount() const { return static_cast<int32_t>(fItems.size()); }
    T* GetByIndex(int32_t index) const
    {
        return (index >= 0 && index < GetCount()) ? fItems[static_cast<size_t>(index)] : nullptr;
    }
    bool Contains(const T* item) const { return IndexOf(item) >= 0; }
    int32_t IndexOf(const T* item) const
    {
        for (size_t i = 0; i < fItems.size(); ++i)
        {
            if (fItems[i] == item) return static_cast<int32_t>(i);
        }
        return -1;
    }
    bool Add(T* item)
    {
        if (!item || Contains(item)) return false;
        fItems.push_back(item);
        return true;
    }
    bool Remove(const T* item) { return RemoveAt(IndexOf(item)); }
    bool RemoveAt(int32_t index)
    {
        if (index < 0 || index >= GetCount()) return false;
        fItems.erase(fItems.begin() + index);
        return true;
    }
    void Clear() { fItems.clear(); }

protected:
    std::vector<T*> fItems;
};

class InputDeviceCollection : public InputPointerCollection<PlatformInputDevice> {
public:
    PlatformInputDevice* GetBy(const InputDeviceDescriptor& descriptor) const;
    PlatformInputDevice* GetByInvariantName(const char* name) const;
    PlatformInputDevice* GetByPackedKey(int64_t key) const;
    bool RemoveBy(const InputDeviceDescriptor& descriptor);
    bool RemoveByInvariantName(const char* name);
    bool RemoveByPackedKey(int64_t key);
    // Appends every connected device that target does not hold yet; true
    // when it added any.
    bool CollectConnectedTo(InputDeviceCollection& target) const;
};

class InputAxisCollection : public InputPointerCollection<InputAxisDescriptor> {};

// The base of one device. It reaches Lua as a userdata with the metatable
// "InputDevice", the same userdata on every push.
class PlatformInputDevice {
public:
    static const char kMetatableName[];
    static constexpr int kNoRef = -2;

    explicit PlatformInputDevice(const InputDeviceDescriptor& descriptor);
    virtual ~PlatformInputDevice();

    PlatformInputDevice(const PlatformInputDevice&) = delete;
    PlatformInputDevice& operator=(const PlatformInputDevice&) = delete;

    virtual const char* GetProductName() const { return nullptr; }
    virtual const char* GetDisplayName() const { return nullptr; }
    virtual const char* GetPermanentStringId() const { return nullptr; }
    virtual const char* GetDriverName() const { return nullptr; }
    // 0: no player number.
    virtual int32_t GetPlayerNumber() const { return 0; }
    virtual InputDeviceConnectionState GetConnectionState() const { return InputDeviceConnectionState(); }
    virtual bool CanVibrate() const { return false; }
    virtual void Vibrate() {}

    const InputDeviceDescriptor& GetDescriptor() const { return fDescriptor; }
    // A new axis numbered after the existing ones.
    InputAxisDescriptor* AddAxis();
    void RemoveAllAxes();
    const InputAxisCollection& GetAxes() const { return fAxes; }

    void PushTo(lua_State* L);

protected:
    virtual InputAxisDescriptor* OnCreateAxisDescriptor(const InputDeviceDescriptor& device, int32_t axisNumber);
    virtual void OnDestroyAxisDescriptor(InputAxisDescriptor* axis);
    // Pushes the value of key; returns the number of values pushed.
    virtual int ValueForKey(lua_State* L, const char* key);
    // True when the key was handled; the base handles none.
    virtual bool SetValueForKey(lua_State* L, const char* key, int valueIndex);

private:
    static int Index(lua_State* L);
    static int NewIndex(lua_State* L);
    static int Finalize(lua_State* L);
    static int VibrateFunction(lua_State* L);
    static int GetAxesFunction(lua_State* L);
    static PlatformInputDevice* ToDevice(lua_State* L, int index);

    InputDeviceDescriptor fDescriptor;
    InputAxisCollection fAxes;
    // The state that holds the userdata, weakly: it may close first.
    LuaStateHandle fLuaState;
    int fRef;
};

// Owns every device.
class PlatformInputDeviceManager {
public:
    explicit PlatformInputDeviceManager(Vun_Allocator* allocator) : fAllocator(allocator) {}
    virtual ~PlatformInputDeviceManager();

    PlatformInputDeviceManager(const PlatformInputDeviceManager&) = delete;
    PlatformInputDeviceManager& operator=(const PlatformInputDeviceManager&) = delete;

    // A new device numbered after the managed devices of its type; null (and
    // nothing added) when the subclass makes none.
    PlatformInputDevice* Add(const InputDeviceType& type);
    const InputDeviceCollection& GetDevices() const { return fDevices; }

protected:
    virtual PlatformInputDevice* OnCreateDevice(const InputDeviceDescriptor& descriptor);
    virtual void OnDestroyDevice(PlatformInputDevice* device);

    // Subclasses that take devices away use this.
    InputDeviceCollection& GetMutableDevices() { return fDevices; }

private:
    Vun_Allocator* fAllocator;
    InputDeviceCollection fDevices;
};

} // namespace Vun
