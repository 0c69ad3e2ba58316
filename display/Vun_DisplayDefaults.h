// The values display.getDefault and display.setDefault read and write.
#pragma once

#include <cstdint>

namespace Vun {

// Holds the defaults that newly made display content can be given, as a plain set of values with
// no link between them. The constructor fills in the starting values and each setter overwrites
// one field, so the next call of the matching getter returns the new value. The setters check no
// ranges and notify nothing, and the order of calls does not matter. Colours are packed into 32
// bits, filter, wrap and mapping choices are one-byte codes, and switches are bytes read back as
// bool.
class DisplayDefaults {
public:
    DisplayDefaults();

    // Packed colours: r | g << 8 | b << 16 | a << 24.
    uint32_t GetBackgroundColor() const { return fBackgroundColor; }
    // The caller packs the colour. Opaque red is 0xFF0000FF, with alpha in the top byte and red in
    // the lowest.
    void SetBackgroundColor(uint32_t color) { fBackgroundColor = color; }
    uint32_t GetFillColor() const { return fFillColor; }
    void SetFillColor(uint32_t color) { fFillColor = color; }
    uint32_t GetStrokeColor() const { return fStrokeColor; }
    void SetStrokeColor(uint32_t color) { fStrokeColor = color; }
    uint32_t GetTextColor() const { return fTextColor; }
    void SetTextColor(uint32_t color) { fTextColor = color; }
    uint32_t GetLineColor() const { return fLineColor; }
    void SetLineColor(uint32_t color) { fLineColor = color; }

    float GetAnchorX() const { return fAnchorX; }
    // Stored as given, even while IsAnchorClamped is true. The flag is only kept here, so code
    // that honours it must limit the value itself.
    void SetAnchorX(float value) { fAnchorX = value; }
    float GetAnchorY() const { return fAnchorY; }
    void SetAnchorY(float value) { fAnchorY = value; }

    uint8_t GetMagTextureFilter() const { return fMagTextureFilter; }
    // The codes are one byte wide, so a larger integer is narrowed before it gets here: 256 would
    // arrive as 0.
    void SetMagTextureFilter(uint8_t value) { fMagTextureFilter = value; }
    uint8_t GetMinTextureFilter() const { return fMinTextureFilter; }
    void SetMinTextureFilter(uint8_t value) { fMinTextureFilter = value; }
    uint8_t GetTextureWrapX() const { return fTextureWrapX; }
    void SetTextureWrapX(uint8_t value) { fTextureWrapX = value; }
    uint8_t GetTextureWrapY() const { return fTextureWrapY; }
    void SetTextureWrapY(uint8_t value) { fTextureWrapY = value; }
    uint8_t GetEmitterMapping() const { return fEmitterMapping; }
    void SetEmitterMapping(uint8_t value) { fEmitterMapping = value; }

    bool IsV1Compatibility() const { return fV1Compatibility != 0; }
    // The bool converts to exactly 0 or 1 in the byte field, and the getter's comparison with 0
    // turns it back. The other switches work the same way.
    void SetV1Compatibility(bool on) { fV1Compatibility = on; }
    bool ShouldPreloadTextures() const { return fPreloadTextures != 0; }
    void SetPreloadTextures(bool on) { fPreloadTextures = on; }
    bool IsNativeTextFieldFontSizeScaled() const { return fNativeTextFieldFontSizeScaled != 0; }
    void SetNativeTextFieldFontSizeScaled(bool on) { fNativeTextFieldFontSizeScaled = on; }
    bool IsNativeTextBoxFontSizeScaled() const { return fNativeTextBoxFontSizeScaled != 0; }
    void SetNativeTextBoxFontSizeScaled(bool on) { fNativeTextBoxFontSizeScaled = on; }
    bool IsShaderCompilerVerbose() const { return fShaderCompilerVerbose != 0; }
    void SetShaderCompilerVerbose(bool on) { fShaderCompilerVerbose = on; }
    bool IsAnchorClamped() const { return fAnchorClamped != 0; }
    void SetAnchorClamped(bool on) { fAnchorClamped = on; }
    bool IsImageSheetSampledInsideFrame() const { return fImageSheetSampledInsideFrame != 0; }
    void SetImageSheetSampledInsideFrame(bool on) { fImageSheetSampledInsideFrame = on; }
    bool IsImageSheetFrameTrimCorrected() const { return fImageSheetFrameTrimCorrected != 0; }
    void SetImageSheetFrameTrimCorrected(bool on) { fImageSheetFrameTrimCorrected = on; }
    bool IsExternalTextureRetina() const { return fExternalTextureRetina != 0; }
    void SetExternalTextureRetina(bool on) { fExternalTextureRetina = on; }

private:
    // The fields run from the 32-bit ones to the single bytes, which leaves no padding between
    // them. The constructor's initialiser list follows this order, since members are initialised
    // in the order of declaration.
    uint32_t fBackgroundColor;
    uint32_t fFillColor;
    uint32_t fStrokeColor;
    uint32_t fTextColor;
    uint32_t fLineColor;
    float fAnchorX;
    float fAnchorY;
    uint8_t fMagTextureFilter;
    uint8_t fMinTextureFilter;
    uint8_t fTextureWrapX;
    uint8_t fTextureWrapY;
    uint8_t fEmitterMapping;
    uint8_t fV1Compatibility;
    uint8_t fPreloadTextures;
    uint8_t fNativeTextFieldFontSizeScaled;
    uint8_t fNativeTextBoxFontSizeScaled;
    uint8_t fShaderCompilerVerbose;
    uint8_t fAnchorClamped;
    uint8_t fImageSheetSampledInsideFrame;
    uint8_t fImageSheetFrameTrimCorrected;
    uint8_t fExternalTextureRetina;
};

// With alpha in the top byte, 0xFF000000 is opaque black for the background and 0xFFFFFFFF is
// opaque white for the other colours. The switches that start on are texture preloading, both
// native font scalings, the anchor clamp and the retina external textures.
inline DisplayDefaults::DisplayDefaults()
    : fBackgroundColor(0xFF000000u),
      fFillColor(0xFFFFFFFFu),
      fStrokeColor(0xFFFFFFFFu),
      fTextColor(0xFFFFFFFFu),
      fLineColor(0xFFFFFFFFu),
      fAnchorX(0.5f),
      fAnchorY(0.5f),
      fMagTextureFilter(0),
      fMinTextureFilter(0),
      fTextureWrapX(0),
      fTextureWrapY(0),
      fEmitterMapping(0),
      fV1Compatibility(0),
      fPreloadTextures(1),
      fNativeTextFieldFontSizeScaled(1),
      fNativeTextBoxFontSizeScaled(1),
      fShaderCompilerVerbose(0),
      fAnchorClamped(1),
      fImageSheetSampledInsideFrame(0),
      fImageSheetFrameTrimCorrected(0),
      fExternalTextureRetina(1) {}

} // namespace Vun
