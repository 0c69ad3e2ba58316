// Native views laid over the GL view: a rectangle in points with a centre,
// an affine transform around it, a hidden flag, an opacity and an optional
// background colour. The GL view keeps them in the order they were added; a
// windowed host draws them over each frame (each view paints itself with
// Cairo), a headless host only keeps their state.
//
// HostTextView is the editable text of one-line fields and multi-line
// views: UTF-8 text with a selection counted in UTF-16 units, the keyboard's
// traits, and a delegate asked before and told after each edit.
#pragma once

#include "Vun_MHostResponder.h"

#include <cstdint>
#include <memory>
#include <string>

typedef struct _cairo cairo_t;

namespace Vun {

class HostGLView;

struct HostColor {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;
};

class HostNativeView : public std::enable_shared_from_this<HostNativeView> {
public:
    HostNativeView(float x, float y, float width, float height);
    // Leaves its superview.
    virtual ~HostNativeView();

    HostNativeView(const HostNativeView&) = delete;
    HostNativeView& operator=(const HostNativeView&) = delete;

    // The frame in the superview's points (untransformed).
    float GetX() const { return fX; }
    float GetY() const { return fY; }
    float GetWidth() const { return fWidth; }
    float GetHeight() const { return fHeight; }
    void SetFrame(float x, float y, float width, float height);
    float GetCenterX() const { return fX + fWidth * 0.5f; }
    float GetCenterY() const { return fY + fHeight * 0.5f; }
    void SetCenter(float x, float y);

    // (a, b, c, d, tx, ty): x' = a*x + c*y + tx, y' = b*x + d*y + ty around
    // the centre.
    struct Transform {
        float a = 1.0f, b = 0.0f, c = 0.0f, d = 1.0f, tx = 0.0f, ty = 0.0f;
        bool IsIdentity() const { return a == 1.0f && b == 0.0f && c == 0.0f && d == 1.0f && tx == 0.0f && ty == 0.0f; }
    };
    const Transform& GetTransform() const { return fTransform; }
    void SetTransform(const Transform& transform);

    bool IsHidden() const { return fHidden; }
    void SetHidden(bool hidden);
    float GetAlpha() const { return fAlpha; }
    void SetAlpha(float alpha);
    // False: no background colour at all.
    bool HasBackgroundColor() const { return fHasBackground; }
    const HostColor& GetBackgroundColor() const { return fBackground; }
    void SetBackgroundColor(const HostColor& color);

    HostGLView* GetSuperview() const { return fSuperview; }
    void RemoveFromSuperview();

    // Keyboard focus; a view that takes no text refuses it.
    virtual bool CanBecomeFirstResponder() const { return false; }
    bool IsFirstResponder() const;
    bool BecomeFirstResponder();
    bool ResignFirstResponder();

    // Paints the view at its own size (points times scale pixels, origin top
    // left) into the context; the compositor applies the frame, transform
    // and opacity.
    virtual void Paint(cairo_t* cr, float scale) const;
    // Grows with every change of what Paint draws.
    uint64_t GetPaintVersion() const { return fPaintVersion; }
    // Unique among the views of the process.
    uint64_t GetId() const { return fId; }

    // A touch in the view (points of the view's own frame).
    virtual void TouchBegan(float x, float y) {}
    // Each phase of every touch that began in the view, at (x, y) in the
    // view's own frame; the default hands each beginning to TouchBegan.
    virtual void TrackTouch(const HostTouch& touch, float x, float y);
    // A wheel or trackpad scroll over the view (points of its own frame);
    // true when the view took it from the game.
    virtual bool TakeScroll(float x, float y, float scrollX, float scrollY) { return false; }
    // A key pressed (down) or let go while this is the topmost shown view
    // (keyCode: USB HID usage); true when the view took it from the game.
    virtual bool TakeKey(int keyCode, bool down) { return false; }
    // Text typed while this is the topmost shown view; true when the view
    // took it from the game.
    virtual bool TakeText(const std::string& text) { return false; }

protected:
    void Changed() { ++fPaintVersion; }
    // Focus comes and goes; the view tells whom it concerns.
    virtual void DidBecomeFirstResponder() {}
    virtual void DidResignFirstResponder() {}

private:
    friend class HostGLView;

