// Listener references that survive their Lua state, and the runtime's cache of
// named, reference-counted resources.
#pragma once

#include "Vun_Allocator.h"
#include "Vun_LuaStateHandle.h"
#include "Vun_String.h"

struct lua_State;

namespace Vun {

class CachedResource;
class MEvent;

// A registry reference to a Lua value (usually a listener function or table)
// together with a weak handle of its state. Every use tests the handle first,
// so the reference can be used and released safely after the state is closed.
class LuaResource {
public:
    static constexpr int kNoRef = -2;

    // References a copy of the value at index (any stack index, relative or
    // absolute) while the handle is valid.
    LuaResource(const LuaStateHandle& handle, int index);
    // References nothing.
    explicit LuaResource(const LuaStateHandle& handle);
    // Shares the state handle of another resource and references the value at
    // index in that state.
    LuaResource(const LuaResource& other, int index);
    virtual ~LuaResource();

    LuaResource(const LuaResource&) = delete;
    LuaResource& operator=(const LuaResource&) = delete;

    // The state while the handle is valid, else NULL.
    lua_State* L() const;

    // Replaces the stored reference without releasing the old one.
    void SetRef(int ref) { fRef = ref; }
    int GetRef() const { return fRef; }
    const LuaStateHandle& GetHandle() const { return fHandle; }

    bool PushValue(lua_State* L) const;
    // Pushes the value; a table is replaced by its field key followed by the
    // table itself. Returns the number of values pushed (0, 1 or 2).
    int PushListenerForKey(lua_State* L, const char* key) const;
    // Pushes the listener for the event and the event's table; returns the
    // argument count for the call (0 when nothing was pushed).
    int PushListener(const MEvent& event) const;

    int DispatchEvent(const MEvent& event) const;
    // Calls the listener inside the runtime's dispatch bracket; the nresults
    // results stay on the stack when the call succeeded. Returns the status.
    int DispatchEventWithResults(const MEvent& event, int nresults) const;

private:
    LuaStateHandle fHandle;
    int fRef;
};

// Base of resources counted by their holders. Holders increment fRefCount
// directly when they take a reference and call Release to drop it.
class RefCountedResource {
public:
    RefCountedResource() : fRefCount(0) {}
    virtual ~RefCountedResource() = default;

    // Deletes this when the count before the decrement was 1 or less.
    virtual void Release();

    void Retain() { ++fRefCount; }
    int GetRefCount() const { return fRefCount; }

    int fRefCount;
};

// What keeps the cached resources: the runtime.
class MCachedResourceLibrary {
public:
    virtual CachedResource* GetResource(const char* key) const = 0;
    virtual void SetResource(CachedResource* resource, const char* key) = 0;
    virtual Vun_Allocator& Allocator() const = 0;
    virtual void MarkUsed(CachedResource* resource) = 0;

protected:
    ~MCachedResourceLibrary() = default;
};

// A resource cached by key in its library, linked in the library's list in
// order of last use. A resource that is in no list links to itself.
class CachedResource : public RefCountedResource {
public:
    CachedResource(MCachedResourceLibrary& library, const char* key);
    ~CachedResource() override;

    MCachedResourceLibrary& GetLibrary() const { return fLibrary; }
    const char* GetKey() const { return fKey.GetString(); }

    CachedResource* Next() const { return fNext; }
    CachedResource* Prev() const { return fPrev; }

    void Unlink();
    void InsertAfter(CachedResource* node);
    void InsertBefore(CachedResource* node);

private:
    MCachedResourceLibrary& fLibrary;
    String fKey;
    CachedResource* fNext;
    CachedResource* fPrev;
};

// Walks the pairs of a Lua table and restores the stack top when destroyed.
class LuaTableIterator {
public:
    LuaTableIterator(lua_State* L, int index);
    virtual ~LuaTableIterator();

    LuaTableIterator(const LuaTableIterator&) = delete;
    LuaTableIterator& operator=(const LuaTableIterator&) = delete;

    virtual bool Next();
    // The key (at -2) or value (at -1) of the current pair as text when it is
    // a string or a number, else NULL. Keys are never converted in place.
    virtual const char* KeyString() const;
    virtual const char* ValueString() const;
    const char* StringAt(int index) const;
    void PopValue();

private:
    const char* TextAt(int index, int slot) const;

    lua_State* fL;
    int fIndex;
    int fTop;
    bool fHasPair;
    mutable char fText[3][32];
};

} // namespace Vun
