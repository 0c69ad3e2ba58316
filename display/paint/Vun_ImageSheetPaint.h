// A bitmap paint over an image sheet's texture that shows one frame of the
// sheet: texture coordinates are mapped into the current frame.
#pragma once

#include "Vun_ImageSheet.h"
#include "Vun_Paint.h"

namespace Vun {

class ImageSheetPaint : public BitmapPaint {
public:
    // A paint with no frame selected; null for an empty reference.
    static ImageSheetPaint* New(const ImageSheetRef& sheet);
    // A paint showing frame index, clamped to the sheet's frames.
    static ImageSheetPaint* NewForFrame(const ImageSheetRef& sheet, int32_t index);

    explicit ImageSheetPaint(const ImageSheetRef& sheet);
    ~ImageSheetPaint() override;

    Paint* AsPaint(Type type) override;
    void ApplyUVTransform(Array<Vertex2>& uvs) const override;

    // Shows frame index (-1: none); texture coordinates are rebuilt.
    void SetFrame(int32_t index);
    int32_t GetFrame() const { return fFrame; }
    int32_t GetNumFrames() const;
    // The sheet's record of the current frame; null when none is set.
    const ImageFrame* GetImageFrame() const;
    const ImageSheetRef& GetSheet() const { return fSheet; }

private:
    ImageSheetRef fSheet;
    int32_t fFrame;
};

} // namespace Vun
