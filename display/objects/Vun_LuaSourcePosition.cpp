#include "Vun_LuaSourcePosition.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

extern "C" {
#include "lua.h"
}

namespace Vun {

namespace {

// The short names seen so far, numbered from 1; never shrinks, so a number
// stays valid for the process's life.
class SourceNames {
public:
    uint32_t Intern(const char* name) {
        std::lock_guard<std::mutex> lock(fMutex);
        auto found = fIds.find(name);
        if (found != fIds.end()) {
            return found->second;
        }
        fNames.emplace_back(name);
        const uint32_t id = static_cast<uint32_t>(fNames.size());
        fIds.emplace(fNames.back(), id);
        return id;
    }
    std::string Name(uint32_t id) {
        std::lock_guard<std::mutex> lock(fMutex);
        return id >= 1 && id <= fNames.size() ? fNames[id - 1] : std::string();
    }

private:
    std::mutex fMutex;
    std::vector<std::string> fNames;
    std::unordered_map<std::string, uint32_t> fIds;
};

SourceNames& Names() {
    static SourceNames* names = new SourceNames; // outlives every static object that may still record
    return *names;
}

// The last chunk source seen on this thread and its name's number. The short
// name depends only on the source's length, its first LUA_IDSIZE characters
// and its last LUA_IDSIZE characters, so comparing those (not the pointer,
// which a collected chunk's successor may reuse) tells whether it is the same.
constexpr size_t kKeep = 64;
static_assert(kKeep > LUA_IDSIZE, "the kept ends must cover the short name");

struct LastSource {
    size_t length = static_cast<size_t>(-1);
    uint32_t id = 0;
    char head[kKeep];
    char tail[kKeep];

    bool Matches(const char* source, size_t n) const {
        if (n != length) {
            return false;
        }
        if (n <= kKeep) {
            return std::memcmp(head, source, n) == 0;
        }
        return std::memcmp(head, source, kKeep) == 0 && std::memcmp(tail, source + n - kKeep, kKeep) == 0;
    }
    void Keep(const char* source, size_t n, uint32_t newId) {
        length = n;
        id = newId;
        std::memcpy(head, source, n < kKeep ? n : kKeep);
        if (n > kKeep) {
            std::memcpy(tail, source + n - kKeep, kKeep);
        }
    }
};

thread_local LastSource tLast;

uint32_t SourceId(const char* source, size_t length) {
    if (tLast.Matches(source, length)) {
        return tLast.id;
    }
    char name[LUA_IDSIZE];
    lua_chunkid(name, source);
    const uint32_t id = Names().Intern(name);
    tLast.Keep(source, length, id);
    return id;
}

} // namespace

bool LuaSourcePosition::Record(lua_State* L, int level) {
    const char* source = nullptr;
    size_t length = 0;
    int line = 0;
    unsigned int* tag = nullptr;
    if (!lua_getsourcelinetag(L, level, &source, &length, &line, &tag) || line <= 0) {
        return false;
    }
    // The function keeps its source's number once worked out.
    if (*tag == 0) {
        *tag = SourceId(source, length);
    }
    fSource = *tag;
    fLine = line;
    return true;
}

std::string LuaSourcePosition::ToString() const {
    if (fSource == 0) {
        return std::string();
    }
    char digits[16];
    const int n = std::snprintf(digits, sizeof(digits), ":%d: ", static_cast<int>(fLine));
    return Names().Name(fSource) + std::string(digits, static_cast<size_t>(n));
}

} // namespace Vun
