// Events that happen at a point of the screen (touches, taps, drags, mouse
// events). They are offered to the display objects under that point, top-most
// first, before the Runtime object hears of them; touches may instead go to
// the object that holds their focus.
#pragma once

#include "Vun_Event.h"

#include <cstdint>

namespace Vun {

class BitmapMask;
class Display;
class DisplayObject;
class GroupObject;
class HitTestObject;
class Matrix;

class HitEvent : public VirtualEventBase {
public:
    static const char kName[];

    // x, y in screen points.
    HitEvent(float x, float y);

    const char* Name() const override { return kName; }
    int Push(lua_State* L) const override;
    // The hit dispatch: the stage's focus object, else the objects under the
    // point; Runtime when nobody handled it.
    void Dispatch(lua_State* L, Runtime& runtime) const override;

    // The listener-mask bit that an object must have to be offered this event;
    // 0 reaches groups, the stage and Runtime only.
    virtual uint8_t GetListenerMask() const { return 0; }
    // The focus-chain dispatch from focus (touch classes only); nothing goes
    // to Runtime. True when an object handled it.
    virtual bool DispatchToFocus(lua_State* L, Runtime& runtime, DisplayObject& focus) const;

    void SetId(const void* id) { fId = id; }
    const void* GetId() const { return fId; }
    float GetX() const { return fX; }
    float GetY() const { return fY; }
    float GetXScreen() const { return fXScreen; }
    float GetYScreen() const { return fYScreen; }

    // The mask test of a masked object: srcToStage maps the masked object's
    // space to the stage; x, y are content coordinates.
    static bool MaskHitTest(BitmapMask& mask, const Matrix& srcToStage, float x, float y);
    // Objects removed from the tree during a dispatch wait in the display's
    // hit-test orphanage; afterwards they go on to the regular orphanage.
    static void ReleaseHitTestOrphans(Display& display);

protected:
    // Screen points to content coordinates of display.
    static void ScreenToContent(const Display& display, float& x, float& y);
    // Converts the position and runs the hit dispatch; true when handled.
    // Nothing goes to Runtime here.
    bool DispatchToHitObjects(lua_State* L, Runtime& runtime) const;
    bool DispatchToFocusChain(lua_State* L, Runtime& runtime, DisplayObject& start) const;

    // x, y: content coordinates; the screen position until the dispatch
    // converts xScreen, yScreen (the position as the platform reported it, in
    // points of the GL view) into them.
    mutable float fX;
    mutable float fY;
    float fXScreen;
    float fYScreen;
    mutable double fTime;
    const void* fId;

private:
    static void CollectCandidates(HitTestObject& node, GroupObject& group, const Matrix& parentToStage, float x,
                                  float y, const Display& display);
    bool Walk(lua_State* L, HitTestObject& node) const;
};

class TouchEvent : public HitEvent {
public:
    enum Phase : int16_t { kBegan = 0, kMoved, kStationary, kEnded, kCancelled, kNumPhases };

    static const char* StringForPhase(int phase);

    // All positions in screen points; the id is set afterwards.
    TouchEvent(int phase, float x, float y, float xStart, float yStart, float pressure);

    int Push(lua_State* L) const override;
    void Dispatch(lua_State* L, Runtime& runtime) const override;
    uint8_t GetListenerMask() const override;
    bool DispatchToFocus(lua_State* L, Runtime& runtime, DisplayObject& focus) const override;

    int GetPhase() const { return fPhase; }
    float GetPressure() const { return fPressure; }
    float GetXStart() const { return fXStart; }
    float GetYStart() const { return fYStart; }
    float GetXStartScreen() const { return fXStartScreen; }
    float GetYStartScreen() const { return fYStartScreen; }
    // xScreen - xStartScreen and yScreen - yStartScreen: never converted to
    // content units.
    float GetXDeltaScreen() const { return fXDeltaScreen; }
    float GetYDeltaScreen() const { return fYDeltaScreen; }

protected:
    void ConvertStart(const Display& display) const;

    int16_t fPhase;
    // xStartScreen, yStartScreen: where the touch began, screen points;
    // xStart, yStart: the same in content coordinates once converted.
    float fXStartScreen;
    float fYStartScreen;
    mutable float fXStart;
    mutable float fYStart;
    float fPressure;
    float fXDeltaScreen;
    float fYDeltaScreen;
};

// "relativeTouch": touches of a touch surface that is not the screen; they go
// to Runtime only.
class RelativeTouchEvent : public TouchEvent {
public:
    static const char kName[];
    RelativeTouchEvent(int phase, int64_t tapCount, float x, float y);

    const char* Name() const override { return kName; }
    int Push(lua_State* L) const override;
    void Dispatch(lua_State* L, Runtime& runtime) const override;

private:
    int64_t fTapCount;
};

class TapEvent : public HitEvent {
public:
    static const char kName[];
    TapEvent(int32_t numTaps, float x, float y) : HitEvent(x, y), fNumTaps(numTaps) {}

    const char* Name() const override { return kName; }
    int Push(lua_State* L) const override;
    uint8_t GetListenerMask() const override;

    int32_t GetNumTaps() const { return fNumTaps; }

private:
    int32_t fNumTaps;
};

// "drag": never offered to leaf objects, only to hit groups, the stage and
// Runtime.
class DragEvent : public HitEvent {
public:
    static const char kName[];
    DragEvent(float xStart, float yStart, float x, float y)
        : HitEvent(x, y), fXDelta(x - xStart), fYDelta(y - yStart)
    {
    }

    const char* Name() const override { return kName; }
    int Push(lua_State* L) const override;

private:
    float fXDelta;
    float fYDelta;
};

class MouseEvent : public HitEvent {
public:
    static const char kName[];
    enum Type { kGeneric = 0, kUp, kDown, kDrag, kMove, kScroll, kNumTypes };

    MouseEvent(int type, int32_t clickCount, bool isPrimaryButtonDown, bool isSecondaryButtonDown,
               bool isMiddleButtonDown, bool isShiftDown, bool isAltDown, bool isCtrlDown, bool isCommandDown,
               float x, float y, float scrollX, float scrollY);

    const char* Name() const override { return kName; }
    int Push(lua_State* L) const override;
    uint8_t GetListenerMask() const override;

private:
    int32_t fType;
    bool fIsPrimaryButtonDown;
    bool fIsSecondaryButtonDown;
    bool fIsMiddleButtonDown;
    float fScrollX;
    float fScrollY;
    bool fIsShiftDown;
    bool fIsAltDown;
    bool fIsCtrlDown;
    bool fIsCommandDown;
    int32_t fClickCount;
};

// Several touches of one moment, all in one phase; each goes to the object
// that holds its focus, or through the hit dispatch.
class MultitouchEvent : public VirtualEventBase {
public:
    MultitouchEvent(const TouchEvent* touches, int32_t count) : fTouches(touches), fCount(count) {}

    const char* Name() const override { return HitEvent::kName; }
    void Dispatch(lua_State* L, Runtime& runtime) const override;

private:
    const TouchEvent* fTouches;
    int32_t fCount;
};

} // namespace Vun
