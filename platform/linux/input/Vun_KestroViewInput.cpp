/*
 * Turns the host's touches, keys, scrolls and text edits into events. Touches, keys, scrolls and
 * typed text are first offered to native views or to the text object being edited, and reach the
 * runtime when these do not take them. The touch methods share fStartTouch, the start points in
 * fTouchesData and the taps waiting on the run loop. Keys and typed text depend on fActiveText,
 * which TextDidBeginEditing sets and TextDidEndEditing clears. Text edits are reported to the
 * widget's owner a little later, through the run loop. The keyboard methods shift the window for
 * the active text and put it back.
 */
#include "Vun_KestroViewInput.h"

#include "Vun_HitEvent.h"
#include "Vun_HostRunLoop.h"
#include "Vun_HostView.h"
#include "Vun_InputEvent.h"
#include "Vun_MPlatform.h"
#include "Vun_MPlatformDevice.h"
#include "Vun_PlatformDisplayObject.h"
#include "Vun_Runtime.h"
#include "Vun_ServiceEvent.h"

#include <cctype>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

namespace Vun {

// ----------------------------------------------------------------------------
// Key names

namespace {

struct KeyName {
    int code;
    const char* name;
};

// EditWithKey tests some of these codes by number (40, 42, 79, 80, 88), so the two must agree.
// Give a code one entry only: the lookup table keeps the first and drops later ones. The order
// does not matter otherwise.
const KeyName kKeyNames[] = {
    {4, "a"}, {5, "b"}, {6, "c"}, {7, "d"}, {8, "e"}, {9, "f"}, {10, "g"}, {11, "h"}, {12, "i"}, {13, "j"},
    {14, "k"}, {15, "l"}, {16, "m"}, {17, "n"}, {18, "o"}, {19, "p"}, {20, "q"}, {21, "r"}, {22, "s"},
    {23, "t"}, {24, "u"}, {25, "v"}, {26, "w"}, {27, "x"}, {28, "y"}, {29, "z"},
    {30, "1"}, {31, "2"}, {32, "3"}, {33, "4"}, {34, "5"}, {35, "6"}, {36, "7"}, {37, "8"}, {38, "9"}, {39, "0"},
    {40, "enter"}, {41, "escape"}, {42, "deleteBack"}, {43, "tab"}, {44, "space"}, {45, "-"}, {46, "="},
    {47, "["}, {48, "]"}, {49, "\\"}, {51, ";"}, {52, "'"}, {53, "`"}, {54, ","}, {55, "."}, {56, "/"},
    {57, "capsLock"},
    {58, "f1"}, {59, "f2"}, {60, "f3"}, {61, "f4"}, {62, "f5"}, {63, "f6"}, {64, "f7"}, {65, "f8"}, {66, "f9"},
    {67, "f10"}, {68, "f11"}, {69, "f12"},
    {104, "f13"}, {105, "f14"}, {106, "f15"}, {107, "f16"}, {108, "f17"}, {109, "f18"}, {110, "f19"},
    {111, "f20"},
    {73, "insert"}, {74, "home"}, {75, "pageUp"}, {76, "deleteForward"}, {77, "end"}, {78, "pageDown"},
    {79, "right"}, {80, "left"}, {81, "down"}, {82, "up"},
    {83, "numLock"}, {84, "numPad/"}, {85, "numPad*"}, {86, "numPad-"}, {87, "numPad+"}, {88, "numPadEnter"},
    {89, "numPad1"}, {90, "numPad2"}, {91, "numPad3"}, {92, "numPad4"}, {93, "numPad5"}, {94, "numPad6"},
    {95, "numPad7"}, {96, "numPad8"}, {97, "numPad9"}, {98, "numPad0"}, {99, "numPad."}, {103, "numPad="},
    {133, "numPad,"},
    {118, "menu"}, {127, "volumeMute"}, {128, "volumeUp"}, {129, "volumeDown"}, {158, "back"},
    {224, "leftControl"}, {225, "leftShift"}, {226, "leftAlt"}, {227, "leftCommand"},
    {228, "rightControl"}, {229, "rightShift"}, {230, "rightAlt"}, {231, "rightCommand"},
    {669, "function"},
};

// Built once, kept for the life of the process.
const std::unordered_map<int, const char*>& KeyNameTable()
{
    static const std::unordered_map<int, const char*>* sTable = [] {
        auto* table = new std::unordered_map<int, const char*>();
        for (const KeyName& entry : kKeyNames)
        {
            table->emplace(entry.code, entry.name);
        }
        return table;
    }();
    return *sTable;
}

// Larger values stop at the int32_t maximum instead of turning negative: 3000000000 gives
// 2147483647.
int32_t ClampToInt32(uint64_t value)
{
    const uint64_t max = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
    return static_cast<int32_t>(value < max ? value : max);
}

} // namespace

// A code without an entry, such as 50, gives an empty string rather than null. The names are
// string literals, so the pointer stays valid.
const char* AppleKeyServices::GetNameForKey(int code)
{
    const auto& table = KeyNameTable();
    auto found = table.find(code);
    return found != table.end() ? found->second : "";
}

// Gives no modifiers for any key; DispatchKey takes them from the flags of the key press instead.
int AppleKeyServices::GetModifierMaskForKey(uint16_t)
{
    return 0;
}

// ----------------------------------------------------------------------------
// Text tables

int KestroTextTables::AlignmentForName(const char* name)
{
    // Null and unknown names fall through to left. Case counts, so "Center" is left too.
    if (name)
    {
        if (std::strcmp(name, "center") == 0)
        {
            return kAlignCenter;
        }
        if (std::strcmp(name, "right") == 0)
        {
            return kAlignRight;
        }
    }
    return kAlignLeft;
}

const char* KestroTextTables::NameForAlignment(int alignment)
{
    // Unknown values become "left", so a value turned into a name and back ends as one of the
    // three alignments.
    switch (alignment)
    {
        case kAlignCenter: return "center";
        case kAlignRight: return "right";
        default: return "left";
    }
}

int KestroTextTables::ReturnKeyTypeForName(const char* name)
{
    static const struct {
        const char* name;
        int type;
    } kTypes[] = {
        {"go", 1}, {"join", 3}, {"next", 4}, {"route", 5}, {"search", 6}, {"send", 7}, {"done", 9},
        {"emergencycall", 10},
    };
    // Null and names without an entry give 0. Case counts here as well: "done" gives 9, "Done"
    // gives 0.
    if (name)
    {
        for (const auto& entry : kTypes)
        {
            if (std::strcmp(name, entry.name) == 0)
            {
                return entry.type;
            }
        }
    }
    return 0;
}

KestroTextTables::Color KestroTextTables::ColorFromPacked(uint32_t rgba)
{
    // The first field of the colour comes from the lowest byte and the last from the highest. For
    // 0xff000080 the first is 128 / 255, about 0.5, the next two are 0 and the last is 1.
    auto component = [rgba](int shift) { return static_cast<float>((rgba >> shift) & 0xffu) / 255.0f; };
    return Color{component(0), component(8), component(16), component(24)};
}

// ----------------------------------------------------------------------------
// KestroViewInput

KestroViewInput::KestroViewInput(Runtime* runtime, HostGLView& view, HostRunLoop& runLoop)
    : fRuntime(runtime), fView(view), fRunLoop(runLoop)
{
}

KestroViewInput::~KestroViewInput()
{
    // The waiting calls point at this object.
    fRunLoop.CancelPerformRequests(this);
}

void KestroViewInput::DispatchEvent(const MEvent& event)
{
    // Without a runtime the event is dropped, and its result stays as it was when the event was
    // made.
    if (fRuntime)
    {
        fRuntime->DispatchEvent(event);
    }
}

bool KestroViewInput::IsMultipleTouchEnabled() const
{
    // There is no flag here: the state is the device's own. The touch methods ask for it on every
    // call, so it can change while a touch is under way.
    return fRuntime && fRuntime->Platform().GetDevice().DoesNotify(MPlatformDevice::kMultitouchEvent);
}

void KestroViewInput::SetMultipleTouchEnabled(bool enabled)
{
    if (!fRuntime)
    {
        return;
    }
    const MPlatformDevice& device = fRuntime->Platform().GetDevice();
    if (enabled)
    {
        device.BeginNotifications(MPlatformDevice::kMultitouchEvent);
    }
    else
    {
        device.EndNotifications(MPlatformDevice::kMultitouchEvent);
    }
}

float KestroViewInput::GetTouchForce(const HostTouch& touch)
{
    // -1 stands for an unknown force. A reported 0.5 is passed on as 0.5, while a reported 0
    // depends on the kind of touch.
    if (!touch.fHasForce)
    {
        return -1.0f;
    }
    if (touch.fForce != 0.0)
    {
        return static_cast<float>(touch.fForce);
    }
    // A stylus resting without pressure reports it; a finger does not know.
    return touch.fType == kHostTouchStylus ? 0.0f : -1.0f;
}

KestroViewInput::Point KestroViewInput::LocationInView(const HostTouch& touch) const
{
    // Touch events use scaled coordinates: at scale 2 a touch at (10, 15) becomes (20, 30). Hit
    // tests on native views use the unscaled ones, so do not mix the two.
    const double scale = fView.GetContentScaleFactor();
    return Point{touch.fX * scale, touch.fY * scale};
}

void KestroViewInput::DispatchSingleTouch(int phase, const HostTouch& touch, const Point& p, const Point& start)
{
    TouchEvent event(phase, static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(start.x),
                     static_cast<float>(start.y), GetTouchForce(touch));
    // The cast only carries the touch's id in the event; it does not make it an address to read
    // from.
    event.SetId(reinterpret_cast<const void*>(touch.fId));
    DispatchEvent(event);
}

void KestroViewInput::DispatchDrag(const Point& p)
{
    DragEvent event(static_cast<float>(fStartTouch.x), static_cast<float>(fStartTouch.y), static_cast<float>(p.x),
                    static_cast<float>(p.y));
    DispatchEvent(event);
}

void KestroViewInput::DispatchTap(int count, float x, float y)
{
    TapEvent event(count, x, y);
    DispatchEvent(event);
}

void KestroViewInput::DispatchTouches(const HostTouch* touches, int count)
{
    if (count < 1 || !touches)
    {
        return;
    }
    // The first touch's phase is used for the whole batch, so the touches of one call must share a
    // phase. Began also stands in for a phase not listed.
    int phase;
    switch (touches[0].fPhase)
    {
        case kHostTouchMoved: phase = TouchEvent::kMoved; break;
        case kHostTouchStationary: phase = TouchEvent::kStationary; break;
        case kHostTouchEnded: phase = TouchEvent::kEnded; break;
        case kHostTouchCancelled: phase = TouchEvent::kCancelled; break;
        default: phase = TouchEvent::kBegan; break;
    }

    std::vector<TouchEvent> records;
    records.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        const HostTouch& touch = touches[i];
        const Point p = LocationInView(touch);
        auto entry = fTouchesData.find(touch.fId);
        if (phase == TouchEvent::kBegan)
        {
            if (entry == fTouchesData.end())
            {
                entry = fTouchesData.emplace(touch.fId, p).first;
            }
            // Overwrites the start an earlier touch with the same id may have left, for instance
            // when its end came while multi-touch was off and so did not pass through here.
            entry->second = p;
        }
        // A touch that began before multi-touch was on has no start: it
        // starts where it is.
        const Point start = entry != fTouchesData.end() ? entry->second : p;
        records.emplace_back(phase, static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(start.x),
                             static_cast<float>(start.y), GetTouchForce(touch));
        records.back().SetId(reinterpret_cast<const void*>(touch.fId));
        // The start point was copied above, so the entry can go now. Without this the map would
        // grow with each new touch id.
        if ((phase == TouchEvent::kEnded || phase == TouchEvent::kCancelled) && entry != fTouchesData.end())
        {
            fTouchesData.erase(entry);
        }
    }
    // The event gets a pointer into the vector, which must not grow or go away before the dispatch
    // is over.
    MultitouchEvent event(records.data(), static_cast<int32_t>(records.size()));
    DispatchEvent(event);
}

