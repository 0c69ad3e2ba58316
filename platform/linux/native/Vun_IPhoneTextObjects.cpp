/*
 * Puts native text fields and text boxes on the stage and lets Lua read and set their text, font,
 * colour, selection and input options. A key goes to the concrete class first, then to the shared
 * text object, then to the base for visibility, alpha and background. Shared code reaches text and
 * placeholder through virtual methods, because the box has to tell its placeholder from real text
 * and the field does not. Initialize must succeed before keys have an effect, since it creates the
 * view and hands it to the base. Sizes are held in points and converted to content units only at
 * the Lua boundary, when scaling is on.
 */
#include "Vun_IPhoneTextObjects.h"

#include "Vun_AppleUIFont.h"
#include "Vun_Display.h"
#include "Vun_HostView.h"
#include "Vun_LuaLibDisplay.h"
#include "Vun_LuaLibNative.h"
#include "Vun_LuaProxy.h"
#include "Vun_MIPhoneNativePlatform.h"
#include "Vun_MKestroRuntimeView.h"
#include "Vun_MPlatform.h"
#include "Vun_StageObject.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <glib.h>
#include <pango/pango.h>

#include <algorithm>
#include <cstring>

namespace Vun {

namespace {

// Neither string may be null, so callers test the key before they come here.
bool IsKey(const char* key, const char* name) {
    return 0 == std::strcmp(key, name);
}

// A "native.Font" user data at index; null for anything else.
PlatformFont* FontAt(lua_State* L, int index) {
    // lua_getmetatable pushes nothing when it fails, so this early return leaves the stack as it
    // was.
    if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) {
        return nullptr;
    }
    luaL_getmetatable(L, "native.Font");
    const bool isFont = lua_rawequal(L, -1, -2) != 0;
    // Both metatables are popped before ToFont runs, so a negative index again points at the same
    // value.
    lua_pop(L, 2);
    return isFont ? LuaLibNative::ToFont(L, index) : nullptr;
}

// The face of the font as the text view draws it: its description without
// the size.
std::string FaceName(const PlatformFont& font) {
    const auto* apple = dynamic_cast<const AppleUIFont*>(&font);
    if (!apple || !apple->GetDescription()) {
        return font.Name() ? font.Name() : "Sans";
    }
    // Works on a copy, so the font's own description keeps its size. The size is dropped because
    // SetFont takes it separately: "Sans Bold 12" becomes "Sans Bold". The copy and the text are
    // both owned here and must be freed.
    PangoFontDescription* face = pango_font_description_copy(apple->GetDescription());
    pango_font_description_unset_fields(face, PANGO_FONT_MASK_SIZE);
    char* text = pango_font_description_to_string(face);
    std::string name = text ? text : "Sans";
    g_free(text);
    pango_font_description_free(face);
    return name;
}

// A code by name from a table of names whose position is the code; the
// fallback for other names and values.
int CodeForName(lua_State* L, int index, const char* const* names, int count, int fallback) {
    // The type is tested rather than just converting, since lua_tostring would accept a number and
    // change it to a string in place.
    if (lua_type(L, index) != LUA_TSTRING) {
        return fallback;
    }
    const char* name = lua_tostring(L, index);
    for (int i = 0; i < count; ++i) {
        if (IsKey(name, names[i])) {
            return i;
        }
    }
    return fallback;
}

// The position of a name is its code, here and in the tables below, for reading as well as
// writing. "UITextAutocorrectionTypeYes" is code 2, so reordering the names would change what
// stored codes mean.
const char* const kAutocorrectionNames[] = {"UITextAutocorrectionTypeDefault", "UITextAutocorrectionTypeNo",
                                            "UITextAutocorrectionTypeYes"};
const char* const kSpellCheckingNames[] = {"UITextSpellCheckingTypeDefault", "UITextSpellCheckingTypeNo",
                                           "UITextSpellCheckingTypeYes"};
const char* const kClearButtonNames[] = {"UITextClearButtonModeNever", "UITextClearButtonModeWhileEditing",
                                         "UITextClearButtonModeUnlessEditing", "UITextClearButtonModeAlways"};
// AutocapitalizationForType tests positions of this table by number, for example 3 for "url" and 7
// for "email". Names may be added at the end, but moving one means changing that method as well.
const char* const kKeyboardNames[] = {"default",
                                      "UIKeyboardTypeASCIICapable",
                                      "UIKeyboardTypeNumbersAndPunctuation",
                                      "url",
                                      "number",
                                      "phone",
                                      "UIKeyboardTypeNamePhonePad",
                                      "email",
                                      "decimal",
                                      "UIKeyboardTypeTwitter",
                                      "UIKeyboardTypeWebSearch"};
constexpr int kKeyboardCount = sizeof(kKeyboardNames) / sizeof(kKeyboardNames[0]);

template <typename Name, size_t N>
const char* NameOrFirst(const Name (&names)[N], int code) {
    // A code outside the table, negative ones included, reads as the first name instead of running
    // past the array.
    return code > 0 && code < static_cast<int>(N) ? names[code] : names[0];
}

HostColor ToHostColor(uint32_t packed) {
    const KestroTextTables::Color c = KestroTextTables::ColorFromPacked(packed);
    return HostColor{c.r, c.g, c.b, c.a};
}

} // namespace

