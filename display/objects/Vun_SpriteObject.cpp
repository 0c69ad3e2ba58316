/*
 * Plays sprite animations: Lua tables become sequences of sheet frames, and a sprite steps through
 * its current one as its player's clock advances. A sequence turns a play position, which counts
 * on through repeats and bounces, into a sheet frame or a start time. The sprite keeps that
 * position in fFrameCounter, and ShowFrame puts the result into the fill paint and the bounds.
 * Update derives the position from the time since fStartTime, shifted by fTimeOffset and
 * multiplied by the time scale; Play, Pause, SetFrame and SetTimeScale adjust those values so that
 * playback continues at the right place. Initialize has to run before frames can be shown, since
 * it installs the paint that ShowFrame changes.
 */
#include "Vun_SpriteObject.h"

#include "Vun_ImageSheetPaint.h"
#include "Vun_Lua.h"
#include "Vun_NumberConversion.h"
#include "Vun_ObjectEvent.h"
#include "Vun_ShapePath.h"
#include "Vun_SpritePlayer.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>

namespace Vun {

namespace {

// 2^-23 is the gap between 1 and the next larger float, so a scale this close to 1 is used as
// exactly 1.
constexpr float kTimeScaleEpsilon = 1.0f / 8388608.0f; // 2^-23

// Saturates instead of wrapping, so sums and products made in 64 bits stay ordered when stored in
// 32.
int32_t Clamp32(int64_t value) {
    return value > INT32_MAX ? INT32_MAX : (value < INT32_MIN ? INT32_MIN : static_cast<int32_t>(value));
}

// The position within one pass of play position k.
int32_t PositionInPass(int64_t k, int32_t frames, int32_t direction) {
    // A bounce pass shows both end frames once: 4 frames give 0 1 2 3 2 1, a period of 6. One
    // bouncing frame gives period 0, which must not reach the modulo below.
    const int64_t period = direction == SpriteObjectSequence::kBounce ? 2 * static_cast<int64_t>(frames) - 2 : frames;
    if (period <= 0) {
        return 0;
    }
    int64_t j = k % period;
    // The way back is mirrored: with 4 frames, k = 4 gives 2 * 4 - 2 - 4 = 2.
    if (j >= frames) {
        j = 2 * static_cast<int64_t>(frames) - 2 - j;
    }
    return static_cast<int32_t>(j);
}

} // namespace

// ----------------------------------------------------------------------------
// SpriteObjectSequence

SpriteObjectSequence::SpriteObjectSequence(Vun_Allocator* allocator)
    : fPaint(nullptr), fSheet(), fName(allocator), fTime(0.0f), fFrameTimes(nullptr), fFrameTimeCount(0), fTimePerFrame(0.0f),
      fFrameCount(0), fStart(-1), fFrames(nullptr), fLoopCount(0), fDirection(kForward) {}

// A sprite's path may still hold this paint as its fill, so the sprite clears the fill before it
// deletes its sequences.
SpriteObjectSequence::~SpriteObjectSequence() {
    delete fPaint;
    fSheet.Release();
    delete[] fFrameTimes;
    delete[] fFrames;
}

// Builds a sequence from the Lua table at index and leaves the stack as it was. Returns null if
// the value is not a table, or if there is neither a positive start nor a non-empty frames list;
// otherwise the caller owns the result. A created sequence has at least one frame, which GetFrame
// and the division for fTimePerFrame depend on.
SpriteObjectSequence* SpriteObjectSequence::Create(Vun_Allocator* allocator, lua_State* L, int index) {
    // A relative index would point elsewhere once fields are pushed, so it is made absolute;
    // pseudo-indices are left as they are.
    if (index < 0 && index > LUA_REGISTRYINDEX) {
        index = lua_gettop(L) + index + 1;
    }
    if (!lua_istable(L, index)) {
        return nullptr;
    }
    // Held by a smart pointer so that the early returns below free the half-built sequence.
    std::unique_ptr<SpriteObjectSequence> sequence(new SpriteObjectSequence(allocator));
    SpriteObjectSequence& s = *sequence;

    lua_getfield(L, index, "name");
    if (const char* name = lua_tostring(L, -1)) {
        s.fName.Set(name);
    }
    lua_pop(L, 1);
    const int32_t start = Lua::Int32Field(L, index, "start");
    const int32_t loopCount = Lua::Int32Field(L, index, "loopCount");
    lua_getfield(L, index, "loopDirection");
    const char* direction = lua_tostring(L, -1);
    s.fDirection = (direction && 0 == strcasecmp(direction, "bounce")) ? kBounce : kForward;
    lua_pop(L, 1);

    // A positive start selects a run of consecutive sheet frames; a missing or non-positive one
    // requires an explicit list. fStart = -1 later tells GetFrame to read the list.
    if (start <= 0) {
        lua_getfield(L, index, "frames");
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            return nullptr;
        }
        const int count = static_cast<int>(lua_objlen(L, -1));
        if (count <= 0) {
            // A sequence of no frames has nothing to show.
            lua_pop(L, 1);
            return nullptr;
        }
        s.fFrameCount = count;
        s.fFrames = new int32_t[count];
        for (int k = 1; k <= count; ++k) {
            lua_rawgeti(L, -1, k);
            // Lua frame numbers start at 1 and the stored ones at 0. Subtracting in 64 bits keeps
            // INT32_MIN from overflowing.
            s.fFrames[k - 1] = Clamp32(static_cast<int64_t>(Lua::ToInt32(L, -1)) - 1);
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        s.fStart = -1;
    } else {
        const int32_t count = Lua::Int32Field(L, index, "count");
        s.fFrameCount = count < 2 ? 1 : count;
        s.fStart = start - 1;
    }

    lua_getfield(L, index, "time");
    if (lua_type(L, -1) == LUA_TNUMBER) {
        const double time = lua_tonumber(L, -1);
        // Zero, negative, NaN and too large times all fail this test and become 0.
        s.fTime = time > 0.0 && time < 3.0e38 ? static_cast<float>(time) : 0.0f;
    } else if (lua_istable(L, -1)) {
        const int length = static_cast<int>(lua_objlen(L, -1));
        if (length > 0) {
            // Only the given durations are stored (the frame count may be far
            // larger); frames after them take the last one.
            s.fFrameTimeCount = std::min<int32_t>(s.fFrameCount, length);
            s.fFrameTimes = new float[s.fFrameTimeCount];
            for (int32_t k = 0; k < s.fFrameTimeCount; ++k) {
                lua_rawgeti(L, -1, k + 1);
                const int32_t value = Lua::ToInt32(L, -1);
                lua_pop(L, 1);
                // Durations below 1 are raised to 1, so no frame has a zero or negative length.
                s.fFrameTimes[k] = static_cast<float>(value < 2 ? 1 : value);
            }
        }
    }
    lua_pop(L, 1);

    // The sign of loopCount is ignored. INT32_MIN has no positive counterpart in 32 bits, so it is
    // replaced before std::abs sees it.
    s.fLoopCount = loopCount == INT32_MIN ? INT32_MAX : std::abs(loopCount);
    // The time is spread over the frames of one forward run, not over a bounce pass: time 1000
    // with 4 frames gives 250 per frame, so the 6 steps of a bounce pass take 1500.
    s.fTimePerFrame = static_cast<float>(std::trunc(s.fTime)) / static_cast<float>(s.fFrameCount);

    lua_getfield(L, index, "sheet");
    if (ImageSheetRef* ref = ImageSheet::ToUserdata(L, -1)) {
        // The paint exists only for a sequence that names a sheet; without one GetPaint gives null
        // and SetSequence falls back to the sprite's own paint.
        if (!ref->IsNull() && s.fSheet.IsNull() && !s.fPaint) {
            s.fSheet = *ref;
            s.fPaint = ImageSheetPaint::New(s.fSheet);
        }
    }
    lua_pop(L, 1);
    return sequence.release();
}

// Maps a position in the sequence to a 0-based sheet frame. Positions outside the sequence take
// its first or last frame; whether the sheet has that frame is checked later, in ShowFrame.
int32_t SpriteObjectSequence::GetFrame(int32_t position) const {
    if (position < 0) position = 0;
    if (position >= fFrameCount) position = fFrameCount - 1;
    return fStart >= 0 ? Clamp32(static_cast<int64_t>(fStart) + position) : fFrames[position];
}

// Number of play positions before the sequence ends or, with loopCount 0, in one pass that Update
// repeats endlessly. A counted bounce has one extra position to finish on the first frame: 4
// frames and 2 loops give 2 * 2 * 3 + 1 = 13. The products fit in 64 bits and are then saturated.
int32_t SpriteObjectSequence::GetEffectiveNumFrames() const {
    const int64_t f = fFrameCount;
    const int64_t n = fLoopCount;
    int64_t total;
    if (fDirection == kBounce) {
        if (n == 0) {
            total = f == 1 ? 1 : 2 * f - 2;
        } else {
            total = f < 2 ? n : 2 * n * (f - 1) + 1;
        }
    } else {
        total = f * (n > 1 ? n : 1);
    }
    return Clamp32(total);
}

// Total duration of the first m positions of a forward run. Durations must be stored, as the last
// one is read even for m = 0. With 100 and 200 stored, m = 4 gives 300 + 2 * 200 = 700.
double SpriteObjectSequence::SumOfFrameTimes(int64_t m) const {
    // Positions past the stored durations all take the last one.
    const int64_t stored = std::min<int64_t>(m, fFrameTimeCount);
    double sum = 0.0;
    for (int64_t j = 0; j < stored; ++j) {
        sum += fFrameTimes[j];
    }
    return sum + static_cast<double>(m - stored) * fFrameTimes[fFrameTimeCount - 1];
}

// Play time at which position n begins, before any time scale. It works with whole passes instead
// of adding up n durations, so a large n costs no more than a small one.
int32_t SpriteObjectSequence::GetTimeForFrame(int32_t n) const {
    if (n <= 0) {
        return 0;
    }
    if (fFrameTimes) {
        // Whole passes, then the part of the last one; positions past one
        // pass take the durations of the frames they show.
        const int64_t f = fFrameCount;
        const bool bounce = fDirection == kBounce && f > 1;
        const int64_t period = bounce ? 2 * f - 2 : f;
        // Forward run plus the way back, which repeats neither the last frame nor the first.
        // Durations 10 20 30 40 give 100 + 60 - 10 = 150, the sum of 10 20 30 40 30 20.
        const double passSum = bounce ? SumOfFrameTimes(f) + SumOfFrameTimes(f - 1) - SumOfFrameTimes(1)
                                      : SumOfFrameTimes(f);
        const int64_t passes = n / period;
        const int64_t rest = n % period;
        double sum = static_cast<double>(passes) * passSum;
        if (rest <= f) {
            sum += SumOfFrameTimes(rest);
        } else {
            // The position lies on the way back, so the part of it not yet played is subtracted.
            // With the durations 10 20 30 40 and rest = 5: 100 + 60 - SumOfFrameTimes(2) = 130,
            // the sum of 10 20 30 40 30.
            sum += SumOfFrameTimes(f) + SumOfFrameTimes(f - 1) - SumOfFrameTimes(2 * f - 1 - rest);
        }
        return Vun_SaturatingCast<int32_t>(sum);
    }
    return Vun_SaturatingCast<int32_t>(static_cast<double>(fTimePerFrame) * n);
}

// Sheet frame for play position i, which is clamped to the sequence's length. phase may be null;
// it is written only at the start of a pass or at the turn of a bounce, so the caller must set a
// default first.
int32_t SpriteObjectSequence::GetEffectiveFrame(int32_t i, int32_t* phase) const {
    const int64_t f = fFrameCount;
    const int64_t n = fLoopCount;
    const int64_t index = i < 0 ? 0 : i;
    if (fDirection == kBounce) {
        const int64_t g = 2 * f - 2;
        int64_t p = 0;
        if (n == 0) {
            p = g == 0 ? 0 : std::min<int64_t>(index, 2 * f - 3) % g;
        } else if (f >= 2) {
            p = std::min<int64_t>(index, 2 * n * (f - 1)) % g;
        }
        // Way back of a bounce: with 4 frames, p = 4 shows position 2. It returns before the phase
        // is touched, as these positions are neither a turn nor a start.
        if (p >= f) {
            return GetFrame(static_cast<int32_t>(2 * f - p - 2));
        }
        if (phase) {
            if (p == f - 1) {
                *phase = SpriteEvent::kBounce;
            } else if (p == 0) {
                *phase = SpriteEvent::kLoop;
            }
        }
        return GetFrame(static_cast<int32_t>(p));
    }
    if (fDirection == kForward) {
        int64_t p = std::min<int64_t>(index, f * (n > 1 ? n : 1) - 1);
        if (p >= f && f != 0) {
            p %= f;
        }
        if (phase && p == 0) {
            *phase = SpriteEvent::kLoop;
        }
        return GetFrame(static_cast<int32_t>(p));
    }
    return 0;
}

// ----------------------------------------------------------------------------
// SpriteObject

SpriteObject* SpriteObject::New(Vun_Allocator* allocator, const ImageSheetRef& sheet, SpritePlayer& player) {
    // The sprite takes its initial size from the sheet's first frame, so without a sheet or a
    // first frame there is no sprite and the result is null.
    const ImageFrame* first = sheet.IsNull() ? nullptr : sheet->GetFrame(0);
    if (!first) {
        return nullptr;
    }
    return new SpriteObject(allocator, static_cast<float>(first->GetWidth()), static_cast<float>(first->GetHeight()),
                            sheet, player);
}

SpriteObject::SpriteObject(Vun_Allocator* allocator, float width, float height, const ImageSheetRef& sheet,
                           SpritePlayer& player)
    : RectShapeObject(allocator, width, height), fOwnPaint(nullptr), fSheet(sheet), fSequences(allocator),
      fPlayer(player), fTimeScale(1.0f), fCurrentSequence(0), fFrameCounter(0), fAnchorFrame(nullptr), fStartTime(0),
      fPausedTime(0), fTimeOffset(0), fFrameTimeIndex(0), fFrameEndTime(0.0), fFlags(0) {
    SetClassName("SpriteObject");
}

SpriteObject::~SpriteObject() {
    fPlayer.RemoveSprite(this);
    // The path holds its fill weakly: the paints are the sprite's. A fill
    // that a script set in their place is deleted too.
    Paint* fill = fPath->GetFill();
    // Must be asked before the paints are deleted, because OwnsPaint compares against the
    // sequences' paints. The path then lets go of the fill before any paint is freed.
    const bool ownsFill = OwnsPaint(fill);
    fPath->SetFill(nullptr);
    if (!ownsFill) {
        delete fill;
    }
    delete fOwnPaint;
    for (int32_t i = 0; i < fSequences.Length(); ++i) {
        delete fSequences[i];
    }
    fSequences.Empty();
    fSheet.Release();
}

// True for the sprite's own paint and for the paints of its sequences, which are freed with the
// sprite and must not be deleted when they stop being the fill.
bool SpriteObject::OwnsPaint(const Paint* paint) const {
    if (paint == fOwnPaint) {
        return true;
    }
    for (int32_t i = 0; i < fSequences.Length(); ++i) {
        if (paint == fSequences[i]->GetPaint()) {
            return true;
        }
    }
    return false;
}

// Replaces the fill and deletes the old one only if a script had supplied it. Sheet paints
// survive, so SetSequence can switch back to them.
void SpriteObject::SetFill(Paint* paint) {
    Paint* old = fPath->GetFill();
    ShapeObject::SetFill(paint);
    if (old && old != paint && !OwnsPaint(old)) {
        delete old;
    }
}

// The path is made weak before it gets the paint, so that ownership stays with the sprite. The
// player keeps the sprite registered until the destructor removes it.
void SpriteObject::Initialize(Vun_Allocator*) {
    fPath->SetFillWeak(true);
    fOwnPaint = ImageSheetPaint::New(fSheet);
    SetFill(fOwnPaint);
    fPlayer.AddSprite(this);
}

SpriteObjectSequence* SpriteObject::CurrentSequence() const {
    return (fCurrentSequence >= 0 && fCurrentSequence < fSequences.Length()) ? fSequences[fCurrentSequence]
                                                                            : nullptr;
}

// Restarts the walk over individual durations at the first frame. fFrameEndTime is the play time
// at which the frame at fFrameTimeIndex ends, so the two must change together.
void SpriteObject::ResetFrameTiming() {
    SpriteObjectSequence* sequence = CurrentSequence();
    if (sequence && sequence->HasFrameTimes()) {
        fFrameTimeIndex = 0;
        fFrameEndTime = sequence->GetFrameTime(0);
    }
}

// A sprite without a valid current sequence counts as finished, so callers that test this first do
// not treat it as playing.
bool SpriteObject::IsFinished() const {
    SpriteObjectSequence* sequence = CurrentSequence();
    return !sequence || fFrameCounter >= sequence->GetEffectiveNumFrames();
}

// Takes ownership of the sequence; null is ignored. The first one added becomes current and its
// first frame is shown at once.
void SpriteObject::AddSequence(SpriteObjectSequence* sequence) {
    if (!sequence) {
        return;
    }
    // Once set, this flag stays set. It tells SetSequence that switching sequences may also need
    // another paint.
    if (!(fFlags & kOtherSheetsFlag)) {
        const bool other = !sequence->GetSheet().IsNull() && sequence->GetSheet().GetSheet() != fSheet.GetSheet();
        fFlags = static_cast<uint16_t>(other ? (fFlags | kOtherSheetsFlag) : (fFlags & ~kOtherSheetsFlag));
    }
    fSequences.Append(sequence);
    if (fSequences.Length() == 1) {
        fCurrentSequence = 0;
        ResetFrameTiming();
        ShowFrame(sequence->GetEffectiveFrame(0, nullptr));
    }
}

// Puts a sheet frame into the fill paint and resizes the sprite to it. Frames outside the sheet
// are clamped; with any fill other than a sheet paint nothing changes.
void SpriteObject::ShowFrame(int32_t frame) {
    Paint* fill = fPath->GetFill();
    auto* paint = fill ? static_cast<ImageSheetPaint*>(fill->AsPaint(Paint::kImageSheet)) : nullptr;
    if (!paint || paint->GetSheet().IsNull()) {
        return;
    }
    const ImageSheet& sheet = *paint->GetSheet().GetSheet();
    const int32_t count = sheet.GetNumFrames();
    if (count <= 0) {
        return;
    }
    frame = frame < 0 ? 0 : (frame >= count ? count - 1 : frame);
    paint->SetFrame(frame);
    const ImageFrame* record = sheet.GetFrame(frame);
    SetSelfBounds(static_cast<float>(record->GetWidth()), static_cast<float>(record->GetHeight()));
    // The flag still describes the previous frame here, so the transform is also renewed when
    // going from a trimmed frame to an untrimmed one. It must be updated only after this test.
    if (record->IsTrimmed() || (fFlags & kTrimmedFlag)) {
        if (sheet.IsTrimCorrected()) {
            fTransform.Invalidate();
        }
        Invalidate(kTransformFlag);
    }
    fFlags = static_cast<uint16_t>(record->IsTrimmed() ? (fFlags | kTrimmedFlag) : (fFlags & ~kTrimmedFlag));
    Invalidate(kGeometryFlag);
    fPath->SetDirty(FillStrokePath::kFillTexture);
}

// Starts or resumes playback. A sequence that has ended is first rewound to its first frame; one
// still running is left alone.
void SpriteObject::Play() {
    SpriteObjectSequence* sequence = CurrentSequence();
    if (fFlags & kEndedFlag) {
        fFlags &= kOtherSheetsFlag;
        fFrameCounter = 0;
        fTimeOffset = 0;
        fPausedTime = 0;
        fStartTime = 0;
        ResetFrameTiming();
        if (sequence) {
            ShowFrame(sequence->GetEffectiveFrame(0, nullptr));
        }
    }
    if ((fFlags & kPlayingFlag) && !IsFinished()) {
        return;
    }
    const uint64_t now = fPlayer.GetTime();
    if (fPausedTime != 0) {
        // Moves the start back by the time already played: paused at 300 and resumed at 5000, it
        // becomes 4700, and the elapsed time goes on from 300. The fallback is 1 because 0 means
        // not started.
        fStartTime = now > fPausedTime ? now - fPausedTime : 1;
        fPausedTime = 0;
    }
    if (!(fFlags & kPlayingFlag)) {
        fFlags |= kPlayingFlag;
        if (fStartTime == 0) {
            fStartTime = now;
        }
    }
}

// Stores the elapsed time for Play to resume from. If that is 0, Play simply starts at the current
// time, which amounts to the same.
void SpriteObject::Pause() {
    if ((fFlags & kPlayingFlag) && !IsFinished()) {
        fPausedTime = fPlayer.GetTime() - fStartTime;
        fStartTime = 0;
        fFlags &= static_cast<uint16_t>(~kPlayingFlag);
    }
}

// Switches to another sequence by name and rewinds it. Null, the current name or an unknown name
// rewinds the current sequence instead. In each case the sprite is stopped and needs Play to move
// again.
void SpriteObject::SetSequence(const char* name) {
    SpriteObjectSequence* current = CurrentSequence();
    const char* currentName = current ? current->GetName() : "";
    if (name && 0 != std::strcmp(name, currentName)) {
        for (int32_t i = 0; i < fSequences.Length(); ++i) {
            if (i == fCurrentSequence || 0 != std::strcmp(fSequences[i]->GetName(), name)) {
                continue;
            }
            SpriteObjectSequence* found = fSequences[i];
            if (fFlags & kOtherSheetsFlag) {
                SetFill(found->GetPaint() ? found->GetPaint() : fOwnPaint);
                Invalidate(kGeometryFlag | kPaintFlag);
            }
            // An anchor frame was chosen for the old sequence, so a real switch drops it and the
            // transform has to be computed anew.
            if (fAnchorFrame) {
                fAnchorFrame = nullptr;
                fTransform.Invalidate();
                Invalidate(kTransformFlag);
            }
            fCurrentSequence = i;
            break;
        }
    }
    // Clears playing, began and ended together, so the next playback reports its beginning again;
    // only the knowledge of other sheets survives.
    fFlags &= kOtherSheetsFlag;
    fFrameCounter = 0;
    fTimeOffset = 0;
    fPausedTime = 0;
    fStartTime = 0;
    ResetFrameTiming();
    if (SpriteObjectSequence* sequence = CurrentSequence()) {
        ShowFrame(sequence->GetEffectiveFrame(0, nullptr));
    }
}

// Jumps to a 0-based position, clamped to the range from 0 to the frame count, without changing
// whether the sprite plays. For timed sequences the clock values are moved too, or the next Update
// would compute its position from the old time.
void SpriteObject::SetFrame(int32_t position) {
    SpriteObjectSequence* sequence = CurrentSequence();
    if (!sequence) {
        return;
    }
    const int32_t count = sequence->GetNumFrames();
    const int32_t p = position < 0 ? 0 : (position > count ? count : position);
    if (sequence->HasTime()) {
        const float t = static_cast<float>(sequence->GetTimeForFrame(p));
        const float s = std::fabs(fTimeScale - 1.0f) < kTimeScaleEpsilon ? 1.0f : fTimeScale;
        // Clock time needed to reach the position at the current scale: at 100 per frame, position
        // 2 with scale 2 needs 200 / 2 = 100.
        const int64_t elapsed = Vun_SaturatingCast<int64_t>(t / s);
        if ((fFlags & kPlayingFlag) && !IsFinished()) {
            const int64_t start = static_cast<int64_t>(fPlayer.GetTime()) - elapsed;
            if (start >= 1) {
                fStartTime = static_cast<uint64_t>(start);
            } else {
                // Too early in the player's time to start that far back: the
                // difference goes into the offset (0 means "not started").
                fStartTime = 1;
                // At time 50 with 200 elapsed, start is -150: fStartTime becomes 1 and 151 is
                // added to the offset, so that 50 - 1 + 151 = 200.
                fTimeOffset += 1 - start;
            }
        } else {
            fPausedTime = static_cast<uint64_t>(elapsed > 0 ? elapsed : 0);
        }
        // The walk over individual durations starts at the first frame again; the next Update
        // steps it forward to the new time.
        ResetFrameTiming();
    }
    fFrameCounter = p;
    ShowFrame(sequence->GetEffectiveFrame(p, nullptr));
}

// Changes the speed without a jump in the animation. For a positive scale the offset is recomputed
// so that scale * (elapsed + offset) keeps its value; other scales are stored without touching the
// offset.
void SpriteObject::SetTimeScale(float scale) {
    SpriteObjectSequence* sequence = CurrentSequence();
    if (sequence && scale > 0.0f) {
        if ((fFlags & kPlayingFlag) && !IsFinished()) {
            const double e = static_cast<double>(fPlayer.GetTime()) - static_cast<double>(fStartTime);
            // With 1000 elapsed, no offset and a change from 1 to 2, the offset becomes 1000 / 2 -
            // 1000 = -500, and 2 * (1000 - 500) is still 1000.
            fTimeOffset = Vun_SaturatingCast<int64_t>(fTimeScale * (e + static_cast<double>(fTimeOffset)) / scale - e);
        } else {
            // While not playing, the reference is the start of the current frame: at frame time
            // 400, with 400 paused and scale 2, the offset is 200 - 400 = -200, and 2 * (400 -
            // 200) = 400.
            fTimeOffset = Vun_SaturatingCast<int64_t>(
                static_cast<double>(sequence->GetTimeForFrame(fFrameCounter)) / scale -
                static_cast<double>(fPausedTime));
        }
    }
    fTimeScale = scale;
}

// Fixes the frame whose size and trim offset the anchor calculations use, so that frames of other
// sizes do not shift the sprite. It holds until SetSequence switches sequences.
void SpriteObject::UseFrameForAnchors(int32_t position) {
    SpriteObjectSequence* sequence = CurrentSequence();
    if (!sequence) {
        return;
    }
    int32_t p = std::min(position, sequence->GetNumFrames() - 1);
    if (p < 0) p = 0;
    Paint* fill = fPath->GetFill();
    auto* paint = fill ? static_cast<ImageSheetPaint*>(fill->AsPaint(Paint::kImageSheet)) : nullptr;
    if (!paint || paint->GetSheet().IsNull()) {
        return;
    }
    fAnchorFrame = paint->GetSheet()->GetFrame(sequence->GetEffectiveFrame(p, nullptr));
    fTransform.Invalidate();
    Invalidate(kTransformFlag);
}

bool SpriteObject::IsPlaying() const {
    return (fFlags & kPlayingFlag) && !IsFinished();
}

// 0-based position within the sequence, not the sheet frame. Repeats are folded away and the way
// back of a bounce is mirrored: 4 frames at counter 5 give 8 - 5 - 2 = 1. After the end it is the
// position where playback stops, 0 for a bounce and the last one otherwise.
int32_t SpriteObject::GetFrame() const {
    SpriteObjectSequence* sequence = CurrentSequence();
    if (!sequence) {
        return 0;
    }
    const int64_t f = sequence->GetNumFrames();
    const bool bounce = sequence->GetDirection() == SpriteObjectSequence::kBounce;
    if (fFlags & kEndedFlag) {
        return bounce ? 0 : static_cast<int32_t>(f - 1);
    }
    const int64_t period = bounce ? 2 * f - 2 : f;
    const int64_t i = period > 0 ? fFrameCounter % period : fFrameCounter;
    return static_cast<int32_t>(i < f ? i : 2 * f - i - 2);
}

int32_t SpriteObject::GetNumFrames() const {
    SpriteObjectSequence* sequence = CurrentSequence();
    return sequence ? sequence->GetNumFrames() : 0;
}

const char* SpriteObject::GetSequenceName() const {
    SpriteObjectSequence* sequence = CurrentSequence();
    return (sequence && sequence->GetName()[0]) ? sequence->GetName() : nullptr;
}

// Reads the frame from the paint itself; -1 means that the fill is not a sheet paint.
int32_t SpriteObject::GetSheetFrame() const {
    Paint* fill = fPath->GetFill();
    auto* paint = fill ? static_cast<ImageSheetPaint*>(fill->AsPaint(Paint::kImageSheet)) : nullptr;
    return paint ? paint->GetFrame() : -1;
}

void SpriteObject::GetSelfBoundsForAnchor(Rect& rect) const {
    if (fAnchorFrame) {
        const float w = static_cast<float>(fAnchorFrame->GetWidth() / 2);
        const float h = static_cast<float>(fAnchorFrame->GetHeight() / 2);
        rect = Rect(-w, -h, w, h);
        return;
    }
    RectShapeObject::GetSelfBoundsForAnchor(rect);
}

// With an anchor frame the result is true even if that frame is untrimmed; the offsets are then 0
// and the base class is not asked.
bool SpriteObject::GetTrimmedFrameOffset(float& dx, float& dy, bool mirror) const {
    if (fAnchorFrame) {
        const bool trimmed = fAnchorFrame->IsTrimmed();
        dx = trimmed ? fAnchorFrame->GetOffsetX() : 0.0f;
        dy = trimmed ? fAnchorFrame->GetOffsetY() : 0.0f;
        return true;
    }
    return RectShapeObject::GetTrimmedFrameOffset(dx, dy, false);
}

// Advances the sprite to the player time now, shows the new frame if there is one and sends at
// most one event. It does nothing unless the sprite is playing, has positions left and has a start
// time that is not in the future.
void SpriteObject::Update(lua_State* L, uint64_t now) {
    if (!(fFlags & kPlayingFlag)) {
        return;
    }
    SpriteObjectSequence* sequence = CurrentSequence();
    if (!sequence) {
        return;
    }
    const int32_t total = sequence->GetEffectiveNumFrames();
    int32_t c = fFrameCounter;
    if (!(c < total && fStartTime <= now)) {
        return;
    }
    const bool emit = (GetListenerMask() & kSpriteListener) != 0;
    int32_t phase = SpriteEvent::kNumPhases; // no event
    int32_t next = -1;
    const int32_t loopCount = sequence->GetLoopCount();
    const bool frameTimes = sequence->HasFrameTimes();

    // The first update after a start or rewind shows the current position without advancing, and
    // reports the beginning.
    if (!(fFlags & kBeganFlag)) {
        fFlags |= kBeganFlag;
        if (emit) phase = SpriteEvent::kBegan;
        next = c;
    } else if (!sequence->HasTime()) {
        // One frame per update.
        c = c < INT32_MAX ? c + 1 : c;
        fFrameCounter = c;
        if (emit) phase = SpriteEvent::kNext;
        // An endless sequence wraps to 0 after its last position. A counted one stops on total -
        // 1, for example 7 for 4 frames played twice, and goes from playing to ended.
        if (loopCount == 0) {
            if (c >= total) {
                c = 0;
                fFrameCounter = 0;
                if (emit) phase = SpriteEvent::kLoop;
            }
        } else if (c >= total - 1) {
            c = total - 1;
            fFrameCounter = c;
            if (!(fFlags & kEndedFlag)) {
                fFlags = static_cast<uint16_t>((fFlags & ~kPlayingFlag) | kEndedFlag);
                if (emit) phase = SpriteEvent::kEnded;
            }
        }
        next = c;
    } else {
        const float s = std::fabs(fTimeScale - 1.0f) < kTimeScaleEpsilon ? 1.0f : fTimeScale;
        // The offset may be negative. The unsigned sum wraps and the cast to 32 bits recovers the
        // sign: 1000 elapsed with offset -1500 gives -500, which is raised to 0 below.
        const int32_t difference =
            static_cast<int32_t>(static_cast<uint32_t>(now - fStartTime + static_cast<uint64_t>(fTimeOffset)));
        float t = s * static_cast<float>(difference);
        if (!(t > 0.0f)) {
            t = 0.0f;
        }
        int32_t k;
        if (!frameTimes) {
            k = Vun_SaturatingCast<int32_t>(t / sequence->GetTimePerFrame());
        } else {
            k = fFrameTimeIndex;
            // Continues from the frame reached last time, so only frames that ended since then are
            // stepped over. With durations 100 and 200 and t = 250, k goes to 1, the end time to
            // 300, and the walk stops.
            while (fFrameEndTime <= t) {
                if (loopCount == 0 ? (k >= total && t <= fFrameEndTime) : k >= total) {
                    break;
                }
                ++k;
                fFrameTimeIndex = k;
                fFrameEndTime += sequence->GetFrameTime(PositionInPass(k, sequence->GetNumFrames(), sequence->GetDirection()));
            }
        }
        int32_t m;
        if (loopCount == 0) {
            m = total > 0 ? k % total : 0;
            // After the first pass k can stay above total, so m < c is what reveals a new pass:
            // total 8, c = 7 and k = 8 give m = 0. fFrameEndTime is not reset, because t also
            // keeps growing across passes.
            if (k >= total && m < c) {
                if (emit) phase = SpriteEvent::kLoop;
                if (frameTimes) fFrameTimeIndex = 0;
                c = 0;
                next = 0;
                fFrameCounter = 0;
            }
        } else {
            m = k;
        }
        // The position only moves forward here; if the time still falls within the current frame,
        // next stays -1 and nothing is redrawn.
        if (c < m) {
            if (emit) phase = SpriteEvent::kNext;
            next = m;
            // A late update may overshoot the end, so the position is held at the last one: total
            // 8 and m = 12 give 7.
            if (loopCount > 0 && m >= total - 1) {
                next = total - 1;
                if (!(fFlags & kEndedFlag)) {
                    fFlags = static_cast<uint16_t>((fFlags & ~kPlayingFlag) | kEndedFlag);
                    if (emit) phase = SpriteEvent::kEnded;
                }
            }
        }
        if (next >= 0) {
            fFrameCounter = next;
        }
    }

    if (next >= 0 && next < total) {
        int32_t out = SpriteEvent::kNext;
        ShowFrame(sequence->GetEffectiveFrame(next, &out));
        // Only a plain step is refined into a bounce or loop event; a beginning or an end keeps
        // its own phase even on such a frame.
        if (emit && phase == SpriteEvent::kNext && out != SpriteEvent::kNext) {
            phase = out;
        }
    }
    if (emit && phase != SpriteEvent::kNumPhases) {
        // The listener may remove the sprite: nothing touches it afterwards.
        Vun_DisplayObjectDispatchEvent(L, *this, SpriteEvent(*this, phase));
    }
}

} // namespace Vun
