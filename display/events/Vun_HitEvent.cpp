/*
 * Delivers touches, taps, drags and mouse events to the display objects under a point. HitEvent
 * converts the screen position to content coordinates, collects the hit objects in a tree of
 * HitTestObject nodes and walks it until a listener handles the event; a focus object replaces
 * that search with a walk up its parents. What HitEvent::Dispatch finds unhandled goes on to
 * Runtime. Marks on the objects being visited keep those removed by a listener parked until the
 * dispatch is over, when ReleaseHitTestOrphans moves them on.
 */
#include "Vun_HitEvent.h"

#include "Vun_Display.h"
#include "Vun_DisplayObject.h"
#include "Vun_EventFields.h"
#include "Vun_GroupObject.h"
#include "Vun_HitTestObject.h"
#include "Vun_Lua.h"
#include "Vun_LuaContext.h"
#include "Vun_Matrix.h"
#include "Vun_ObjectEvent.h"
#include "Vun_Paint.h"
#include "Vun_Runtime.h"
#include "Vun_StageObject.h"

#include <vector>

namespace Vun {

using namespace EventFields;

namespace
{

// The mask that clips an object's hits: set, and hit tests masked.
BitmapMask* MaskForHitTest(const DisplayObject& object)
{
    return object.IsProperty(DisplayObject::kIsHitTestMasked) ? object.GetMask() : nullptr;
}

} // namespace

const char HitEvent::kName[] = "touch";

// The raw screen position is kept beside fX and fY, which are recomputed from it on dispatch. A
// negative time means the clock has not been read yet.
HitEvent::HitEvent(float x, float y) : fX(x), fY(y), fXScreen(x), fYScreen(y), fTime(-1.0), fId(nullptr)
{
}

int HitEvent::Push(lua_State* L) const
{
    VirtualEventBase::Push(L);
    if (fTime < 0.0)
    {
        // Every listener of one dispatch sees the same time.
        const Runtime* runtime = LuaContext::GetRuntime(L);
        fTime = runtime ? runtime->GetElapsedMS() : 0.0;
    }
    SetNumber(L, "x", fX);
    SetNumber(L, "y", fY);
    SetNumber(L, "time", fTime);
    return 1;
}

void HitEvent::ScreenToContent(const Display& display, float& x, float& y)
{
    // Scale first, then offset: a screen x of 200 with a content scale of 0.5 and an origin offset
    // of 10 gives 90.
    display.SurfaceToScreen(x, y);
    x = x * display.GetContentScaleX() - display.GetXOriginOffset();
    y = y * display.GetContentScaleY() - display.GetYOriginOffset();
}

void HitEvent::Dispatch(lua_State* L, Runtime& runtime) const
{
    LuaStackRestorer restore(L);
    const bool handled = DispatchToHitObjects(L, runtime);
    if (!handled)
    {
        VirtualEventBase::Dispatch(L, runtime);
    }
    // Runs last: the tree of hit nodes is gone by now, so the objects it kept marked can be handed
    // on.
    ReleaseHitTestOrphans(runtime.GetDisplay());
}

bool HitEvent::DispatchToFocus(lua_State*, Runtime&, DisplayObject&) const
{
    return false;
}

bool HitEvent::DispatchToHitObjects(lua_State* L, Runtime& runtime) const
{
    Display& display = runtime.GetDisplay();
    // Start again from the raw position, since converting fX in place a second time would scale
    // and shift it twice.
    fX = fXScreen;
    fY = fYScreen;
    ScreenToContent(display, fX, fY);

    StageObject* stage = display.GetStage();
    if (!stage)
    {
        return false;
    }
    // With a focus set, the objects under the point are not searched; an event the chain leaves
    // unhandled still reaches Runtime through Dispatch.
    if (DisplayObject* focus = stage->GetFocus())
    {
        return DispatchToFocusChain(L, runtime, *focus);
    }

    const Matrix identity;
    stage->UpdateTransform(identity);
    // The nodes keep their targets marked, so that objects removed by a
    // listener wait in the hit-test orphanage until the walk is over.
    HitTestObject root(*stage, nullptr);
    CollectCandidates(root, *stage, identity, fX, fY, display);
    return Walk(L, root);
}

// Fills node with the children of group that contain the point, recursing into groups. The point
// stays in the same coordinates throughout; m maps the group's own space to the stage and serves
// the mask tests. Prepending reverses the order, so the last child is the first one Walk offers
// the event to.
void HitEvent::CollectCandidates(HitTestObject& node, GroupObject& group, const Matrix& parentToStage, float x,
                                 float y, const Display& display)
{
    Matrix m = parentToStage;
    m.Concat(group.GetMatrix());

    for (int32_t i = 0; i < group.NumChildren(); ++i)
    {
        DisplayObject* child = group.ChildAt(i);
        if (!child)
        {
            continue;
        }
        const bool visible = child->IsVisible();
        const bool hitTestable = child->IsHitTestable();
        // A visible object with alpha 0 and an invisible one take part only when hit-testable; a
        // visible one with some alpha takes part regardless.
        const bool candidate = visible ? (child->GetAlpha() != 0 || hitTestable) : hitTestable;
        // An object that holds some touch's focus is not hit by other touches.
        if (!candidate || child->GetFocusId())
        {
            continue;
        }

        if (GroupObject* childGroup = child->AsGroupObject())
        {
            if (!childGroup->HitTest(x, y))
            {
                continue;
            }
            if (BitmapMask* mask = MaskForHitTest(*child))
            {
                Matrix childToStage = m;
                childToStage.Concat(child->GetMatrix());
                if (!childGroup->GetStageBounds().HitTest(x, y) || !MaskHitTest(*mask, childToStage, x, y))
                {
                    continue;
                }
            }
            HitTestObject* groupNode = new HitTestObject(*childGroup, &node);
            CollectCandidates(*groupNode, *childGroup, m, x, y, display);
            // A group takes part only through its hit descendants.
            if (groupNode->NumChildren() > 0)
            {
                node.Prepend(groupNode);
            }
            else
            {
                delete groupNode;
            }
            continue;
        }

        if (child->IsOffScreen() || !child->GetStageBounds().HitTest(x, y))
        {
            continue;
        }
        child->Prepare(display);
        // The flag is on just for this test and then put back, so an object that already had it
        // keeps it.
        const bool wasForced = child->IsProperty(DisplayObject::kIsForceDraw);
        child->SetProperty(DisplayObject::kIsForceDraw, true);
        bool hit = child->HitTest(x, y);
        child->SetProperty(DisplayObject::kIsForceDraw, wasForced);
        if (hit)
        {
            if (BitmapMask* mask = MaskForHitTest(*child))
            {
                Matrix childToStage = m;
                childToStage.Concat(child->GetMatrix());
                hit = MaskHitTest(*mask, childToStage, x, y);
            }
        }
        if (hit)
        {
            node.Prepend(new HitTestObject(*child, &node));
        }
    }
}

// Goes depth first, children before their group, and stops at the first target that handles the
// event. If group G on the stage has hit children A and then B, both listening, the order is B, A,
// G, stage. Leaves are checked against the listener bit beforehand; a group's own target is
// dispatched to without that check.
bool HitEvent::Walk(lua_State* L, HitTestObject& node) const
{
    const uint8_t bit = GetListenerMask();
    bool handled = false;
    for (HitTestObject* child = node.GetFirstChild(); child && !handled; child = child->GetSibling())
    {
        if (child->NumChildren() > 0)
        {
            handled = Walk(L, *child);
        }
        else if (child->GetTarget().GetListenerMask() & bit)
        {
            handled = Vun_DisplayObjectDispatchEvent(L, child->GetTarget(), *this);
        }
    }
    if (handled)
    {
        return true;
    }
    return Vun_DisplayObjectDispatchEvent(L, node.GetTarget(), *this);
}

// Offers the event to start and then to its parents, up to and including an object marked
// kIsOffscreenOwned, wherever the point lies. The chain is gathered before dispatching, so a
// listener that removes or reparents an object does not change who comes next.
bool HitEvent::DispatchToFocusChain(lua_State* L, Runtime& runtime, DisplayObject& start) const
{
    fX = fXScreen;
    fY = fYScreen;
    ScreenToContent(runtime.GetDisplay(), fX, fY);

    std::vector<DisplayObject*> chain;
    for (DisplayObject* object = &start; object; object = object->GetParent())
    {
        chain.push_back(object);
        // The mark makes an object removed by a listener wait in the hit-test orphanage, so the
        // pointers in chain stay usable.
        object->SetProperty(DisplayObject::kIsInHitTestResult, true);
        if (object->IsProperty(DisplayObject::kIsOffscreenOwned))
        {
            break;
        }
    }

    const uint8_t bit = GetListenerMask();
    bool handled = false;
    // Runs to the end even after the event is handled, because the marks set above must be cleared
    // on the whole chain.
    for (DisplayObject* object : chain)
    {
        if (!handled && (object->GetListenerMask() & bit))
        {
            handled = Vun_DisplayObjectDispatchEvent(L, *object, *this);
        }
        object->SetProperty(DisplayObject::kIsInHitTestResult, false);
    }
    return handled;
}

void HitEvent::ReleaseHitTestOrphans(Display& display)
{
    GroupObject* parked = display.GetHitTestOrphanage();
    GroupObject* orphanage = display.GetOrphanage();
    if (!parked || !orphanage)
    {
        return;
    }
    for (int32_t i = parked->NumChildren(); i-- > 0;)
    {
        DisplayObject* object = parked->ChildAt(i);
        // An object still marked belongs to a dispatch further out (a
        // listener dispatched another event); that dispatch hands it on.
        if (object && !object->IsProperty(DisplayObject::kIsInHitTestResult))
        {
            orphanage->Insert(-1, object, false);
        }
    }
}

bool HitEvent::MaskHitTest(BitmapMask& mask, const Matrix& srcToStage, float x, float y)
{
    // Without a bitmap nothing can pass the mask, so the masked object counts as missed.
    if (!mask.GetPaint().GetBitmap())
    {
        return false;
    }
    // Takes the point from the stage back to the mask's own space. With pure shifts of 100 for the
    // object and 20 for the mask, a stage x of 130 becomes 10.
    Matrix maskToStage = srcToStage;
    maskToStage.Concat(mask.GetTransform().Update());
    Matrix stageToMask;
    maskToStage.Invert(stageToMask);
    Vertex2 p{x, y};
    stageToMask.Apply(p);
    return mask.HitTest(p.x, p.y);
}

// ----------------------------------------------------------------------------

const char* TouchEvent::StringForPhase(int phase)
{
    static const char* const kPhases[kNumPhases] = {"began", "moved", "stationary", "ended", "cancelled"};
    return NameAt(kPhases, kNumPhases, phase);
}

// The deltas are taken once, from the raw screen positions, so content scaling does not touch
// them; the start position is converted later.
TouchEvent::TouchEvent(int phase, float x, float y, float xStart, float yStart, float pressure)
    : HitEvent(x, y),
      fPhase(static_cast<int16_t>(phase)),
      fXStartScreen(xStart),
      fYStartScreen(yStart),
      fXStart(xStart),
      fYStart(yStart),
      fPressure(pressure),
      fXDeltaScreen(x - xStart),
      fYDeltaScreen(y - yStart)
{
}

int TouchEvent::Push(lua_State* L) const
{
    HitEvent::Push(L);
    SetString(L, "phase", StringForPhase(fPhase));
    SetNumber(L, "xStart", fXStart);
    SetNumber(L, "yStart", fYStart);
    // Whole screen points, truncated toward zero.
    SetInteger(L, "xDelta", static_cast<lua_Integer>(fXDeltaScreen));
    SetInteger(L, "yDelta", static_cast<lua_Integer>(fYDeltaScreen));
    // A negative pressure means there is none to report, and the field is left out.
    if (fPressure >= 0.0f)
    {
        SetNumber(L, "pressure", fPressure);
    }
    if (fId)
    {
        lua_pushlightuserdata(L, const_cast<void*>(fId));
        lua_setfield(L, -2, "id");
    }
    return 1;
}

uint8_t TouchEvent::GetListenerMask() const
{
    return DisplayObject::kTouchListener;
}

void TouchEvent::ConvertStart(const Display& display) const
{
    fXStart = fXStartScreen;
    fYStart = fYStartScreen;
    ScreenToContent(display, fXStart, fYStart);
}

void TouchEvent::Dispatch(lua_State* L, Runtime& runtime) const
{
    ConvertStart(runtime.GetDisplay());
    HitEvent::Dispatch(L, runtime);
}

// Unlike Dispatch, this neither falls back to Runtime nor releases parked objects; MultitouchEvent
// does the latter after the call.
bool TouchEvent::DispatchToFocus(lua_State* L, Runtime& runtime, DisplayObject& focus) const
{
    LuaStackRestorer restore(L);
    ConvertStart(runtime.GetDisplay());
    return DispatchToFocusChain(L, runtime, focus);
}

const char RelativeTouchEvent::kName[] = "relativeTouch";

// A start of 0, 0 makes xDelta and yDelta equal to x and y, truncated; the pressure of -1 keeps
// that field out.
RelativeTouchEvent::RelativeTouchEvent(int phase, int64_t tapCount, float x, float y)
    : TouchEvent(phase, x, y, 0.0f, 0.0f, -1.0f), fTapCount(tapCount)
{
}

int RelativeTouchEvent::Push(lua_State* L) const
{
    TouchEvent::Push(L);
    if (fPhase == kEnded)
    {
        SetInteger(L, "tapCount", static_cast<lua_Integer>(fTapCount));
    }
    return 1;
}

void RelativeTouchEvent::Dispatch(lua_State* L, Runtime& runtime) const
{
    // Skips the hit test and the coordinate conversions, so x and y stay as they were given.
    VirtualEventBase::Dispatch(L, runtime);
}

const char TapEvent::kName[] = "tap";

int TapEvent::Push(lua_State* L) const
{
    HitEvent::Push(L);
    SetInteger(L, "numTaps", fNumTaps);
    return 1;
}

uint8_t TapEvent::GetListenerMask() const
{
    return DisplayObject::kTapListener;
}

const char DragEvent::kName[] = "drag";

int DragEvent::Push(lua_State* L) const
{
    HitEvent::Push(L);
    SetInteger(L, "xDelta", static_cast<lua_Integer>(fXDelta));
    SetInteger(L, "yDelta", static_cast<lua_Integer>(fYDelta));
    return 1;
}

const char MouseEvent::kName[] = "mouse";

MouseEvent::MouseEvent(int type, int32_t clickCount, bool isPrimaryButtonDown, bool isSecondaryButtonDown,
                       bool isMiddleButtonDown, bool isShiftDown, bool isAltDown, bool isCtrlDown,
                       bool isCommandDown, float x, float y, float scrollX, float scrollY)
    : HitEvent(x, y),
      fType(type),
      fIsPrimaryButtonDown(isPrimaryButtonDown),
      fIsSecondaryButtonDown(isSecondaryButtonDown),
      fIsMiddleButtonDown(isMiddleButtonDown),
      fScrollX(scrollX),
      fScrollY(scrollY),
      fIsShiftDown(isShiftDown),
      fIsAltDown(isAltDown),
      fIsCtrlDown(isCtrlDown),
      fIsCommandDown(isCommandDown),
      fClickCount(clickCount)
{
}

int MouseEvent::Push(lua_State* L) const
{
    // Indexed by fType, so the order must match the type constants.
    static const char* const kTypes[kNumTypes] = {"generic", "up", "down", "drag", "move", "scroll"};
    HitEvent::Push(L);
    SetNumber(L, "scrollX", fScrollX);
    SetNumber(L, "scrollY", fScrollY);
    SetInteger(L, "clickCount", fClickCount);
    SetBoolean(L, "isPrimaryButtonDown", fIsPrimaryButtonDown);
    SetBoolean(L, "isSecondaryButtonDown", fIsSecondaryButtonDown);
    SetBoolean(L, "isMiddleButtonDown", fIsMiddleButtonDown);
    SetBoolean(L, "isShiftDown", fIsShiftDown);
    SetBoolean(L, "isAltDown", fIsAltDown);
    SetBoolean(L, "isCtrlDown", fIsCtrlDown);
    SetBoolean(L, "isCommandDown", fIsCommandDown);
    SetString(L, "type", NameAt(kTypes, kNumTypes, fType));
    return 1;
}

uint8_t MouseEvent::GetListenerMask() const
{
    return DisplayObject::kMouseListener;
}

// ----------------------------------------------------------------------------

void MultitouchEvent::Dispatch(lua_State* L, Runtime& runtime) const
{
    if (!fTouches || fCount <= 0)
    {
        return;
    }
    // The platform gives every record of one event the same phase.
    const int phase = fTouches[0].GetPhase();
    Display& display = runtime.GetDisplay();
    for (int32_t i = 0; i < fCount; ++i)
    {
        const TouchEvent& touch = fTouches[i];
        // Looked up again for each touch, since listeners of an earlier one may have changed the
        // stage or its focus.
        StageObject* stage = display.GetStage();
        void* id = const_cast<void*>(touch.GetId());
        DisplayObject* focus = stage ? stage->GetFocus(id) : nullptr;
        if (!focus)
        {
            touch.Dispatch(L, runtime);
            continue;
        }
        // The result is dropped: a focused touch that nobody handles does not go on to Runtime.
        touch.DispatchToFocus(L, runtime, *focus);
        // The focus is let go after the dispatch, so listeners of the last phase still run with it
        // in place. stage cannot be null here, because focus came from it.
        if (phase == TouchEvent::kEnded || phase == TouchEvent::kCancelled)
        {
            stage->SetFocus(focus, nullptr);
        }
        // Objects removed by the focus listeners go on to the orphanage, as
        // after a hit dispatch.
        HitEvent::ReleaseHitTestOrphans(display);
    }
}

} // namespace Vun