void KestroViewInput::TouchesBegan(const HostTouch* touches, int count)
{
    // TouchesOnNativeView is tested last because it also delivers: it hands touches to the native
    // views. While input is inhibited it does not run, so those views get nothing either.
    if (fInhibitCount >= 1 || !touches || count < 1 || TouchesOnNativeView(touches, count))
    {
        return;
    }
    const HostTouch& t = touches[0];
    const Point p = LocationInView(t);
    // Kept in both modes: the later single-touch phases and the drag events measure from it.
    fStartTouch = p;
    if (IsMultipleTouchEnabled())
    {
        DispatchTouches(touches, count);
    }
    else
    {
        DispatchSingleTouch(TouchEvent::kBegan, t, p, p);
    }
    if (fTapDelay > 0.0 && t.fTapCount > 1)
    {
        // The single tap still waiting gives way to this one. Everything
        // else waiting on the view goes with it, text edits included.
        fRunLoop.CancelPerformRequests(this);
    }
}

void KestroViewInput::TouchesMoved(const HostTouch* touches, int count)
{
    if (fInhibitCount >= 1 || !touches || count < 1 || TouchesOnNativeView(touches, count))
    {
        return;
    }
    // The batch is answered with one drag, taken from its first touch.
    const HostTouch& t = touches[0];
    const Point p = LocationInView(t);
    if (IsMultipleTouchEnabled())
    {
        DispatchTouches(touches, count);
    }
    else
    {
        DispatchSingleTouch(TouchEvent::kMoved, t, p, fStartTouch);
    }
    // Sent after the touch event, with and without multi-touch. The distance runs from where the
    // latest TouchesBegan put its first touch, not from the previous move.
    DispatchDrag(p);
}

