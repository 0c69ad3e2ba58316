// A native snapshot of a Lua parameter table: every string or number key with
// a boolean, number, string, light userdata or table value, copied into a
// tree of owned values keyed by text, so the owner can read the parameters
// after the Lua call has returned. Nothing is written back to Lua.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct lua_State;

namespace Vun {

class LuaMapData {
public:
    enum Kind : int32_t {
        kNumber = 0,
        kString = 1,
        kMap = 2,
        kArray = 3,
        kPointer = 4,
        kLightUserdata = 5,
        kBoolean = 6,
    };

    explicit LuaMapData(int32_t type) : type(type) {}
    virtual ~LuaMapData() = default;

    LuaMapData(const LuaMapData&) = delete;
    LuaMapData& operator=(const LuaMapData&) = delete;

    // The value's payload (the double, the string, the map ...).
    virtual void* GetData() = 0;
    // A new copy of the value, owned by the caller.
    virtual LuaMapData* Clone() const = 0;

    int32_t type;
};

class LuaNumberData : public LuaMapData {
public:
    explicit LuaNumberData(double value) : LuaMapData(kNumber), fValue(value) {}
    void* GetData() override { return &fValue; }
    LuaMapData* Clone() const override { return new LuaNumberData(fValue); }
    double GetNumber() const { return fValue; }

private:
    double fValue;
};

class LuaStringData : public LuaMapData {
public:
    explicit LuaStringData(std::string value) : LuaMapData(kString), fValue(std::move(value)) {}
    void* GetData() override { return &fValue; }
    LuaMapData* Clone() const override { return new LuaStringData(fValue); }
    std::string GetString() const { return fValue; }

private:
    std::string fValue;
};

class LuaBooleanData : public LuaMapData {
public:
    explicit LuaBooleanData(bool value) : LuaMapData(kBoolean), fValue(value) {}
    void* GetData() override { return &fValue; }
    LuaMapData* Clone() const override { return new LuaBooleanData(fValue); }
    bool GetBoolean() const { return fValue; }

private:
    bool fValue;
};

// An opaque pointer (kind 4) or a Lua light userdata (kind 5).
class LuaPointerData : public LuaMapData {
public:
    explicit LuaPointerData(void* pointer, int32_t kind = kPointer) : LuaMapData(kind), fPointer(pointer) {}
    void* GetData() override { return fPointer; }
    LuaMapData* Clone() const override { return new LuaPointerData(fPointer, type); }
    void* GetPointer() const { return fPointer; }

private:
    void* fPointer;
};

class LuaLightUserdataData : public LuaPointerData {
public:
    explicit LuaLightUserdataData(void* pointer) : LuaPointerData(pointer, kLightUserdata) {}
    LuaMapData* Clone() const override { return new LuaLightUserdataData(GetPointer()); }
};

// A list of owned values. Nothing builds one from Lua; its clone copies the
// elements.
class LuaArray : public LuaMapData {
public:
    LuaArray() : LuaMapData(kArray) {}
    ~LuaArray() override;
    void* GetData() override { return &fValues; }
    LuaMapData* Clone() const override;
    // Takes ownership of value.
    void Push(LuaMapData* value) { fValues.push_back(value); }
    size_t Length() const { return fValues.size(); }
    LuaMapData* operator[](size_t i) const { return i < fValues.size() ? fValues[i] : nullptr; }

private:
    std::vector<LuaMapData*> fValues;
};

class LuaMap : public LuaMapData {
public:
    using Entries = std::map<std::string, LuaMapData*>;

    // Snapshot of the table at index. A table that is reached again while it
    // is being copied (a table containing itself, directly or deeper) is left
    // out at the point where it recurs.
    LuaMap(lua_State* L, int index);
    LuaMap() : LuaMapData(kMap) {}
    ~LuaMap() override;

    void* GetData() override { return &fEntries; }
    LuaMapData* Clone() const override;

    // The value under key, or null. A key that is not present is added with
    // a null value, so it is listed by GetKeys from then on.
    LuaMapData* GetData(const std::string& key);
    std::vector<std::string> GetKeys() const;
    size_t Size() const { return fEntries.size(); }

    // Takes ownership of value (may be null); replaces and deletes an earlier
    // value under the same key.
    void Insert(const std::string& key, LuaMapData* value);

private:
    void Build(lua_State* L, int index, std::vector<const void*>& path);
    void Clear();

    Entries fEntries;
};

} // namespace Vun
