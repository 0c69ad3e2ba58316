// Native text input over the GL view: IPhoneTextFieldObject, a one-line
// field on a Vun_UITextField, and IPhoneTextBoxObject, multi-line text on a
// Vun_UITextView (read-only until the script makes it editable). Both are
// native display objects; their editing reaches the object's listeners as
// "userInput" events through the GL view's input, which is the views'
// delegate.
#pragma once

#include "Vun_HostNativeView.h"
#include "Vun_IPhoneNativeDisplayObject.h"
#include "Vun_KestroViewInput.h"

#include <memory>
#include <string>

namespace Vun {

class MIPhoneNativePlatform;
class PlatformFont;

// A one-line field; owner is the object it belongs to (null once gone).
class Vun_UITextField : public HostTextView, public MKestroTextWidget {
public:
    Vun_UITextField(float x, float y, float width, float height) : HostTextView(x, y, width, height, false) {}

    PlatformDisplayObject* fOwner = nullptr;
    // Typed text with a character of the category "Symbol, other" (emoji
    // among them) is refused while set.
    bool fNoEmoji = false;

    // MKestroTextWidget
    PlatformDisplayObject* GetOwner() const override { return fOwner; }
    std::string GetText() const override { return GetRawText(); }
    bool IsTextView() const override { return false; }
    bool IsReplacementRefused(const std::string& replacement) const override;
    void EndEditing() override { ResignFirstResponder(); }
    float GetFrameBottom() const override { return GetY() + GetHeight(); }
};

// Multi-line text that shows a placeholder in grey while it is empty and
// not being edited.
class Vun_UITextView : public HostTextView, public MKestroTextWidget {
public:
    Vun_UITextView(float x, float y, float width, float height) : HostTextView(x, y, width, height, true) {}

    PlatformDisplayObject* fOwner = nullptr;

    // Hides the placeholder first.
    void SetText(const std::string& text);
    // "" while the placeholder shows.
    std::string GetText() const override { return fShowingPlaceholder ? std::string() : GetRawText(); }
    bool IsShowingPlaceholder() const { return fShowingPlaceholder; }
    const std::string* GetPlaceholder() const { return fHasPlaceholder ? &fPlaceholder : nullptr; }
    void SetPlaceholder(const std::string* placeholder);
    // The colour the script chose for the text (none: the label colour).
    void SetUserColor(const HostColor& color);
    void ResetTextView();
    void UpdatePlaceholder() override;

    // MKestroTextWidget
    PlatformDisplayObject* GetOwner() const override { return fOwner; }
    bool IsTextView() const override { return true; }
    void EndEditing() override { ResignFirstResponder(); }
    float GetFrameBottom() const override { return GetY() + GetHeight(); }

    static const HostColor kLabelColor;
    static const HostColor kPlaceholderColor;

protected:
    void DidBecomeFirstResponder() override;

private:
    bool fShowingPlaceholder = false;
    bool fHasPlaceholder = false;
    std::string fPlaceholder;
    bool fHasUserColor = false;
    HostColor fUserColor;
};

// What the field and the box share: the font, its size in content units or
// points, alignment, placeholder, colour, return key and selection.
class IPhoneTextObject : public IPhoneNativeDisplayObject {
public:
    IPhoneTextObject(Vun_Allocator* allocator, const Rect& bounds, const MIPhoneNativePlatform& platform,
                     bool isFontSizeScaled);
    ~IPhoneTextObject() override;

    int ValueForKey(lua_State* L, const char* key) const override;
    bool SetValueForKey(lua_State* L, const char* key, int valueIndex) override;

    HostTextView* GetTextView() const;
    bool IsFontSizeScaled() const { return fIsFontSizeScaled; }

protected:
    // Makes the view (a field or a text view) with the frame and gives it
    // to the base; false when none was made.
    bool InitializeView(const std::shared_ptr<HostTextView>& view);
    virtual bool IsTextBox() const = 0;
    virtual std::string GetText() const = 0;
    virtual void SetText(const std::string& text) = 0;
    virtual void SetTextColor(const HostColor& color) = 0;
    virtual const std::string* GetPlaceholder() const = 0;
    virtual void SetPlaceholder(const std::string* placeholder) = 0;

private:
    float ContentScaleX() const;
    float ContentScaleFactor() const;
    float StandardPointSize() const;
    void SetPointSize(float size);
    static int SetTextColorMethod(lua_State* L);
    static int SetReturnKeyMethod(lua_State* L);
    static int SetSelectionMethod(lua_State* L);
    static int GetSelectionMethod(lua_State* L);

    const MIPhoneNativePlatform& fPlatform;
    bool fIsFontSizeScaled;
    std::unique_ptr<PlatformFont> fFont;
};

class IPhoneTextFieldObject : public IPhoneTextObject {
public:
    IPhoneTextFieldObject(Vun_Allocator* allocator, const Rect& bounds, const MIPhoneNativePlatform& platform);
    ~IPhoneTextFieldObject() override;

    const LuaProxyVTable& GetProxyVTable() const override { return GetTextFieldProxyVTable(); }
    bool Initialize() override;
    int ValueForKey(lua_State* L, const char* key) const override;
    bool SetValueForKey(lua_State* L, const char* key, int valueIndex) override;

    Vun_UITextField* GetField() const { return fField.get(); }

protected:
    bool IsTextBox() const override { return false; }
    std::string GetText() const override;
    void SetText(const std::string& text) override;
    void SetTextColor(const HostColor& color) override;
    const std::string* GetPlaceholder() const override;
    void SetPlaceholder(const std::string* placeholder) override;

private:
    std::shared_ptr<Vun_UITextField> fField;
};

class IPhoneTextBoxObject : public IPhoneTextObject {
public:
    IPhoneTextBoxObject(Vun_Allocator* allocator, const Rect& bounds, const MIPhoneNativePlatform& platform);
    ~IPhoneTextBoxObject() override;

    const LuaProxyVTable& GetProxyVTable() const override { return GetTextBoxProxyVTable(); }
    bool Initialize() override;
    int ValueForKey(lua_State* L, const char* key) const override;
    bool SetValueForKey(lua_State* L, const char* key, int valueIndex) override;

    Vun_UITextView* GetTextBoxView() const { return fView.get(); }

protected:
    bool IsTextBox() const override { return true; }
    std::string GetText() const override;
    void SetText(const std::string& text) override;
    void SetTextColor(const HostColor& color) override;
    const std::string* GetPlaceholder() const override;
    void SetPlaceholder(const std::string* placeholder) override;

private:
    std::shared_ptr<Vun_UITextView> fView;
};

// The keyboard names of "inputType" and their codes.
class KestroKeyboardTypes {
public:
    // The keyboard type of the name (0 for unknown names and null).
    static int TypeForName(const char* name);
    static const char* NameForType(int type);
    // None (0) for the URL, e-mail, social and web-search keyboards,
    // sentences (2) for the others.
    static int AutocapitalizationForType(int type);
};

} // namespace Vun