void KestroViewInput::TouchesEnded(const HostTouch* touches, int count)
{
    if (fInhibitCount >= 1 || !touches || count < 1 || TouchesOnNativeView(touches, count))
    {
        return;
    }
    const HostTouch& t = touches[0];
    const Point p = LocationInView(t);
    if (IsMultipleTouchEnabled())
    {
        DispatchTouches(touches, count);
    }
    else
    {
        DispatchSingleTouch(TouchEvent::kEnded, t, p, fStartTouch);
    }
    if (t.fTapCount != 0)
    {
        // Copied out because the delayed call may run when the host's touch array is gone.
        const int taps = t.fTapCount;
        const float x = static_cast<float>(p.x);
        const float y = static_cast<float>(p.y);
        // With a delay of 0.3 s a first tap waits that long. If a touch with tap count 2 begins in
        // the meantime, TouchesBegan cancels the waiting call, and only the tap with count 2 is
        // reported. Without a delay both are reported, each at its end.
        if (fTapDelay > 0.0)
        {
            fRunLoop.PerformAfterDelay(this, fTapDelay, [this, taps, x, y] { DispatchTap(taps, x, y); });
        }
        else
        {
            DispatchTap(taps, x, y);
        }
    }
}

// A cancelled touch makes no tap, and a tap already waiting is left to run.
void KestroViewInput::TouchesCancelled(const HostTouch* touches, int count)
{
    if (fInhibitCount >= 1 || !touches || count < 1 || TouchesOnNativeView(touches, count))
    {
        return;
    }
    if (IsMultipleTouchEnabled())
    {
        DispatchTouches(touches, count);
    }
    else
    {
        const HostTouch& t = touches[0];
        DispatchSingleTouch(TouchEvent::kCancelled, t, LocationInView(t), fStartTouch);
    }
}

