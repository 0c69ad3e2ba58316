// Advances every playing sprite once per display update. Sprites removed
// while the player runs (deleted by a collection inside a "sprite" listener,
// say) are never visited again and leave the list when the run ends.
#pragma once

#include "Vun_Array.h"

#include <cstdint>

struct lua_State;

namespace Vun {

class SpriteObject;

class SpritePlayer {
public:
    explicit SpritePlayer(Vun_Allocator* allocator);
    ~SpritePlayer();

    SpritePlayer(const SpritePlayer&) = delete;
    SpritePlayer& operator=(const SpritePlayer&) = delete;

    // Nothing for null or a sprite already listed.
    void AddSprite(SpriteObject* sprite);
    // Nothing when absent; deferred to the end of a run during one.
    void RemoveSprite(SpriteObject* sprite);
    // Updates the sprites listed when the run began, at time (ms).
    void Run(lua_State* L, uint64_t time);

    uint64_t GetTime() const { return fTime; }
    int32_t GetSpriteCount() const { return fSprites.Length(); }

private:
    int32_t Find(const SpriteObject* sprite) const;

    uint64_t fTime;
    Array<SpriteObject*> fSprites;
    Array<int32_t> fPendingRemovals; // ascending
    bool fIsUpdating;
};

} // namespace Vun
