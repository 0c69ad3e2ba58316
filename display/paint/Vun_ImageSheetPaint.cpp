/*
 * Builds paints that show one frame of an image sheet and move texture coordinates into that
 * frame. The factories give null for an empty sheet reference. The frame index is held in fFrame,
 * with -1 for none; GetImageFrame turns it into the sheet's record, and ApplyUVTransform maps each
 * coordinate through that record or leaves them alone without one.
 */
#include "Vun_ImageSheetPaint.h"

#include "Vun_TextureResource.h"

namespace Vun {

ImageSheetPaint* ImageSheetPaint::New(const ImageSheetRef& sheet) {
    return sheet.IsNull() ? nullptr : new ImageSheetPaint(sheet);
}

ImageSheetPaint* ImageSheetPaint::NewForFrame(const ImageSheetRef& sheet, int32_t index) {
    ImageSheetPaint* paint = New(sheet);
    if (paint) {
        // With 4 frames last is 3, so index 9 becomes 3 and index -2 becomes 0.
        const int32_t last = paint->GetNumFrames() - 1;
        int32_t frame = index > last ? last : index;
        if (frame < 0) {
            frame = 0;
        }
        // A sheet without frames keeps "no frame".
        paint->SetFrame(last < 0 ? -1 : frame);
    }
    return paint;
}

ImageSheetPaint::ImageSheetPaint(const ImageSheetRef& sheet)
    : BitmapPaint(sheet.IsNull() ? TexturePtr() : sheet->GetTextureResource()), fSheet(sheet), fFrame(-1) {
    SetType(kImageSheet);
}

ImageSheetPaint::~ImageSheetPaint() {
    // The sheet (with its last reference) goes before the base paint.
    fSheet.Release();
}

Paint* ImageSheetPaint::AsPaint(Type type) {
    // The base answers for kBitmap, so callers that want any bitmap paint also get this one.
    return type == kImageSheet ? this : BitmapPaint::AsPaint(type);
}

void ImageSheetPaint::SetFrame(int32_t index) {
    fFrame = index < 0 ? -1 : index;
    Invalidate(kTextureTransformFlag);
}

int32_t ImageSheetPaint::GetNumFrames() const {
    return fSheet.IsNull() ? 0 : fSheet->GetNumFrames();
}

const ImageFrame* ImageSheetPaint::GetImageFrame() const {
    return (fFrame < 0 || fSheet.IsNull()) ? nullptr : fSheet->GetFrame(fFrame);
}

void ImageSheetPaint::ApplyUVTransform(Array<Vertex2>& uvs) const {
    const ImageFrame* frame = GetImageFrame();
    if (!frame) {
        return;
    }
    for (int32_t i = 0; i < uvs.Length(); ++i) {
        frame->MapUV(uvs[i]);
    }
}

} // namespace Vun