// ----------------------------------------------------------------------------
// Keys

void KestroViewInput::DispatchKey(const HostKeyPress& press, int phase, bool& handled)
{
    // The name and the event both use the low 16 bits; the highest code in the name table, 669,
    // fits.
    const int code = press.fKeyCode & 0xffff;
    const uint32_t m = press.fModifierFlags;
    // Caps lock counts as shift in the event, so listeners cannot tell the two apart by that flag.
    KeyEvent event(nullptr, phase, AppleKeyServices::GetNameForKey(code), code,
                   (m & (kHostKeyModifierShift | kHostKeyModifierCapsLock)) != 0, (m & kHostKeyModifierAlt) != 0,
                   (m & kHostKeyModifierControl) != 0, (m & kHostKeyModifierCommand) != 0);
    DispatchEvent(event);
    // Read only after the dispatch, so that it holds what the listeners left in the event.
    handled = event.GetResult();
}

void KestroViewInput::DispatchCharacters(const std::string& characters)
{
    // More than one byte (several characters or one beyond ASCII), or one
    // printable character; control characters make no event.
    if (characters.size() > 1 ||
        (characters.size() == 1 && std::isprint(static_cast<unsigned char>(characters[0]))))
    {
        CharacterEvent event(nullptr, characters.c_str());
        DispatchEvent(event);
    }
}