// ----------------------------------------------------------------------------
// Keyboard types

int KestroKeyboardTypes::TypeForName(const char* name) {
    // Null and unknown names give 0, the same code as "default", so a caller can't tell them
    // apart.
    if (!name) {
        return 0;
    }
    for (int i = 0; i < kKeyboardCount; ++i) {
        if (IsKey(name, kKeyboardNames[i])) {
            return i;
        }
    }
    return 0;
}

const char* KestroKeyboardTypes::NameForType(int type) {
    return type >= 0 && type < kKeyboardCount ? kKeyboardNames[type] : kKeyboardNames[0];
}

int KestroKeyboardTypes::AutocapitalizationForType(int type) {
    // The listed codes are "url", "email", "UIKeyboardTypeTwitter" and "UIKeyboardTypeWebSearch";
    // they get 0 and other types get 2.
    return (type == 3 || type == 7 || type == 9 || type == 10) ? 0 : 2;
}

// ----------------------------------------------------------------------------
// Views

bool Vun_UITextField::IsReplacementRefused(const std::string& replacement) const {
    if (!fNoEmoji) {
        return false;
    }
    const char* end = nullptr;
    // g_utf8_next_char and g_utf8_get_char need valid UTF-8, so text that fails validation is let
    // through without being scanned. Validation over an explicit length also rejects embedded zero
    // bytes, so the loop below sees the whole string.
    if (!g_utf8_validate(replacement.c_str(), static_cast<gssize>(replacement.size()), &end)) {
        return false;
    }
    for (const char* p = replacement.c_str(); *p; p = g_utf8_next_char(p)) {
        // The test is the Unicode class "other symbol", not a list of emoji: U+263A, the smiling
        // face, belongs to it and "+" does not. One such character refuses the whole replacement,
        // while an empty one, as in a deletion, passes.
        if (g_unichar_type(g_utf8_get_char(p)) == G_UNICODE_OTHER_SYMBOL) {
            return true;
        }
    }
    return false;
}

// Colour of real text until SetUserColor gives another.
const HostColor Vun_UITextView::kLabelColor{0.0f, 0.0f, 0.0f, 1.0f};
const HostColor Vun_UITextView::kPlaceholderColor{0.235f, 0.235f, 0.263f, 0.3f};

void Vun_UITextView::SetText(const std::string& text) {
    // The placeholder state must be left first. With the flag still set, the new text would count
    // as placeholder and be wiped by the next reset.
    ResetTextView();
    SetRawText(text);
}

void Vun_UITextView::SetPlaceholder(const std::string* placeholder) {
    // The flag keeps "no placeholder" (null) apart from an empty one. The string is copied, so the
    // caller's may go away after the call.
    fHasPlaceholder = placeholder != nullptr;
    fPlaceholder = placeholder ? *placeholder : std::string();
    UpdatePlaceholder();
}

void Vun_UITextView::SetUserColor(const HostColor& color) {
    fHasUserColor = true;
    fUserColor = color;
    // Goes through UpdatePlaceholder so that a placeholder on show keeps its own colour; the
    // user's colour is then applied by the next ResetTextView.
    UpdatePlaceholder();
}

