/*
 * Keeps the sprites that are to be stepped and calls Update on them in list order, once per run.
 * Outside a run a removal takes the entry out at once. During a run it only clears the entry, so
 * the loop's indices stay valid, and the index waits in a sorted list until the run ends.
 */
#include "Vun_SpritePlayer.h"

#include "Vun_SpriteObject.h"

namespace Vun {

SpritePlayer::SpritePlayer(Vun_Allocator* allocator)
    : fTime(0), fSprites(allocator), fPendingRemovals(allocator), fIsUpdating(false) {}

SpritePlayer::~SpritePlayer() = default;

int32_t SpritePlayer::Find(const SpriteObject* sprite) const {
    for (int32_t i = 0; i < fSprites.Length(); ++i) {
        if (fSprites[i] == sprite) {
            return i;
        }
    }
    return -1;
}

void SpritePlayer::AddSprite(SpriteObject* sprite) {
    if (sprite && Find(sprite) < 0) {
        fSprites.Append(sprite);
    }
}

void SpritePlayer::RemoveSprite(SpriteObject* sprite) {
    const int32_t index = Find(sprite);
    if (index < 0) {
        return;
    }
    if (!fIsUpdating) {
        fSprites.Remove(index, 1);
        return;
    }
    // The sprite may be deleted before the run ends (a collection inside a
    // listener): its entry no longer leads to it.
    sprite->SetBeingRemoved();
    fSprites[index] = nullptr;
    // Halving search for the first entry not below index.
    int32_t low = 0;
    int32_t high = fPendingRemovals.Length();
    while (low < high) {
        const int32_t mid = (low + high) / 2;
        if (fPendingRemovals[mid] < index) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    fPendingRemovals.Insert(low, index);
}

void SpritePlayer::Run(lua_State* L, uint64_t time) {
    fTime = time;
    fIsUpdating = true;
    // Taken before the loop, so a sprite that a listener adds lands past the count and waits for
    // the next run.
    const int32_t count = fSprites.Length();
    for (int32_t i = 0; i < count && i < fSprites.Length(); ++i) {
        SpriteObject* sprite = fSprites[i];
        if (sprite && !sprite->IsBeingRemoved()) {
            sprite->Update(L, time);
        }
    }
    fIsUpdating = false;
    // Highest index first: a removal shifts only the entries behind it, so with 2 and 5 pending,
    // taking out 5 leaves 2 correct.
    for (int32_t i = fPendingRemovals.Length() - 1; i >= 0; --i) {
        fSprites.Remove(fPendingRemovals[i], 1);
    }
    fPendingRemovals.Empty();
}

} // namespace Vun