bool KestroViewInput::NativeViewTakesKey(const HostKeyPress& press, bool down)
{
    // Walks from the last subview to the first and asks only the first one that is not hidden. Its
    // answer is final: when it refuses, the key goes to the runtime and not to the views before
    // it.
    const std::vector<HostNativeView*>& views = fView.GetSubviews();
    for (auto it = views.rbegin(); it != views.rend(); ++it)
    {
        if (!(*it)->IsHidden())
        {
            // The view may go while it handles the key.
            std::shared_ptr<HostNativeView> keep = (*it)->shared_from_this();
            return keep->TakeKey(press.fKeyCode, down);
        }
    }
    return false;
}

bool KestroViewInput::NativeViewTakesText(const std::string& text)
{
    // The same choice as in NativeViewTakesKey, so a key and the text it types go to the same view
    // as long as the views stay as they are.
    const std::vector<HostNativeView*>& views = fView.GetSubviews();
    for (auto it = views.rbegin(); it != views.rend(); ++it)
    {
        if (!(*it)->IsHidden())
        {
            std::shared_ptr<HostNativeView> keep = (*it)->shared_from_this();
            return keep->TakeText(text);
        }
    }
    return false;
}

bool KestroViewInput::KeyDown(const HostKeyPress& press)
{
    // A text view being edited takes the keys that edit; typed characters
    // come to it as text (InsertText).
    if (fActiveText)
    {
        // The answer is dropped on purpose of the rule that each key counts as handled during
        // editing: neither the native views nor the runtime see it, even when it edits nothing.
        EditWithKey(press);
        return true;
    }
    if (NativeViewTakesKey(press, true))
    {
        return true;
    }
    bool handled = false;
    DispatchKey(press, KeyEvent::kDown, handled);
    // The characters follow whatever the listeners did with the key event; the answer to the host
    // comes from the key event alone.
    DispatchCharacters(press.fCharacters);
    return handled;
}

bool KestroViewInput::KeyUp(const HostKeyPress& press)
{
    // Edits happen on key down, so during editing a key up is just reported as handled.
    if (fActiveText || NativeViewTakesKey(press, false))
    {
        return true;
    }
    bool handled = false;
    DispatchKey(press, KeyEvent::kUp, handled);
    return handled;
}

void KestroViewInput::MouseScrolled(float x, float y, float scrollX, float scrollY)
{
    if (HostNativeView* hit = fView.HitTestSubviews(x, y))
    {
        std::shared_ptr<HostNativeView> view = hit->shared_from_this();
        // The view gets the position relative to its own corner: a pointer at (50, 70) over a view
        // at (20, 30) gives (30, 40). If the view refuses the scroll, it goes on to the runtime.
        if (view->TakeScroll(x - view->GetX(), y - view->GetY(), scrollX, scrollY))
        {
            return;
        }
    }
    // Scaled like the touch positions, distances included: at scale 2 a scroll of 3 becomes 6.
    const double scale = fView.GetContentScaleFactor();
    MouseEvent event(MouseEvent::kScroll, 0, false, false, false, false, false, false, false,
                     static_cast<float>(x * scale), static_cast<float>(y * scale), static_cast<float>(scrollX * scale),
                     static_cast<float>(scrollY * scale));
    DispatchEvent(event);
}

// With an active widget the text ends here, even when that widget is not a HostTextView and the
// text is dropped. Without one, a native view is asked first and the runtime gets what it refuses.
void KestroViewInput::InsertText(const std::string& text)
{
    // While a text object is edited, typed text is the object's.
    if (!fActiveText)
    {
        if (!NativeViewTakesText(text))
        {
            DispatchCharacters(text);
        }
    }
    else if (HostTextView* view = ActiveTextView())
    {
        view->InsertText(text);
    }
}

void KestroViewInput::SetMarkedText(const std::string& text)
{
    // Unfinished input is meant for the active text view only; without one it is dropped and not
    // offered to native views or the runtime.
    if (HostTextView* view = ActiveTextView())
    {
        view->SetMarkedText(text);
    }
}

HostTextView* KestroViewInput::ActiveTextView() const
{
    // Null when nothing is edited and also when the active widget is of another kind, so callers
    // must check. The plain pointer is good only while fActiveText holds the widget.
    return dynamic_cast<HostTextView*>(fActiveText.get());
}

