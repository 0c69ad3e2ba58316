// The input side of the runtime's GL view: raw touches become engine touch,
// multitouch, drag and tap events; hardware key presses become "key" and
// "character" events; the editing callbacks of native text objects become
// "userInput" events for the object that owns the text; and the window moves
// out of the on-screen keyboard's way when the application asks for that.
//
// Every engine event is built on the stack, handed to the runtime's
// DispatchEvent and dropped afterwards. Positions handed to the engine are
// pixels of the view: the host's points times the view's content scale.
// Main thread only.
//
//   Vun::KestroViewInput input(runtime, view, host.GetRunLoop());
//   view.SetResponder(&input);
//   input.SetTapDelay(0.3);   // system.setTapDelay
#pragma once

#include "Vun_HostNativeView.h"
#include "Vun_MHostResponder.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace Vun {

class HostGLView;
class HostRunLoop;
class MEvent;
class PlatformDisplayObject;
class Runtime;

// A native text field or multi-line text view that the user edits.
class MKestroTextWidget {
public:
    virtual ~MKestroTextWidget() = default;

    // The native display object that gets the widget's "userInput" events;
    // null once it is gone.
    virtual PlatformDisplayObject* GetOwner() const = 0;
    // The current text (UTF-8).
    virtual std::string GetText() const = 0;
    // True for a multi-line text view, false for a one-line field.
    virtual bool IsTextView() const = 0;
    // The owner's filter of typed text (a field refusing emoji, for one).
    virtual bool IsReplacementRefused(const std::string& replacement) const
    {
        (void)replacement;
        return false;
    }
    // A text view shows its placeholder again when editing leaves it empty.
    virtual void UpdatePlaceholder() {}
    // Gives up the keyboard; the widget reports the end of editing.
    virtual void EndEditing() = 0;
    // The bottom edge of the widget's frame in the view, in points.
    virtual float GetFrameBottom() const = 0;
};

// The window the view lives in, for keyboard avoidance. Points.
class MKestroWindowMover {
public:
    virtual ~MKestroWindowMover() = default;
    virtual void GetCenter(float& x, float& y) const = 0;
    // Moves the centre over duration seconds, starting from where the window
    // is now.
    virtual void AnimateCenter(float x, float y, double duration) = 0;
};

// What a keyboard notification tells about the keyboard.
struct KestroKeyboardInfo {
    // Top of the keyboard's final frame, in points.
    float fEndFrameTop = 0.0f;
    double fAnimationDuration = 0.25;
};

// The keys of a hardware keyboard by USB HID usage code (keyboard page),
// which is also how SDL numbers its scancodes.
class AppleKeyServices {
public:
    // The engine's name of the key; "" for a code not in the table.
    static const char* GetNameForKey(int code);
    // No key modifies others by itself: 0 for every key.
    static int GetModifierMaskForKey(uint16_t code);
};

// Names and values shared by the native text objects and the text bitmaps.
class KestroTextTables {
public:
    enum Alignment { kAlignLeft = 0, kAlignCenter = 1, kAlignRight = 2 };
    // nil (null) and unknown names, "left" included, are left aligned.
    static int AlignmentForName(const char* name);
    static const char* NameForAlignment(int alignment);

    // The return key's type code: "go" 1, "join" 3, "next" 4, "route" 5,
    // "search" 6, "send" 7, "done" 9, "emergencycall" 10, else 0 (default).
    static int ReturnKeyTypeForName(const char* name);

    struct Color {
        float r, g, b, a;
    };
    // A colour packed as 8-bit red, green, blue and alpha from the low byte
    // up, as components byte / 255.
    static Color ColorFromPacked(uint32_t rgba);
};

class KestroViewInput : public MHostResponder, public MHostTextViewDelegate {
public:
    // runtime may be null (input is then dropped) and set later; the view
    // and the run loop outlive this object.
    KestroViewInput(Runtime* runtime, HostGLView& view, HostRunLoop& runLoop);
    // Drops the taps and text edits still waiting.
    ~KestroViewInput() override;

    KestroViewInput(const KestroViewInput&) = delete;
    KestroViewInput& operator=(const KestroViewInput&) = delete;

    void SetRuntime(Runtime* runtime) { fRuntime = runtime; }
    Runtime* GetRuntime() const { return fRuntime; }

    // MHostResponder
    void TouchesBegan(const HostTouch* touches, int count) override;
    void TouchesMoved(const HostTouch* touches, int count) override;
    void TouchesEnded(const HostTouch* touches, int count) override;
    void TouchesCancelled(const HostTouch* touches, int count) override;
    // Answer whether a listener handled the "key" event.
    bool KeyDown(const HostKeyPress& press) override;
    bool KeyUp(const HostKeyPress& press) override;
    // Text the host delivers apart from its key presses: it goes to the text
    // object being edited when there is one, else it is a "character" event.
    void InsertText(const std::string& text) override;
    // A "mouse" event of type "scroll" at the point, hit tested like touches.
    void MouseScrolled(float x, float y, float scrollX, float scrollY) override;
    // An input method's text being composed goes to the edited text object.
    void SetMarkedText(const std::string& text) override;