    float fX, fY, fWidth, fHeight;
    Transform fTransform;
    bool fHidden = false;
    float fAlpha = 1.0f;
    bool fHasBackground = false;
    HostColor fBackground;
    HostGLView* fSuperview = nullptr;
    uint64_t fPaintVersion = 1;
    uint64_t fId;
};

class HostTextView;

// Told of a text view's editing, in the order the user edits.
class MHostTextViewDelegate {
public:
    virtual ~MHostTextViewDelegate() = default;
    virtual void TextViewDidBeginEditing(HostTextView& view) = 0;
    // May the characters at [location, location + length) (UTF-16 units)
    // become replacement?
    virtual bool TextViewShouldChange(HostTextView& view, uint64_t location, uint64_t length,
                                      const std::string& replacement) = 0;
    // The return key of a one-line field.
    virtual bool TextViewShouldReturn(HostTextView& view) = 0;
    virtual void TextViewDidEndEditing(HostTextView& view) = 0;
};

class HostTextView : public HostNativeView {
public:
    // multiline: a text view (return types a line break); else a field.
    HostTextView(float x, float y, float width, float height, bool multiline);

    bool IsMultiline() const { return fMultiline; }
    void SetDelegate(MHostTextViewDelegate* delegate) { fDelegate = delegate; }
    MHostTextViewDelegate* GetDelegate() const { return fDelegate; }

    // What the view shows (UTF-8); setting it puts the caret at the end and
    // tells no delegate.
    const std::string& GetRawText() const { return fText; }
    void SetRawText(const std::string& text);
    // Count of undoable edits; cleared by ClearUndo.
    int GetUndoCount() const { return fUndoCount; }
    void ClearUndo() { fUndoCount = 0; }

    // Selection in UTF-16 units from the start of the text.
    uint64_t GetSelectionStart() const { return fSelectionStart; }
    uint64_t GetSelectionEnd() const { return fSelectionEnd; }
    void SetSelection(uint64_t start, uint64_t end);
    uint64_t GetLength16() const;

    // Font family (or face name) and size in points.
    const std::string& GetFontName() const { return fFontName; }
    float GetFontSize() const { return fFontSize; }
    void SetFont(const std::string& name, float size);
    // 0 left, 1 centre, 2 right.
    int GetAlignment() const { return fAlignment; }
    void SetAlignment(int alignment);
    const HostColor& GetTextColor() const { return fTextColor; }
    void SetTextColor(const HostColor& color);
    // A field's own placeholder, shown in grey while the text is empty.
    const std::string& GetPlaceholderText() const { return fPlaceholder; }
    bool HasPlaceholderText() const { return fHasPlaceholder; }
    void SetPlaceholderText(const std::string* text);

    bool IsEditable() const { return fEditable; }
    void SetEditable(bool editable) { fEditable = editable; }
    // Secure text is drawn as bullets.
    bool IsSecure() const { return fSecure; }
    void SetSecure(bool secure);
    // 0 none, 3 rounded rectangle.
    int GetBorderStyle() const { return fBorderStyle; }
    void SetBorderStyle(int style);

    // Keyboard traits, as codes.
    int fKeyboardType = 0;
    int fAutocapitalizationType = 2;
    int fAutocorrectionType = 0;
    int fSpellCheckingType = 0;
    int fClearButtonMode = 0;
    int fReturnKeyType = 0;

    bool CanBecomeFirstResponder() const override { return fEditable; }

    // Typing while focused: each edit asks the delegate first.
    void InsertText(const std::string& text);
    void DeleteBackward();
    // Return: a line break in a text view, the delegate's return in a field.
    void InsertReturn();
    // Moves the caret by characters (UTF-16 units of whole characters).
    void MoveCaret(int delta);
    // Text being composed by an input method, shown at the caret.
    const std::string& GetMarkedText() const { return fMarkedText; }
    void SetMarkedText(const std::string& text);

    void Paint(cairo_t* cr, float scale) const override;
    void TouchBegan(float x, float y) override;

protected:
    void DidBecomeFirstResponder() override;
    void DidResignFirstResponder() override;

private:
    // Replaces [start, end) (UTF-16 units) after asking the delegate.
    bool Replace(uint64_t start, uint64_t end, const std::string& replacement);

    bool fMultiline;
    MHostTextViewDelegate* fDelegate = nullptr;
    std::string fText;
    uint64_t fSelectionStart = 0;
    uint64_t fSelectionEnd = 0;
    int fUndoCount = 0;
    std::string fFontName = "Sans";
    float fFontSize = 17.0f;
    int fAlignment = 0;
    HostColor fTextColor;
    std::string fPlaceholder;
    bool fHasPlaceholder = false;
    bool fEditable = true;
    bool fSecure = false;
    int fBorderStyle = 0;
    std::string fMarkedText;
    // How far a one-line field's text is scrolled left, in device pixels:
    // kept between paints so the text moves only as far as the caret needs.
    mutable double fScrollX = 0.0;
};

// UTF-8 and UTF-16 offsets of one text.
namespace HostText {
// The number of UTF-16 units of text.
uint64_t Length16(const std::string& text);
// The byte offset of the UTF-16 offset (clamped to the text; a position
// inside a surrogate pair counts as the start of its character).
size_t ByteOffset(const std::string& text, uint64_t offset16);
} // namespace HostText

} // namespace Vun
