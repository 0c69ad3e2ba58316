// Sprites: rectangles filled with an image-sheet paint that show one frame
// of a sheet at a time, playing named sequences of frames forward or back
// and forth, timed or one frame per display update. Each change of frame can
// send a "sprite" event to the sprite.
#pragma once

#include "Vun_ImageSheet.h"
#include "Vun_ShapeObject.h"
#include "Vun_String.h"

#include <cstdint>

struct lua_State;

namespace Vun {

class ImageSheetPaint;
class SpritePlayer;

class SpriteObjectSequence {
public:
    enum Direction : int32_t { kForward = 0, kBounce = 1 };

    // Reads the sequence table at index; null when it names no frames.
    static SpriteObjectSequence* Create(Vun_Allocator* allocator, lua_State* L, int index);
    ~SpriteObjectSequence();

    SpriteObjectSequence(const SpriteObjectSequence&) = delete;
    SpriteObjectSequence& operator=(const SpriteObjectSequence&) = delete;

    // The sheet frame at play position i; phase (when given) becomes 2 at
    // the turn of a bounce and 3 at the start of a loop.
    int32_t GetEffectiveFrame(int32_t i, int32_t* phase) const;
    // Positions in the whole play (all passes).
    int32_t GetEffectiveNumFrames() const;
    int32_t GetTimeForFrame(int32_t n) const;
    int32_t GetStartFrame() const { return fStart >= 0 ? fStart : (fFrames ? fFrames[0] : 0); }
    int32_t GetFrame(int32_t position) const;

    const char* GetName() const { return fName.GetString() ? fName.GetString() : ""; }
    int32_t GetNumFrames() const { return fFrameCount; }
    int32_t GetLoopCount() const { return fLoopCount; }
    int32_t GetDirection() const { return fDirection; }
    bool HasTime() const { return fTime > 0.0f || fFrameTimes; }
    float GetTime() const { return fTime; }
    bool HasFrameTimes() const { return fFrameTimes != nullptr; }
    // The duration of the frame at position j of a pass (frames past the
    // given durations take the last one).
    float GetFrameTime(int32_t j) const {
        return fFrameTimes[j < fFrameTimeCount ? (j < 0 ? 0 : j) : fFrameTimeCount - 1];
    }
    float GetTimePerFrame() const { return fTimePerFrame; }
    ImageSheetPaint* GetPaint() const { return fPaint; }
    const ImageSheetRef& GetSheet() const { return fSheet; }

private:
    explicit SpriteObjectSequence(Vun_Allocator* allocator);
    // The durations of positions 0 .. m - 1 of a pass (m at most a pass).
    double SumOfFrameTimes(int64_t m) const;

    ImageSheetPaint* fPaint;
    ImageSheetRef fSheet;
    String fName;
    float fTime;
    float* fFrameTimes;
    int32_t fFrameTimeCount;
    float fTimePerFrame;
    int32_t fFrameCount;
    int32_t fStart;
    int32_t* fFrames;
    int32_t fLoopCount;
    int32_t fDirection;
};

class SpriteObject : public RectShapeObject {
public:
    enum Flags : uint16_t {
        kPlayingFlag = 0x1,
        kBeganFlag = 0x2,
        kEndedFlag = 0x4,
        kRemovingFlag = 0x8,
        kOtherSheetsFlag = 0x10,
        kTrimmedFlag = 0x20,
    };

    // Null when the sheet has no frames.
    static SpriteObject* New(Vun_Allocator* allocator, const ImageSheetRef& sheet, SpritePlayer& player);

    ~SpriteObject() override;

    // Makes the sprite's own paint its fill and joins the player.
    void Initialize(Vun_Allocator* allocator);
    // Takes ownership; nothing for null.
    void AddSequence(SpriteObjectSequence* sequence);

    void Play();
    void Pause();
    void SetSequence(const char* name);
    // position is 0-based within the current sequence.
    void SetFrame(int32_t position);
    void SetTimeScale(float scale);
    void UseFrameForAnchors(int32_t position);
    // One step of the player at now (ms).
    void Update(lua_State* L, uint64_t now);

    bool IsPlaying() const;
    // Position in the current pass (0-based).
    int32_t GetFrame() const;
    int32_t GetNumFrames() const;
    // Null when the sprite has no sequence or the sequence has no name.
    const char* GetSequenceName() const;
    float GetTimeScale() const { return fTimeScale; }
    int32_t GetSequenceCount() const { return fSequences.Length(); }
    // The sheet frame shown now.
    int32_t GetSheetFrame() const;

    bool IsBeingRemoved() const { return (fFlags & kRemovingFlag) != 0; }
    void SetBeingRemoved() { fFlags |= kRemovingFlag; }

    // The path holds its fill weakly, as the paints are the sprite's; a
    // fill that a script set in their place is deleted when replaced.
    void SetFill(Paint* paint) override;

    void GetSelfBoundsForAnchor(Rect& rect) const override;
    bool GetTrimmedFrameOffset(float& dx, float& dy, bool mirror) const override;
    const LuaProxyVTable& GetProxyVTable() const override;

private:
    SpriteObject(Vun_Allocator* allocator, float width, float height, const ImageSheetRef& sheet,
                 SpritePlayer& player);

    SpriteObjectSequence* CurrentSequence() const;
    // True for the sprite's own paint and its sequences' paints.
    bool OwnsPaint(const Paint* paint) const;
    void ShowFrame(int32_t frame);
    void ResetFrameTiming();
    bool IsFinished() const;

    ImageSheetPaint* fOwnPaint;
    ImageSheetRef fSheet;
    Array<SpriteObjectSequence*> fSequences;
    SpritePlayer& fPlayer;
    float fTimeScale;
    int32_t fCurrentSequence;
    int32_t fFrameCounter;
    const ImageFrame* fAnchorFrame;
    uint64_t fStartTime;
    uint64_t fPausedTime;
    int64_t fTimeOffset;
    int32_t fFrameTimeIndex;
    // Double: single-precision sums stop growing after about 4.6 hours of
    // one-millisecond frames, which would stall the walk for good.
    double fFrameEndTime;
    uint16_t fFlags;
};

} // namespace Vun
