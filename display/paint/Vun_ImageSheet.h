// Image sheets: one texture cut into numbered frames. Each frame keeps its
// pixel rectangle in sheet content coordinates, the texture coordinates that
// rectangle maps to and, for trimmed frames, the size and offset of the
// untrimmed source image. Sheets are shared by counted references: the Lua
// "ImageSheet" userdata, image-sheet paints and sprites each hold one.
#pragma once

#include "Vun_Array.h"
#include "Vun_SharedPtr.h"
#include "Vun_Vertex2.h"

#include <cstdint>

struct lua_State;

namespace Vun {

class DisplayDefaults;
class ImageSheet;
class TextureFactory;
class TextureResource;

class ImageFrame {
public:
    // A frame of width x height at (x, y) in sheet content pixels; scaleX
    // and scaleY turn content pixels into texture pixels. insideFrame pulls
    // the texture rectangle in by half a texel on every side.
    ImageFrame(ImageSheet& sheet, int32_t x, int32_t y, int32_t width, int32_t height, bool insideFrame,
               float scaleX, float scaleY);

    // Marks the frame as cut from a larger source image of sourceWidth x
    // sourceHeight whose top-left lies at (-sourceX, -sourceY) from the
    // frame; nothing when the frame is not smaller than the source.
    void SetTrim(int32_t sourceX, int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight);

    // A unit texture coordinate mapped into the frame.
    void MapUV(Vertex2& point) const;

    ImageSheet& GetSheet() const { return fSheet; }
    int32_t GetX() const { return fX; }
    int32_t GetY() const { return fY; }
    int32_t GetWidth() const { return fWidth; }
    int32_t GetHeight() const { return fHeight; }
    float GetScaleX() const { return fScaleX; }
    float GetScaleY() const { return fScaleY; }
    int32_t GetSourceWidth() const { return fSourceWidth; }
    int32_t GetSourceHeight() const { return fSourceHeight; }
    float GetOffsetX() const { return fOffsetX; }
    float GetOffsetY() const { return fOffsetY; }
    float GetUMin() const { return fUMin; }
    float GetVMin() const { return fVMin; }
    float GetUMax() const { return fUMax; }
    float GetVMax() const { return fVMax; }
    bool IsTrimmed() const { return fTrimmed; }

private:
    ImageSheet& fSheet;
    int32_t fX;
    int32_t fY;
    int32_t fWidth;
    int32_t fHeight;
    float fScaleX;
    float fScaleY;
    int32_t fSourceWidth;
    int32_t fSourceHeight;
    float fOffsetX;
    float fOffsetY;
    float fUMin;
    float fVMin;
    float fUMax;
    float fVMax;
    bool fTrimmed;
};

// A counted reference to a sheet; the last one deletes the sheet.
class ImageSheetRef {
public:
    ImageSheetRef() : fCount(nullptr), fSheet(nullptr) {}
    // Takes the sheet (count 1).
    explicit ImageSheetRef(ImageSheet* sheet);
    ImageSheetRef(const ImageSheetRef& other);
    ImageSheetRef& operator=(const ImageSheetRef& other);
    ~ImageSheetRef() { Release(); }

    void Release();
    ImageSheet* GetSheet() const { return fSheet; }
    ImageSheet* operator->() const { return fSheet; }
    bool IsNull() const { return fSheet == nullptr; }
    int32_t GetCount() const { return fCount ? *fCount : 0; }

private:
    int32_t* fCount;
    ImageSheet* fSheet;
};

class ImageSheet {
public:
    static const char kMetatableName[];

    // One trimmed frame of a sprite-sheet export, read from a Lua table.
    struct SpriteSheetFrame {
        int32_t x = 0;
        int32_t y = 0;
        int32_t width = 0;
        int32_t height = 0;
        int32_t sourceX = 0;
        int32_t sourceY = 0;
        int32_t sourceWidth = 0;
        int32_t sourceHeight = 0;
        bool trimmed = false;
        bool rotated = false;
    };

    // Registers the "ImageSheet" metatable.
    static void Initialize(lua_State* L);
    // graphics.newImageSheet(filename [, baseDir], options): pushes the
    // sheet and returns 1, or returns 0 when the image is missing. The image
    // comes from textures; defaults say how frames are trimmed and sampled.
    static int CreateAndPush(lua_State* L, Vun_Allocator* allocator, TextureFactory& textures,
                             const DisplayDefaults& defaults);
    // The reference held by the "ImageSheet" userdata at index, or raises
    // an argument error.
    static ImageSheetRef* CheckUserdata(lua_State* L, int index);
    // The reference when the value at index is an "ImageSheet"; null
    // otherwise.
    static ImageSheetRef* ToUserdata(lua_State* L, int index);
    // Reads the table on the top of the stack into frame; fields that are
    // absent keep the values frame already holds.
    static void ReadSpriteSheetFrame(lua_State* L, SpriteSheetFrame& frame);

    ImageSheet(Vun_Allocator* allocator, const SharedPtr<TextureResource>& texture, bool trimCorrected);
    ~ImageSheet();

    ImageSheet(const ImageSheet&) = delete;
    ImageSheet& operator=(const ImageSheet&) = delete;

    // Reads the frames of the options table at index (sheet argument
    // errors are raised as Lua errors).
    void Initialize(lua_State* L, int index, bool insideFrame);

    int32_t GetNumFrames() const { return fFrames.Length(); }
    // The frame at index; null outside [0, count).
    const ImageFrame* GetFrame(int32_t index) const;
    // Takes ownership.
    void AppendFrame(ImageFrame* frame) { fFrames.Append(frame); }

    const SharedPtr<TextureResource>& GetTextureResource() const { return fTexture; }
    bool IsTrimCorrected() const { return fTrimCorrected; }
    Vun_Allocator* GetAllocator() const { return fFrames.Allocator(); }

private:
    void ReadSingleSize(lua_State* L, int index, int32_t numFrames, int32_t sheetWidth, int32_t sheetHeight,
                        bool insideFrame, float scaleX, float scaleY);
    void ReadFrameTables(lua_State* L, int index, bool insideFrame, float scaleX, float scaleY);
    void ReadSpriteSheetFrames(lua_State* L, int index, bool insideFrame, float scaleX, float scaleY);

    SharedPtr<TextureResource> fTexture;
    PtrArray<ImageFrame> fFrames;
    bool fTrimCorrected;
};

} // namespace Vun