bool KestroViewInput::EditWithKey(const HostKeyPress& press)
{
    HostTextView* view = ActiveTextView();
    if (!view)
    {
        return false;
    }
    // HID usage codes: return, keypad enter, delete (backspace), right, left.
    switch (press.fKeyCode)
    {
    case 40:
    case 88:
        view->InsertReturn();
        return true;
    case 42:
        view->DeleteBackward();
        return true;
    case 79:
        view->MoveCaret(1);
        return true;
    case 80:
        view->MoveCaret(-1);
        return true;
    default:
        return false;
    }
}

// Hands each touch that belongs to a native view to that view, and answers true only when every
// touch in the batch was taken; one out of two gives false. fNativeViewTouches remembers the view
// from began to ended or cancelled.
bool KestroViewInput::TouchesOnNativeView(const HostTouch* touches, int count)
{
    int taken = 0;
    for (int i = 0; i < count; ++i)
    {
        const HostTouch& t = touches[i];
        std::shared_ptr<HostNativeView> view;
        const auto found = fNativeViewTouches.find(t.fId);
        if (found != fNativeViewTouches.end())
        {
            // The rest of a touch that began on a native view is the view's,
            // also when the view has gone meanwhile.
            view = found->second.lock();
            if (t.fPhase == kHostTouchEnded || t.fPhase == kHostTouchCancelled)
            {
                // The view is already locked above, so it still gets this last phase below. The
                // iterator must not be used after this.
                fNativeViewTouches.erase(found);
            }
        }
        else if (t.fPhase != kHostTouchBegan)
        {
            // A touch that began elsewhere is not given to a native view later, even when it moves
            // over one.
            continue;
        }
        else if (HostNativeView* hit = fView.HitTestSubviews(t.fX, t.fY))
        {
            view = hit->shared_from_this();
            // Held weakly, so a touch in progress does not keep a removed view alive.
            fNativeViewTouches[t.fId] = view;
        }
        else
        {
            continue;
        }
        ++taken;
        // The view may go while it handles the touch; view keeps it.
        if (view)
        {
            // Called for later phases too, with a position relative to the view's corner. It may
            // lie outside the view once the touch has moved away.
            view->TrackTouch(t, t.fX - view->GetX(), t.fY - view->GetY());
        }
    }
    return taken == count;
}

// ----------------------------------------------------------------------------
// Text editing

void KestroViewInput::DispatchTextEvent(MKestroTextWidget& widget, const MEvent& event)
{
    // Text events go to the display object that owns the widget, not through the runtime's
    // DispatchEvent. A widget without an owner reports nothing.
    if (PlatformDisplayObject* owner = widget.GetOwner())
    {
        owner->DispatchEventWithTarget(event);
    }
}

void KestroViewInput::TextDidBeginEditing(const std::shared_ptr<MKestroTextWidget>& widget)
{
    if (!widget)
    {
        return;
    }
    // Set before the event goes out, so input that arrives while listeners run already finds the
    // text active.
    fActiveText = widget;
    DispatchTextEvent(*widget, UserInputEvent(UserInputEvent::kBegan));
}

bool KestroViewInput::TextShouldReturn(const std::shared_ptr<MKestroTextWidget>& widget)
{
    if (widget)
    {
        DispatchTextEvent(*widget, UserInputEvent(UserInputEvent::kSubmitted));
    }
    // False with or without a widget: the return key is reported as a submit and the host's
    // question is answered with no.
    return false;
}

void KestroViewInput::TextDidEndEditing(const std::shared_ptr<MKestroTextWidget>& widget)
{
    // Cleared before the event goes out. A listener may start editing another widget at once, and
    // clearing afterwards would lose that one.
    fActiveText.reset();
    if (!widget)
    {
        return;
    }
    if (widget->IsTextView())
    {
        widget->UpdatePlaceholder();
    }
    DispatchTextEvent(*widget, UserInputEvent(UserInputEvent::kEnded));
}

bool KestroViewInput::TextShouldChange(const std::shared_ptr<MKestroTextWidget>& widget, uint64_t location,
                                       uint64_t length, const std::string& replacement)
{
    if (!widget)
    {
        return true;
    }
    // Only widgets that are not text views are asked to refuse. A refusal leaves before the event
    // is queued, so nothing is reported for it.
    if (!widget->IsTextView() && widget->IsReplacementRefused(replacement))
    {
        return false;
    }
    // The change has not been made yet when the host asks, so the old text must be copied now; the
    // new text is read when the delayed call runs. The call holds the widget, which therefore
    // lives until then.
    std::string original = widget->GetText();
    fRunLoop.PerformAfterDelay(this, kEditingDelay, [this, widget, location, length, replacement, original] {
        const std::string text = widget->GetText();
        // Positions in the event count from 1. Adding "c" at the end of "ab" (location 2, length
        // 0) reports 3, 0, "c", "ab" and "abc".
        UserInputEvent event(ClampToInt32(location + 1), ClampToInt32(length), replacement.c_str(),
                             original.c_str(), text.c_str());
        DispatchTextEvent(*widget, event);
    });
    return true;
}