// Leaves placeholder mode: the raw text is cleared only when it is the placeholder, so real text
// survives, and the colour goes back to the user's or the default one.
void Vun_UITextView::ResetTextView() {
    if (fShowingPlaceholder) {
        SetRawText(std::string());
        fShowingPlaceholder = false;
    }
    SetTextColor(fHasUserColor ? fUserColor : kLabelColor);
}

void Vun_UITextView::UpdatePlaceholder() {
    // The raw text also holds a placeholder on show, so being non-empty does not prove there is
    // real text; the flag decides. With "Name" on show and "City" set as the new placeholder, this
    // test fails and the last branch swaps the string.
    if (!GetRawText().empty() && !fShowingPlaceholder) {
        ResetTextView();
    } else if (!fHasPlaceholder) {
        ResetTextView();
    } else {
        SetRawText(fPlaceholder);
        SetTextColor(kPlaceholderColor);
        fShowingPlaceholder = true;
    }
}

void Vun_UITextView::DidBecomeFirstResponder() {
    // The placeholder goes before the base starts editing, otherwise the user would be typing into
    // it.
    ResetTextView();
    HostTextView::DidBecomeFirstResponder();
}

// ----------------------------------------------------------------------------
// Shared keys of the field and the box

IPhoneTextObject::IPhoneTextObject(Vun_Allocator* allocator, const Rect& bounds, const MIPhoneNativePlatform& platform,
                                   bool isFontSizeScaled)
    : IPhoneNativeDisplayObject(allocator, bounds), fPlatform(platform), fIsFontSizeScaled(isFontSizeScaled) {}

IPhoneTextObject::~IPhoneTextObject() = default;

HostTextView* IPhoneTextObject::GetTextView() const {
    // The unchecked cast relies on the view being set through InitializeView, which takes nothing
    // but a HostTextView. The result is null until then.
    return static_cast<HostTextView*>(GetView());
}

bool IPhoneTextObject::InitializeView(const std::shared_ptr<HostTextView>& view) {
    if (!view) {
        return false;
    }
    // fFont is this object's own font, kept beside the face name and size that the view is given.
    // Without a system font the view keeps the font it was built with, and the "font" key yields
    // nothing.
    fFont.reset(fPlatform.GetPlatform().CreateSystemFont(0, fPlatform.GetPlatform().GetStandardFontSize()));
    if (fFont) {
        view->SetFont(FaceName(*fFont), fFont->Size());
    }
    // Only a runtime view has an input object to act as delegate; with another host view no
    // delegate is set here.
    if (auto* host = dynamic_cast<MKestroRuntimeView*>(GetHostView())) {
        view->SetDelegate(&host->GetInput());
    }
    if (HostGLView* host = GetHostView()) {
        host->AddSubview(view.get());
    }
    // From here on GetTextView finds the view. The subclass keeps its own pointer, so both share
    // ownership.
    SetView(view);
    return true;
}

// Content units per pixel, taken from the display while the object is on a stage.
float IPhoneTextObject::ContentScaleX() const {
    if (StageObject* stage = GetStage()) {
        if (Display* display = stage->GetDisplay()) {
            return display->GetContentScaleX();
        }
    }
    // Content units per point, back to content units per pixel.
    return 1.0f / GetContentToScreenSx() / ContentScaleFactor();
}

float IPhoneTextObject::ContentScaleFactor() const {
    HostGLView* host = GetHostView();
    // Falls back to 1 when there is no host view or its factor is not positive, so callers can
    // divide by the result.
    return host && host->GetContentScaleFactor() > 0.0f ? host->GetContentScaleFactor() : 1.0f;
}

float IPhoneTextObject::StandardPointSize() const {
    // The platform's size is divided by the pixels per point: 34 with a factor of 2 gives 17
    // points.
    return fPlatform.GetPlatform().GetStandardFontSize() / ContentScaleFactor();
}

