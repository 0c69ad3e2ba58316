// Frame profiling: named lists of time-stamped entries. The display keeps
// "update" and "render" and records what each step of a frame did; scripts
// may add lists of their own, which nest inside whatever list is open, and
// may record their listeners. Each list is double-buffered: the entries of
// the frame in progress fill the front buffer, the back buffer holds the
// last complete run, which is what scripts read.
//
// Also the cumulative sums of named timed sections (none are defined by the
// engine itself; the facility is there for the display library to report).
#pragma once

#include "Vun_Allocator.h"

#include <cstdint>
#include <string>
#include <vector>

struct lua_State;

namespace Vun {

struct ProfilingEntry {
    enum Kind : int32_t {
        kLabel = 0,
        kTableListener = 1,
        kFunctionListener = 2,
    };

    // A label text (kLabel) or the address of a Lua listener.
    const void* label;
    int32_t kind;
    // Absolute time when the entry was added; -1 for an entry without time.
    int64_t time;
};

class ProfilingList {
public:
    explicit ProfilingList(const char* name);

    const char* GetName() const { return fName.c_str(); }
    const std::vector<ProfilingEntry>& GetFront() const { return fFront; }
    // The last complete run.
    const std::vector<ProfilingEntry>& GetBack() const { return fBack; }
    bool IsOpen() const { return fIsOpen; }

private:
    friend class Profiling;

    std::vector<ProfilingEntry> fFront;
    std::vector<ProfilingEntry> fBack;
    std::string fName;
    // The list below this one in the open stack.
    ProfilingList* fNext;
    bool fIsOpen;
};

class Profiling {
public:
    explicit Profiling(Vun_Allocator* allocator);
    ~Profiling();

    Profiling(const Profiling&) = delete;
    Profiling& operator=(const Profiling&) = delete;

    // Makes a list (which keeps its own copy of name); returns its index.
    int32_t Allocate(const char* name);
    int32_t GetCount() const { return static_cast<int32_t>(fLists.size()); }
    // Null when index is out of range.
    ProfilingList* GetList(int32_t index) const;
    // The list with that name; null when none.
    ProfilingList* Find(const char* name) const;
    // The top of the stack of open lists.
    ProfilingList* GetActive() const { return fActive; }

    int32_t GetUpdateIndex() const { return fUpdateIndex; }
    int32_t GetRenderIndex() const { return fRenderIndex; }

    // Pushes the list on the open stack; false when it is null or already
    // open.
    bool Open(ProfilingList* list);
    // Appends an entry stamped now to the list's front buffer.
    static void AddEntry(ProfilingList& list, const void* label, int32_t kind);
    // Ends an open list: its front buffer becomes the last complete run, the
    // list below it records that it ran (its name without a time), and the
    // list leaves the stack. Lists still open above it nest inside it and
    // are ended first.
    void End(ProfilingList* list);

    // The interpreter's profiling-scope hook: an active call opens list
    // id - 1, an inactive one ends it when it is the top of the open stack.
    static void Hook(short id, int active, void* userData);

    // Fills the table at index with the last complete run of the named list
    // as pairs (label or listener, microseconds since the first entry or
    // false); returns the number of slots filled.
    int PushTimings(lua_State* L, int tableIndex, const char* name) const;

private:
    std::vector<ProfilingList*> fLists;
    ProfilingList* fActive;
    int32_t fUpdateIndex;
    int32_t fRenderIndex;
};

// Opens a list for the lifetime of the scope (unless it is open already)
// and ends it when the scope ends. A null profiling or an index out of
// range gives a scope that records nothing.
class ProfilingScope {
public:
    ProfilingScope(Profiling* profiling, int32_t index);
    ~ProfilingScope();

    ProfilingScope(const ProfilingScope&) = delete;
    ProfilingScope& operator=(const ProfilingScope&) = delete;

    void AddEntry(const char* label);

private:
    Profiling* fProfiling;
    ProfilingList* fList;
    bool fOpened;
};

// A cumulative timer of a named section. Counters link themselves into one
// process-wide list, newest first.
class ProfilingSum {
public:
    explicit ProfilingSum(const char* name, bool isNameHidden = false);
    ~ProfilingSum();

    ProfilingSum(const ProfilingSum&) = delete;
    ProfilingSum& operator=(const ProfilingSum&) = delete;

    static ProfilingSum* GetFirst();
    ProfilingSum* GetNext() const { return fNext; }
    // Sums are taken only while enabled (process-wide; off initially).
    static void SetEnabled(bool on);
    static bool IsEnabled();
    // Every counter's total and count go back to 0.
    static void ResetAll();
    // Fills the table at index with triples (name or nil, total in
    // microseconds, count) of every counter that ran; returns the number of
    // slots filled.
    static int PushSums(lua_State* L, int tableIndex);

    const char* GetName() const { return fName; }
    bool IsNameHidden() const { return fIsNameHidden; }
    uint64_t GetTotal() const { return fTotal; }
    uint32_t GetCount() const { return fCount; }

    void Enter();
    void Leave();

private:
    ProfilingSum* fNext;
    const char* fName;
    bool fIsNameHidden;
    uint64_t fTotal;
    uint32_t fCount;
    int32_t fDepth;
    uint64_t fStart;
    bool fIsTiming;
};

} // namespace Vun