    // MHostTextViewDelegate: the native text views' editing (views that are
    // no MKestroTextWidget are ignored).
    void TextViewDidBeginEditing(HostTextView& view) override;
    bool TextViewShouldChange(HostTextView& view, uint64_t location, uint64_t length,
                              const std::string& replacement) override;
    bool TextViewShouldReturn(HostTextView& view) override;
    void TextViewDidEndEditing(HostTextView& view) override;

    // The multi-touch switch of the view is the device's multitouch
    // notification kind (system.activate("multitouch")).
    bool IsMultipleTouchEnabled() const;
    void SetMultipleTouchEnabled(bool enabled);

    // Seconds a single tap waits for a second one; 0: taps go at once.
    double GetTapDelay() const { return fTapDelay; }
    void SetTapDelay(double seconds) { fTapDelay = seconds > 0.0 ? seconds : 0.0; }

    // While 1 or more, touches are ignored.
    int GetInhibitCount() const { return fInhibitCount; }
    void SetInhibitCount(int count) { fInhibitCount = count; }

    // Text editing: the delegate calls of the native text objects.
    void TextDidBeginEditing(const std::shared_ptr<MKestroTextWidget>& widget);
    // Answers false: the field keeps the keyboard.
    bool TextShouldReturn(const std::shared_ptr<MKestroTextWidget>& widget);
    void TextDidEndEditing(const std::shared_ptr<MKestroTextWidget>& widget);
    // A change of the characters at [location, location + length) to
    // replacement (UTF-16 offsets, as the text objects count): answers
    // whether the change may happen. The "editing" event follows 0.05 s
    // later, once the text holds the change.
    bool TextShouldChange(const std::shared_ptr<MKestroTextWidget>& widget, uint64_t location, uint64_t length,
                          const std::string& replacement);
    MKestroTextWidget* GetActiveText() const { return fActiveText.get(); }
    void DismissKeyboard();

    // Keyboard avoidance ("KestroWindowMovesWhenKeyboardAppears").
    void SetWindowMovesWhenKeyboardAppears(bool moves) { fWindowMovesWhenKeyboardAppears = moves; }
    void SetWindowMover(MKestroWindowMover* mover) { fWindowMover = mover; }
    void KeyboardWillShow(const KestroKeyboardInfo& info);
    void KeyboardWillHide(const KestroKeyboardInfo& info);
    bool IsKeyboardShown() const { return fKeyboardShown; }

    // The force to report for a touch: -1 when unknown.
    static float GetTouchForce(const HostTouch& touch);

    // Keeps touches off while it lives (an alert being shown, for one).
    class TouchInhibitor {
    public:
        explicit TouchInhibitor(KestroViewInput& input) : fInput(input)
        {
            fInput.SetInhibitCount(fInput.GetInhibitCount() + 1);
        }
        ~TouchInhibitor() { fInput.SetInhibitCount(fInput.GetInhibitCount() - 1); }
        TouchInhibitor(const TouchInhibitor&) = delete;
        TouchInhibitor& operator=(const TouchInhibitor&) = delete;

    private:
        KestroViewInput& fInput;
    };

    // Seconds an "editing" event waits for the text to hold the change.
    static constexpr double kEditingDelay = 0.05;

private:
    struct Point {
        double x = 0.0;
        double y = 0.0;
    };

    void DispatchEvent(const MEvent& event);
    Point LocationInView(const HostTouch& touch) const;
    void DispatchSingleTouch(int phase, const HostTouch& touch, const Point& p, const Point& start);
    void DispatchTouches(const HostTouch* touches, int count);
    void DispatchDrag(const Point& p);
    void DispatchTap(int count, float x, float y);
    void DispatchKey(const HostKeyPress& press, int phase, bool& handled);
    // Asks the topmost shown native view whether the key is its.
    bool NativeViewTakesKey(const HostKeyPress& press, bool down);
    // The same for typed text.
    bool NativeViewTakesText(const std::string& text);
    void DispatchCharacters(const std::string& characters);
    void DispatchTextEvent(MKestroTextWidget& widget, const MEvent& event);
    // The text view being edited, when the active text is one.
    HostTextView* ActiveTextView() const;
    // A key that edits the active text view (delete, return, arrows); false
    // for the others.
    bool EditWithKey(const HostKeyPress& press);
    // Touches that begin on a native view are the view's, in every phase;
    // true when every touch of the call was a view's.
    bool TouchesOnNativeView(const HostTouch* touches, int count);
    // The native view of each touch under way that began on one.
    std::map<std::uintptr_t, std::weak_ptr<HostNativeView>> fNativeViewTouches;

    Runtime* fRuntime;
    HostGLView& fView;
    HostRunLoop& fRunLoop;

    Point fStartTouch;
    // Start positions of the touches under way, by touch id (multi-touch).
    std::map<std::uintptr_t, Point> fTouchesData;
    double fTapDelay = 0.0;
    int fInhibitCount = 0;
    std::shared_ptr<MKestroTextWidget> fActiveText;

    // Keyboard avoidance.
    MKestroWindowMover* fWindowMover = nullptr;
    float fWindowOffsetX = 0.0f;
    float fWindowOffsetY = 0.0f;
    float fWindowCenterX = 0.0f;
    float fWindowCenterY = 0.0f;
    bool fKeyboardShown = false;
    bool fWindowMovesWhenKeyboardAppears = false;
};

} // namespace Vun