void IPhoneTextObject::SetPointSize(float size) {
    HostTextView* view = GetTextView();
    // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
    // An unchanged size returns early and leaves the view alone.
    if (!(size > 0.0f) || !view || size == view->GetFontSize()) {
        return;
    }
    // fFont and the view have to change together, as the "font" key clones the one and takes its
    // size from the other.
    if (fFont) {
        fFont->SetSize(size);
    }
    view->SetFont(view->GetFontName(), size);
}

int IPhoneTextObject::ValueForKey(lua_State* L, const char* key) const {
    HostTextView* view = GetTextView();
    if (!view || !key) {
        return 0;
    }
    if (IsKey(key, "text")) {
        lua_pushstring(L, GetText().c_str());
        return 1;
    }
    // Turns points into content units. A 16 point font with a content scale of 0.75 and a factor
    // of 2 reads as 24; unscaled objects report 16.
    const float sizeScale = fIsFontSizeScaled ? ContentScaleX() * ContentScaleFactor() : 1.0f;
    if (IsKey(key, "size")) {
        lua_pushnumber(L, view->GetFontSize() * sizeScale);
        return 1;
    }
    if (IsKey(key, "font")) {
        if (!fFont) {
            return 0;
        }
        // Lua gets a clone, so setting the converted size on it leaves fFont in points.
        PlatformFont* font = fFont->CloneUsing(fPlatform.GetPlatform().GetAllocator());
        if (font) {
            font->SetSize(view->GetFontSize() * sizeScale);
        }
        return LuaLibNative::PushFont(L, font);
    }
    if (IsKey(key, "isFontSizeScaled")) {
        lua_pushboolean(L, fIsFontSizeScaled);
        return 1;
    }
    if (IsKey(key, "align")) {
        lua_pushstring(L, KestroTextTables::NameForAlignment(view->GetAlignment()));
        return 1;
    }
    if (IsKey(key, "placeholder")) {
        const std::string* placeholder = GetPlaceholder();
        if (placeholder) {
            lua_pushstring(L, placeholder->c_str());
        } else {
            // Pushes nil and still returns 1: the key is known and merely has no value, so the
            // lookup ends here.
            lua_pushnil(L);
        }
        return 1;
    }
    // These keys yield plain C functions without upvalues. They find their object from argument 1,
    // so scripts have to call them with a colon.
    static const struct {
        const char* name;
        lua_CFunction function;
    } kMethods[] = {{"setTextColor", SetTextColorMethod},
                    {"setReturnKey", SetReturnKeyMethod},
                    {"setSelection", SetSelectionMethod},
                    {"getSelection", GetSelectionMethod}};
    for (const auto& method : kMethods) {
        if (IsKey(key, method.name)) {
            lua_pushcfunction(L, method.function);
            return 1;
        }
    }
    return IPhoneNativeDisplayObject::ValueForKey(L, key);
}

