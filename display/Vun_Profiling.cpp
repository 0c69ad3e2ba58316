/*
 * Records when the steps of a frame happened and hands the finished record to Lua. Open stacks a
 * list, AddEntry stamps entries into its front buffer, and End swaps the buffers and pops the
 * list, leaving its name in the list beneath; PushTimings reads the back buffer, so a run in
 * progress does not show. Scopes and the interpreter hook drive the same Open and End pair.
 * Separately, cumulative sums link themselves into a process-wide list, time their outermost Enter
 * and Leave pair, and are exported by PushSums.
 */
#include "Vun_Profiling.h"

#include "Vun_AbsoluteTime.h"

extern "C" {
#include "lua.h"
}

#include <cstring>

namespace Vun {

namespace {

int64_t Now() {
    return static_cast<int64_t>(Vun_GetAbsoluteTime());
}

ProfilingSum* sFirstSum = nullptr;
bool sSumsEnabled = false;

} // namespace

// ----------------------------------------------------------------------------
// ProfilingList

ProfilingList::ProfilingList(const char* name) : fName(name ? name : ""), fNext(nullptr), fIsOpen(false) {}

// ----------------------------------------------------------------------------
// Profiling

Profiling::Profiling(Vun_Allocator* allocator)
    : fActive(nullptr), fUpdateIndex(-1), fRenderIndex(-1) {
    // These take indices 0 and 1, which the hook reaches as ids 1 and 2.
    fUpdateIndex = Allocate("update");
    fRenderIndex = Allocate("render");
}

Profiling::~Profiling() {
    for (ProfilingList* list : fLists) {
        delete list;
    }
}

int32_t Profiling::Allocate(const char* name) {
    // Lists are allocated one by one, so growing the vector leaves a ProfilingList* held by a
    // scope or the open stack valid.
    fLists.push_back(new ProfilingList(name));
    return static_cast<int32_t>(fLists.size()) - 1;
}

ProfilingList* Profiling::GetList(int32_t index) const {
    return index >= 0 && index < GetCount() ? fLists[static_cast<size_t>(index)] : nullptr;
}

ProfilingList* Profiling::Find(const char* name) const {
    if (!name) {
        return nullptr;
    }
    for (ProfilingList* list : fLists) {
        if (list->fName == name) {
            return list;
        }
    }
    return nullptr;
}

bool Profiling::Open(ProfilingList* list) {
    // Refusing an open list keeps it from being linked into the stack twice, which would make
    // fNext a cycle.
    if (!list || list->fIsOpen) {
        return false;
    }
    list->fNext = fActive;
    list->fIsOpen = true;
    fActive = list;
    return true;
}

void Profiling::AddEntry(ProfilingList& list, const void* label, int32_t kind) {
    list.fFront.push_back(ProfilingEntry{label, kind, Now()});
}

void Profiling::End(ProfilingList* list) {
    if (!list || !list->fIsOpen) {
        return;
    }
    // With "render" opened over "update", ending "update" first ends "render"; the inner End moves
    // fActive down one list, so the loop stops at list.
    while (fActive && fActive != list) {
        End(fActive);
    }
    // The buffers keep their storage: steady frames allocate nothing.
    list->fFront.swap(list->fBack);
    list->fFront.clear();
    // The name pointer stays good because the lists live until the Profiling is destroyed. The
    // time of -1 makes PushTimings write false.
    if (ProfilingList* outer = list->fNext) {
        outer->fFront.push_back(ProfilingEntry{list->GetName(), ProfilingEntry::kLabel, -1});
    }
    fActive = list->fNext;
    list->fNext = nullptr;
    list->fIsOpen = false;
}

void Profiling::Hook(short id, int active, void* userData) {
    auto* profiling = static_cast<Profiling*>(userData);
    if (!profiling) {
        return;
    }
    ProfilingList* list = profiling->GetList(static_cast<int32_t>(id) - 1);
    if (!list) {
        return;
    }
    if (active) {
        profiling->Open(list);
    } else if (list == profiling->fActive) {
        profiling->End(list);
    }
}

int Profiling::PushTimings(lua_State* L, int tableIndex, const char* name) const {
    const ProfilingList* list = Find(name);
    if (!list || !lua_istable(L, tableIndex)) {
        return 0;
    }
    // Pushing values shifts what a negative index means, so make it absolute first: with 5 values
    // on the stack, -1 becomes 5. Pseudo-indices, at or below LUA_REGISTRYINDEX, stay as they are.
    if (tableIndex < 0 && tableIndex > LUA_REGISTRYINDEX) {
        tableIndex = lua_gettop(L) + tableIndex + 1;
    }
    const std::vector<ProfilingEntry>& entries = list->fBack;
    // Offsets count from the first entry that has a time.
    int64_t base = -1;
    for (const ProfilingEntry& entry : entries) {
        if (entry.time >= 0) {
            base = entry.time;
            break;
        }
    }
    int c = 1;
    int32_t previousListenerKind = -1;
    for (const ProfilingEntry& entry : entries) {
        if (entry.kind == ProfilingEntry::kLabel && entry.label) {
            lua_pushstring(L, static_cast<const char*>(entry.label));
        } else if ((entry.kind == ProfilingEntry::kTableListener || entry.kind == ProfilingEntry::kFunctionListener) &&
                   entry.label) {
            // A change of listener kind writes a header pair first, the marker text and false, so
            // the first listener fills four slots, not two.
            if (entry.kind != previousListenerKind) {
                lua_pushstring(L, entry.kind == ProfilingEntry::kTableListener ? "@tableListeners"
                                                                               : "@functionListeners");
                lua_rawseti(L, tableIndex, c);
                lua_pushboolean(L, 0);
                lua_rawseti(L, tableIndex, c + 1);
                c += 2;
            }
            previousListenerKind = entry.kind;
            lua_pushlightuserdata(L, const_cast<void*>(entry.label));
        } else {
            lua_pushnil(L);
        }
        lua_rawseti(L, tableIndex, c);
        if (entry.time < 0) {
            lua_pushboolean(L, 0);
        } else {
            const uint64_t elapsed = entry.time > base ? static_cast<uint64_t>(entry.time - base) : 0;
            lua_pushnumber(L, static_cast<lua_Number>(Vun_AbsoluteToMicroseconds(elapsed)));
        }
        lua_rawseti(L, tableIndex, c + 1);
        c += 2;
    }
    return c - 1;
}

// ----------------------------------------------------------------------------
// ProfilingScope

ProfilingScope::ProfilingScope(Profiling* profiling, int32_t index)
    : fProfiling(profiling), fList(profiling ? profiling->GetList(index) : nullptr), fOpened(false) {
    if (fList) {
        // Stays false when the list is already open elsewhere; entries of this scope then still
        // join that run, and whoever opened it ends it.
        fOpened = fProfiling->Open(fList);
    }
}

ProfilingScope::~ProfilingScope() {
    if (fOpened) {
        fProfiling->End(fList);
    }
}

void ProfilingScope::AddEntry(const char* label) {
    if (fList) {
        Profiling::AddEntry(*fList, label, ProfilingEntry::kLabel);
    }
}

// ----------------------------------------------------------------------------
// ProfilingSum

ProfilingSum::ProfilingSum(const char* name, bool isNameHidden)
    : fNext(sFirstSum), fName(name), fIsNameHidden(isNameHidden), fTotal(0), fCount(0), fDepth(0), fStart(0), fIsTiming(false) {
    sFirstSum = this;
}

ProfilingSum::~ProfilingSum() {
    for (ProfilingSum** link = &sFirstSum; *link; link = &(*link)->fNext) {
        if (*link == this) {
            *link = fNext;
            break;
        }
    }
}

ProfilingSum* ProfilingSum::GetFirst() {
    return sFirstSum;
}

void ProfilingSum::SetEnabled(bool on) {
    sSumsEnabled = on;
}

bool ProfilingSum::IsEnabled() {
    return sSumsEnabled;
}

void ProfilingSum::ResetAll() {
    // A section being timed keeps its start, so its whole duration is added after the reset.
    for (ProfilingSum* sum = sFirstSum; sum; sum = sum->fNext) {
        sum->fTotal = 0;
        sum->fCount = 0;
    }
}

int ProfilingSum::PushSums(lua_State* L, int tableIndex) {
    if (!lua_istable(L, tableIndex)) {
        return 0;
    }
    if (tableIndex < 0 && tableIndex > LUA_REGISTRYINDEX) {
        tableIndex = lua_gettop(L) + tableIndex + 1;
    }
    int filled = 0;
    for (ProfilingSum* sum = sFirstSum; sum; sum = sum->fNext) {
        if (0 == sum->fCount) {
            continue;
        }
        // A nil here leaves a hole in the table, so readers must go by the returned slot count,
        // not the table's length.
        if (sum->fIsNameHidden || !sum->fName) {
            lua_pushnil(L);
        } else {
            lua_pushstring(L, sum->fName);
        }
        lua_rawseti(L, tableIndex, filled + 1);
        lua_pushinteger(L, static_cast<lua_Integer>(Vun_AbsoluteToMicroseconds(sum->fTotal)));
        lua_rawseti(L, tableIndex, filled + 2);
        lua_pushinteger(L, static_cast<lua_Integer>(sum->fCount));
        lua_rawseti(L, tableIndex, filled + 3);
        filled += 3;
    }
    return filled;
}

void ProfilingSum::Enter() {
    // Depth counts even while sums are off, so switching them on inside a section starts timing at
    // its next outermost entry. Nested calls do not restart the clock: two Enters and two Leaves
    // add one to the count.
    if (0 == fDepth++ && sSumsEnabled) {
        fStart = Vun_GetAbsoluteTime();
        fIsTiming = true;
    }
}

void ProfilingSum::Leave() {
    if (fDepth <= 0) {
        return;
    }
    // fIsTiming decides here, not the switch: a section begun while sums were on is still counted
    // if they are switched off midway.
    if (0 == --fDepth && fIsTiming) {
        const uint64_t now = Vun_GetAbsoluteTime();
        fTotal += now > fStart ? now - fStart : 0;
        ++fCount;
        fIsTiming = false;
    }
}

} // namespace Vun