namespace {

std::shared_ptr<MKestroTextWidget> WidgetOf(HostTextView& view)
{
    // Shares ownership with the view, which must already be held by a shared pointer. Null when
    // the view is not a widget; the callers below must allow for that.
    return std::dynamic_pointer_cast<MKestroTextWidget>(view.shared_from_this());
}

} // namespace

void KestroViewInput::TextViewDidBeginEditing(HostTextView& view)
{
    if (auto widget = WidgetOf(view))
    {
        TextDidBeginEditing(widget);
    }
}

bool KestroViewInput::TextViewShouldChange(HostTextView& view, uint64_t location, uint64_t length,
                                           const std::string& replacement)
{
    auto widget = WidgetOf(view);
    // A view that is not a widget may change freely, and its changes are not reported.
    return widget ? TextShouldChange(widget, location, length, replacement) : true;
}

bool KestroViewInput::TextViewShouldReturn(HostTextView& view)
{
    auto widget = WidgetOf(view);
    return widget ? TextShouldReturn(widget) : true;
}

void KestroViewInput::TextViewDidEndEditing(HostTextView& view)
{
    if (auto widget = WidgetOf(view))
    {
        TextDidEndEditing(widget);
    }
}

void KestroViewInput::DismissKeyboard()
{
    if (fActiveText)
    {
        // Keep the widget alive through its own end-of-editing call.
        std::shared_ptr<MKestroTextWidget> widget = fActiveText;
        // fActiveText is not cleared here; that is left to TextDidEndEditing.
        widget->EndEditing();
    }
}

// ----------------------------------------------------------------------------
// Keyboard avoidance

void KestroViewInput::KeyboardWillShow(const KestroKeyboardInfo& info)
{
    // Without an active text there is nothing to keep in view. The flag then stays false, so the
    // matching hide does nothing either.
    if (fKeyboardShown || !fActiveText)
    {
        return;
    }
    if (fWindowMovesWhenKeyboardAppears && fWindowMover)
    {
        // A saved centre of (0, 0) means that the window has not been moved.
        const bool moved = fWindowCenterX != 0.0f || fWindowCenterY != 0.0f;
        if (!moved)
        {
            // Negative when the keyboard would cover the text. With its top at 400 and the text's
            // bottom at 460 this is -60, so a window centre at y 300 moves to 240, and the text
            // ends right at the keyboard's top.
            const float d = info.fEndFrameTop - fActiveText->GetFrameBottom();
            if (d < 0.0f)
            {
                fWindowOffsetX = 0.0f;
                fWindowOffsetY = d;
                // Read before the animation starts: KeyboardWillHide returns the window to this
                // point.
                fWindowMover->GetCenter(fWindowCenterX, fWindowCenterY);
                fWindowMover->AnimateCenter(fWindowCenterX + fWindowOffsetX, fWindowCenterY + fWindowOffsetY,
                                            info.fAnimationDuration);
            }
            else
            {
                fWindowCenterX = fWindowCenterY = 0.0f;
                fWindowOffsetX = fWindowOffsetY = 0.0f;
            }
        }
    }
    // Set even when the window stayed where it was, so a repeated show does not measure again.
    fKeyboardShown = true;
}

void KestroViewInput::KeyboardWillHide(const KestroKeyboardInfo& info)
{
    if (!fKeyboardShown)
    {
        return;
    }
    // A negative offset is the sign that the window was moved for the keyboard; with an offset of
    // 0 there is nothing to undo.
    if (fWindowMovesWhenKeyboardAppears && fWindowMover && fWindowOffsetY < 0.0f)
    {
        fWindowMover->AnimateCenter(fWindowCenterX, fWindowCenterY, info.fAnimationDuration);
        // Marks the window as not moved, so the next show measures again for the text active then.
        fWindowCenterX = fWindowCenterY = 0.0f;
    }
    fKeyboardShown = false;
}

} // namespace Vun