// A known key returns true even when its value has the wrong type and is ignored, which keeps the
// base classes from being asked about it.
bool IPhoneTextObject::SetValueForKey(lua_State* L, const char* key, int valueIndex) {
    HostTextView* view = GetTextView();
    if (!view || !key) {
        return false;
    }
    if (IsKey(key, "text")) {
        if (lua_type(L, valueIndex) == LUA_TSTRING) {
            SetText(lua_tostring(L, valueIndex));
            // Drops the undo history so that the user can't step back to text from before the
            // script's change.
            view->ClearUndo();
        }
        return true;
    }
    if (IsKey(key, "size")) {
        float size = 0.0f;
        if (lua_type(L, valueIndex) == LUA_TNUMBER) {
            size = static_cast<float>(lua_tonumber(L, valueIndex));
            if (fIsFontSizeScaled) {
                // The reverse of the conversion in ValueForKey: 24 with a content scale of 0.75
                // and a factor of 2 becomes 16 points.
                size = size / ContentScaleX() / ContentScaleFactor();
            }
        }
        // Catches the 0 left by a value that is no number, as well as NaN and sizes that fall
        // below 1 point after conversion; all of them select the standard size.
        if (!(size >= 1.0f)) {
            size = StandardPointSize();
        }
        SetPointSize(size);
        return true;
    }
    if (IsKey(key, "font")) {
        if (PlatformFont* font = FontAt(L, valueIndex)) {
            float size = font->Size();
            // The font's size is tested before conversion, unlike in the "size" key. The fallback
            // is already in points and so is not converted.
            if (size >= 1.0f) {
                if (fIsFontSizeScaled) {
                    size = size / ContentScaleX() / ContentScaleFactor();
                }
            } else {
                size = StandardPointSize();
            }
            // Keeps a clone, so the script's font object stays independent and its size is not
            // touched by the conversion.
            fFont.reset(font->CloneUsing(fPlatform.GetPlatform().GetAllocator()));
            if (fFont) {
                fFont->SetSize(size);
            }
            view->SetFont(FaceName(*font), size);
        }
        return true;
    }
    if (IsKey(key, "isFontSizeScaled")) {
        if (lua_type(L, valueIndex) == LUA_TBOOLEAN) {
            // Changes only how sizes are converted from now on; the view keeps its present point
            // size.
            fIsFontSizeScaled = lua_toboolean(L, valueIndex) != 0;
        }
        return true;
    }
    if (IsKey(key, "align")) {
        view->SetAlignment(KestroTextTables::AlignmentForName(lua_tostring(L, valueIndex)));
        return true;
    }
    if (IsKey(key, "placeholder")) {
        if (lua_type(L, valueIndex) == LUA_TSTRING) {
            const std::string placeholder = lua_tostring(L, valueIndex);
            SetPlaceholder(&placeholder);
        } else {
            // A value that is no string, nil included, removes the placeholder.
            SetPlaceholder(nullptr);
        }
        return true;
    }
    return IPhoneNativeDisplayObject::SetValueForKey(L, key, valueIndex);
}

namespace {

// The text object a method is called on: argument 1 must be the proxy of a
// field or a box.
IPhoneTextObject* MethodTarget(lua_State* L) {
    if (!lua_istable(L, 1)) {
        return nullptr;
    }
    return dynamic_cast<IPhoneTextObject*>(LuaProxy::GetProxyableObject(L, 1));
}

} // namespace

int IPhoneTextObject::SetTextColorMethod(lua_State* L) {
    IPhoneTextObject* object = MethodTarget(L);
    // The view is tested here because the subclasses' SetTextColor uses it without a check of its
    // own.
    if (object && object->GetTextView()) {
        const uint32_t color = LuaLibDisplay::ArgToColor(L, 2, LuaLibDisplay::IsByteRange(*object));
        object->SetTextColor(ToHostColor(color));
    }
    return 0;
}

int IPhoneTextObject::SetReturnKeyMethod(lua_State* L) {
    IPhoneTextObject* object = MethodTarget(L);
    if (object && object->GetTextView()) {
        object->GetTextView()->fReturnKeyType = KestroTextTables::ReturnKeyTypeForName(lua_tostring(L, -1));
    }
    return 0;
}

// Clamps both ends into the text and never passes a start beyond the end. For a length of 5, (2,
// 9) becomes (2, 5), (8, 9) becomes (5, 5) and (4, 1) becomes (1, 1).
int IPhoneTextObject::SetSelectionMethod(lua_State* L) {
    IPhoneTextObject* object = MethodTarget(L);
    HostTextView* view = object ? object->GetTextView() : nullptr;
    if (!view) {
        return 0;
    }
    const double length = static_cast<double>(view->GetLength16());
    double start = lua_tonumber(L, 2);
    double end = lua_tonumber(L, 3);
    if (start > length) {
        start = end = length;
    } else {
        end = std::min(end, length);
    }
    // Negative values must be raised to 0 before the casts below, because converting a negative
    // double to an unsigned integer is undefined.
    start = std::max(start, 0.0);
    end = std::max(end, 0.0);
    start = std::min(start, end);
    view->SetSelection(static_cast<uint64_t>(start), static_cast<uint64_t>(end));
    return 0;
}

// Returns start and end as two results, or no results when there is no view.
int IPhoneTextObject::GetSelectionMethod(lua_State* L) {
    IPhoneTextObject* object = MethodTarget(L);
    HostTextView* view = object ? object->GetTextView() : nullptr;
    if (!view) {
        return 0;
    }
    lua_pushnumber(L, static_cast<lua_Number>(view->GetSelectionStart()));
    lua_pushnumber(L, static_cast<lua_Number>(view->GetSelectionEnd()));
    return 2;
}

// ----------------------------------------------------------------------------
// Text field

IPhoneTextFieldObject::IPhoneTextFieldObject(Vun_Allocator* allocator, const Rect& bounds,
                                             const MIPhoneNativePlatform& platform)
    : IPhoneTextObject(allocator, bounds, platform, true) {}

IPhoneTextFieldObject::~IPhoneTextFieldObject() {
    if (fField) {
        // The field holds a plain pointer back to this object and is shared, so it may outlive it;
        // the pointer is cleared before this object goes.
        fField->fOwner = nullptr;
    }
}

bool IPhoneTextFieldObject::Initialize() {
    float x, y, width, height;
    GetViewFrame(x, y, width, height);
    fField = std::make_shared<Vun_UITextField>(x, y, width, height);
    // The same border style that setting "hasBackground" to true selects.
    fField->SetBorderStyle(3);
    fField->fOwner = this;
    return InitializeView(fField);
}

std::string IPhoneTextFieldObject::GetText() const {
    return fField ? fField->GetRawText() : std::string();
}

void IPhoneTextFieldObject::SetText(const std::string& text) {
    // No null test is needed on the way from SetValueForKey, which has already checked the view,
    // and the view is set only after fField.
    fField->SetRawText(text);
}

void IPhoneTextFieldObject::SetTextColor(const HostColor& color) {
    fField->SetTextColor(color);
}

const std::string* IPhoneTextFieldObject::GetPlaceholder() const {
    // The pointer leads into the field's own string, so use or copy it before the placeholder
    // changes. Null means there is none.
    return fField && fField->HasPlaceholderText() ? &fField->GetPlaceholderText() : nullptr;
}

void IPhoneTextFieldObject::SetPlaceholder(const std::string* placeholder) {
    fField->SetPlaceholderText(placeholder);
}

int IPhoneTextFieldObject::ValueForKey(lua_State* L, const char* key) const {
    if (fField && key) {
        if (IsKey(key, "isSecure")) {
            lua_pushboolean(L, fField->IsSecure());
            return 1;
        }
        if (IsKey(key, "inputType")) {
            // "no-emoji" is a flag and not a keyboard code, so it is tested before the name table
            // is used.
            lua_pushstring(L, fField->fNoEmoji ? "no-emoji" : KestroKeyboardTypes::NameForType(fField->fKeyboardType));
            return 1;
        }
        if (IsKey(key, "autocorrectionType")) {
            lua_pushstring(L, NameOrFirst(kAutocorrectionNames, fField->fAutocorrectionType));
            return 1;
        }
        if (IsKey(key, "spellCheckingType")) {
            lua_pushstring(L, NameOrFirst(kSpellCheckingNames, fField->fSpellCheckingType));
            return 1;
        }
        if (IsKey(key, "clearButtonMode")) {
            lua_pushstring(L, NameOrFirst(kClearButtonNames, fField->fClearButtonMode));
            return 1;
        }
        if (IsKey(key, "margin")) {
            HostGLView* host = GetHostView();
            const float csf = host && host->GetContentScaleFactor() > 0.0f ? host->GetContentScaleFactor() : 1.0f;
            float scale = 1.0f;
            if (StageObject* stage = GetStage()) {
                if (Display* display = stage->GetDisplay()) {
                    scale = display->GetContentScaleX();
                }
            }
            // Brings the constant 4 into content units: a scale of 0.75 and a factor of 2 give 6.
            // Off the stage the scale stays 1.
            lua_pushnumber(L, scale * 4.0f * csf);
            return 1;
        }
    }
    return IPhoneTextObject::ValueForKey(L, key);
}

bool IPhoneTextFieldObject::SetValueForKey(lua_State* L, const char* key, int valueIndex) {
    if (fField && key) {
        if (IsKey(key, "isSecure")) {
            fField->SetSecure(lua_toboolean(L, valueIndex) != 0);
            return true;
        }
        if (IsKey(key, "inputType")) {
            const char* name = lua_type(L, valueIndex) == LUA_TSTRING ? lua_tostring(L, valueIndex) : nullptr;
            if (name && IsKey(name, "no-emoji")) {
                fField->fNoEmoji = true;
            }
            // "no-emoji" is not in the keyboard table, so it gives type 0 like other unknown names
            // or a value that is no string.
            fField->fKeyboardType = KestroKeyboardTypes::TypeForName(name);
            // Autocapitalization follows the keyboard, so it has to be set after the type: "email"
            // is type 7 and gives 0, "number" is type 4 and gives 2.
            fField->fAutocapitalizationType = KestroKeyboardTypes::AutocapitalizationForType(fField->fKeyboardType);
            return true;
        }
        if (IsKey(key, "autocorrectionType")) {
            // The count passed here and below must match the length of its table, since
            // CodeForName can't see it. Unknown names give code 0.
            fField->fAutocorrectionType = CodeForName(L, valueIndex, kAutocorrectionNames, 3, 0);
            return true;
        }
        if (IsKey(key, "spellCheckingType")) {
            fField->fSpellCheckingType = CodeForName(L, valueIndex, kSpellCheckingNames, 3, 0);
            return true;
        }
        if (IsKey(key, "clearButtonMode")) {
            fField->fClearButtonMode = CodeForName(L, valueIndex, kClearButtonNames, 4, 0);
            return true;
        }
        if (IsKey(key, "hasBackground")) {
            fField->SetBorderStyle(lua_toboolean(L, valueIndex) ? 3 : 0);
            // and the shared behaviour below
        }
    }
    return IPhoneTextObject::SetValueForKey(L, key, valueIndex);
}

// ----------------------------------------------------------------------------
// Text box

IPhoneTextBoxObject::IPhoneTextBoxObject(Vun_Allocator* allocator, const Rect& bounds,
                                         const MIPhoneNativePlatform& platform)
    : IPhoneTextObject(allocator, bounds, platform, false) {}

IPhoneTextBoxObject::~IPhoneTextBoxObject() {
    if (fView) {
        // Clears the view's plain back pointer while the box's own share still keeps the view
        // alive; the base destructor removes the view from its superview afterwards.
        fView->fOwner = nullptr;
    }
}

bool IPhoneTextBoxObject::Initialize() {
    float x, y, width, height;
    GetViewFrame(x, y, width, height);
    fView = std::make_shared<Vun_UITextView>(x, y, width, height);
    // A box starts read-only, until the script sets "isEditable".
    fView->SetEditable(false);
    fView->SetText(" ");
    fView->SetText("");
    fView->fOwner = this;
    return InitializeView(fView);
}

std::string IPhoneTextBoxObject::GetText() const {
    return fView ? fView->GetText() : std::string();
}

void IPhoneTextBoxObject::SetText(const std::string& text) {
    // Uses the view's SetText and not the raw text, so that a placeholder on show is left
    // properly.
    fView->SetText(text);
}

void IPhoneTextBoxObject::SetTextColor(const HostColor& color) {
    // The colour goes in as the user's colour, so it is remembered while the placeholder is drawn
    // in its own.
    fView->SetUserColor(color);
}

const std::string* IPhoneTextBoxObject::GetPlaceholder() const {
    return fView ? fView->GetPlaceholder() : nullptr;
}

void IPhoneTextBoxObject::SetPlaceholder(const std::string* placeholder) {
    fView->SetPlaceholder(placeholder);
}

int IPhoneTextBoxObject::ValueForKey(lua_State* L, const char* key) const {
    if (fView && key && IsKey(key, "isEditable")) {
        lua_pushboolean(L, fView->IsEditable());
        return 1;
    }
    return IPhoneTextObject::ValueForKey(L, key);
}

bool IPhoneTextBoxObject::SetValueForKey(lua_State* L, const char* key, int valueIndex) {
    if (fView && key && IsKey(key, "isEditable")) {
        const bool editable = lua_toboolean(L, valueIndex) != 0;
        // Calls the view only on a real change, so assigning the same value again has no effect on
        // it.
        if (editable != fView->IsEditable()) {
            fView->SetEditable(editable);
        }
        return true;
    }
    return IPhoneTextObject::SetValueForKey(L, key, valueIndex);
}

} // namespace Vun
