/*
 * Cuts a texture into frames as described by a Lua options table and hands the result to Lua as a
 * counted reference. CreateAndPush finds the texture, builds the sheet, lets Initialize pick one
 * of three table layouts, and pushes the userdata that Finalize later deletes. Each layout reader
 * creates frames in order, trims them where the table says so and appends them to the sheet.
 * Texture coordinates are computed once, in the frame's constructor, so the texture must be in
 * place before frames are read.
 */
#include "Vun_ImageSheet.h"

#include "Vun_DisplayDefaults.h"
#include "Vun_Lua.h"
#include "Vun_LuaBaseDirectory.h"
#include "Vun_NumberConversion.h"
#include "Vun_Texture.h"
#include "Vun_TextureFactory.h"
#include "Vun_TextureResource.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <cmath>
#include <memory>

namespace Vun {

namespace {

// Tolerance for treating a scale as exactly 1 and an offset as exactly 0.
constexpr float kEpsilon = 1.0f / 8388608.0f; // 2^-23

// Reads key of the table at index into out when it is a number.
void ReadNumberField(lua_State* L, int index, const char* key, int32_t& out, bool onlyNumbers) {
    lua_getfield(L, index, key);
    // With onlyNumbers a missing or non-numeric value leaves out alone. Without it lua_tonumber
    // decides: the string "64" becomes 64, and a missing key overwrites out with 0.
    if (!onlyNumbers || lua_type(L, -1) == LUA_TNUMBER) {
        // Through float, as the exporters' values are.
        out = Vun_SaturatingCast<int32_t>(static_cast<float>(lua_tonumber(L, -1)));
    }
    lua_pop(L, 1);
}

int Finalize(lua_State* L) {
    auto** box = static_cast<ImageSheetRef**>(luaL_checkudata(L, 1, ImageSheet::kMetatableName));
    ImageSheetRef* ref = *box;
    *box = nullptr;
    // Deleting null does nothing, so a box that was already emptied is harmless here.
    delete ref; // releases the sheet with its last reference
    return 0;
}

} // namespace

// ----------------------------------------------------------------------------
// ImageFrame

ImageFrame::ImageFrame(ImageSheet& sheet, int32_t x, int32_t y, int32_t width, int32_t height, bool insideFrame,
                       float scaleX, float scaleY)
    : fSheet(sheet), fX(x), fY(y), fWidth(width), fHeight(height), fScaleX(scaleX), fScaleY(scaleY),
      fSourceWidth(width), fSourceHeight(height), fOffsetX(0.0f), fOffsetY(0.0f), fUMin(0.0f), fVMin(0.0f),
      fUMax(0.0f), fVMax(0.0f), fTrimmed(false) {
    // Snapping a scale that is 1 but for rounding error keeps the coordinates of unscaled sheets
    // exact.
    const float sx = std::fabs(scaleX - 1.0f) < kEpsilon ? 1.0f : scaleX;
    const float sy = std::fabs(scaleY - 1.0f) < kEpsilon ? 1.0f : scaleY;
    float w = 0.0f;
    float h = 0.0f;
    const SharedPtr<TextureResource>& resource = sheet.GetTextureResource();
    if (resource.NotNull()) {
        w = static_cast<float>(resource->GetTexture().GetWidth());
        h = static_cast<float>(resource->GetTexture().GetHeight());
    }
    // Without a texture size there is nothing to divide by, and the coordinates stay 0.
    if (w > 0.0f && h > 0.0f) {
        fUMin = sx * static_cast<float>(x) / w;
        fVMin = sy * static_cast<float>(y) / h;
        // With a texture 200 wide and a scale of 2, a frame at x = 10 of width 20 covers texels 20
        // to 60, so u runs from 0.1 to 0.3.
        fUMax = (sx * static_cast<float>(x) + sx * static_cast<float>(width)) / w;
        fVMax = (sy * static_cast<float>(y) + sy * static_cast<float>(height)) / h;
        // Half a texel inwards puts the edges on texel centres, so linear filtering at the frame's
        // edge does not blend in the neighbouring frame. In the 200-wide example u becomes 0.1025
        // to 0.2975.
        if (insideFrame) {
            fUMin += 0.5f / w;
            fVMin += 0.5f / h;
            fUMax -= 0.5f / w;
            fVMax -= 0.5f / h;
        }
    }
}

void ImageFrame::SetTrim(int32_t sourceX, int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight) {
    // One dimension smaller than the source is enough to go on.
    if (fWidth >= sourceWidth && fHeight >= sourceHeight) {
        return;
    }
    fSourceWidth = sourceWidth;
    fSourceHeight = sourceHeight;
    // Wide arithmetic: script-given sizes may be anywhere in range.
    const int64_t dx = (static_cast<int64_t>(fWidth) - sourceWidth) >> 1;
    const int64_t dy = (static_cast<int64_t>(fHeight) - sourceHeight) >> 1;
    // The offset is the distance from the source's centre to the frame's. A frame 20 wide at
    // sourceX 4 in a source 30 wide gives dx = -5 and an offset of -1: its centre is at 14, the
    // source's at 15. The shift rounds down, so an odd difference of -5 gives -3.
    fOffsetX = static_cast<float>(sourceX + dx);
    fOffsetY = static_cast<float>(sourceY + dy);
    // A frame centred in its source has no offset and reports itself untrimmed, although its
    // source size is kept.
    fTrimmed = !(std::fabs(fOffsetX) < kEpsilon && std::fabs(fOffsetY) < kEpsilon);
}

// Linear, so 0 and 1 land on the frame's edges and values outside that range land outside the
// frame.
void ImageFrame::MapUV(Vertex2& point) const {
    point.x = fUMin + (fUMax - fUMin) * point.x;
    point.y = fVMin + (fVMax - fVMin) * point.y;
}

// ----------------------------------------------------------------------------
// ImageSheetRef

ImageSheetRef::ImageSheetRef(ImageSheet* sheet) : fCount(sheet ? new int32_t(1) : nullptr), fSheet(sheet) {}

// The count is a plain integer, so copies of one reference must not be made or released on several
// threads at once. A null reference has no count and copies as null.
ImageSheetRef::ImageSheetRef(const ImageSheetRef& other) : fCount(other.fCount), fSheet(other.fSheet) {
    if (fCount) {
        ++*fCount;
    }
}

ImageSheetRef& ImageSheetRef::operator=(const ImageSheetRef& other) {
    if (this != &other && fCount != other.fCount) {
        // The temporary holds the new sheet while Release runs, since dropping the old sheet could
        // otherwise destroy other and its sheet with it. Its own count goes away at the end of the
        // block.
        ImageSheetRef copy(other);
        Release();
        fCount = copy.fCount;
        fSheet = copy.fSheet;
        if (fCount) {
            ++*fCount;
        }
    }
    return *this;
}

// Both pointers are cleared, so the destructor does nothing after an explicit release.
void ImageSheetRef::Release() {
    if (fCount && --*fCount <= 0) {
        delete fSheet;
        delete fCount;
    }
    fCount = nullptr;
    fSheet = nullptr;
}

// ----------------------------------------------------------------------------
// ImageSheet

const char ImageSheet::kMetatableName[] = "ImageSheet";

ImageSheet::ImageSheet(Vun_Allocator* allocator, const SharedPtr<TextureResource>& texture, bool trimCorrected)
    : fTexture(texture), fFrames(allocator), fTrimCorrected(trimCorrected) {}

ImageSheet::~ImageSheet() {
    // The frames point back at the sheet: they go before its texture.
    fFrames.Empty();
    fTexture.Release();
}

// Indices start at 0 here, so the first frame in the options table is index 0.
const ImageFrame* ImageSheet::GetFrame(int32_t index) const {
    return (index >= 0 && index < fFrames.Length()) ? fFrames[index] : nullptr;
}

void ImageSheet::Initialize(lua_State* L) {
    Lua::InitializeGCMetatable(L, kMetatableName, &Finalize);
}

ImageSheetRef* ImageSheet::CheckUserdata(lua_State* L, int index) {
    return static_cast<ImageSheetRef*>(Lua::CheckUserdata(L, index, kMetatableName));
}

ImageSheetRef* ImageSheet::ToUserdata(lua_State* L, int index) {
    void** box = static_cast<void**>(Lua::TestUserdata(L, index, kMetatableName));
    return box ? static_cast<ImageSheetRef*>(*box) : nullptr;
}

int ImageSheet::CreateAndPush(lua_State* L, Vun_Allocator* allocator, TextureFactory& textures,
                              const DisplayDefaults& defaults) {
    int index = 1;
    if (!lua_isstring(L, index)) {
        luaL_argerror(L, index, "string (filename) expected");
    }
    int baseDir = 0;
    const char* filename = LuaBaseDirectory::GetPathArgs(L, index, baseDir);
    // GetPathArgs has moved index past the filename and, when one was given, the base directory,
    // so options is found in either form of the call.
    const int optionsIndex = index;
    if (!lua_istable(L, optionsIndex)) {
        luaL_argerror(L, optionsIndex, "table (options) expected");
    }
    SharedPtr<TextureResource> texture = textures.FindOrCreate(
        filename, baseDir, PlatformBitmap::kIsFullResolution | PlatformBitmap::kIsImageSuffixLookup, false);
    if (!texture.NotNull()) {
        return 0; // the factory has logged the missing image
    }
    // The sheet stays with the unique_ptr until its frames are read; then the counted reference
    // takes it with a count of 1.
    std::unique_ptr<ImageSheet> sheet(new ImageSheet(allocator, texture, defaults.IsImageSheetFrameTrimCorrected()));
    sheet->Initialize(L, optionsIndex, defaults.IsImageSheetSampledInsideFrame());
    Lua::PushUserdata(L, new ImageSheetRef(sheet.release()), kMetatableName);
    return 1;
}

void ImageSheet::Initialize(lua_State* L, int t, bool insideFrame) {
    // The index must be absolute, because the lookups below push values and would shift a negative
    // one.
    t = Lua::Normalize(L, t);
    const int32_t numFrames = Lua::Int32Field(L, t, "numFrames");

    int32_t sheetWidth = static_cast<int32_t>(fTexture->GetTexture().GetWidth());
    int32_t sheetHeight = static_cast<int32_t>(fTexture->GetTexture().GetHeight());
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    const int32_t contentWidth = Lua::Int32Field(L, t, "sheetContentWidth");
    const int32_t contentHeight = Lua::Int32Field(L, t, "sheetContentHeight");
    // Both content sizes are needed; one alone is ignored. A texture 2048 wide with
    // sheetContentWidth 1024 gets scaleX 2, and frames are then given and checked in the 1024-wide
    // space.
    if (contentWidth >= 1 && contentHeight >= 1) {
        scaleX = static_cast<float>(sheetWidth) / static_cast<float>(contentWidth);
        scaleY = static_cast<float>(sheetHeight) / static_cast<float>(contentHeight);
        sheetWidth = contentWidth;
        sheetHeight = contentHeight;
    }

    // The layouts are tried in a fixed order: numFrames wins over frames, and frames over
    // spriteSheetFrames. With none of them the sheet is left without frames.
    if (numFrames >= 1) {
        ReadSingleSize(L, t, numFrames, sheetWidth, sheetHeight, insideFrame, scaleX, scaleY);
        return;
    }
    lua_getfield(L, t, "frames");
    const bool hasFrames = lua_istable(L, -1);
    lua_pop(L, 1);
    if (hasFrames) {
        ReadFrameTables(L, t, insideFrame, scaleX, scaleY);
        return;
    }
    lua_getfield(L, t, "spriteSheetFrames");
    const bool hasSpriteSheetFrames = lua_istable(L, -1);
    lua_pop(L, 1);
    if (hasSpriteSheetFrames) {
        ReadSpriteSheetFrames(L, t, insideFrame, scaleX, scaleY);
    }
}

void ImageSheet::ReadSingleSize(lua_State* L, int t, int32_t numFrames, int32_t sheetWidth, int32_t sheetHeight,
                                bool insideFrame, float scaleX, float scaleY) {
    const int32_t width = Lua::Int32Field(L, t, "width");
    const int32_t height = Lua::Int32Field(L, t, "height");
    const int32_t givenBorder = Lua::Int32Field(L, t, "border");
    const int32_t border = givenBorder < 0 ? 0 : givenBorder;
    // Guarantees positive frame sizes that fit the sheet, which the walk below relies on to
    // advance.
    if (width < 1 || width > sheetWidth || height < 1 || height > sheetHeight) {
        luaL_argerror(L, t, "for single frame size, 'options' table must contain valid 'width' and 'height' values");
    }
    const int32_t sourceX = Lua::Int32Field(L, t, "sourceX");
    const int32_t sourceY = Lua::Int32Field(L, t, "sourceY");
    const int32_t sourceWidth = Lua::Int32Field(L, t, "sourceWidth");
    const int32_t sourceHeight = Lua::Int32Field(L, t, "sourceHeight");
    // A trim applies only when no positive border is given, and is the same for each frame.
    const bool trims = givenBorder < 1 && (sourceWidth > width || sourceHeight > height);

    // 64-bit steps: a large border must not overflow the walk.
    int64_t x = border;
    int64_t y = border;
    for (int32_t i = 1; i <= numFrames; ++i) {
        // Checked before the frame is made, so asking for more frames than the rows can hold
        // raises an error naming the first that does not fit.
        if (y + height > sheetHeight) {
            luaL_error(L,
                       "Incorrect number of frames (w,h) = (%d,%d) with border (%d) in texture (w,h) = (%d,%d). "
                       "Failed after frame %d out of %d.",
                       width, height, border, sheetWidth, sheetHeight, i, numFrames);
        }
        auto* frame = new ImageFrame(*this, static_cast<int32_t>(x), static_cast<int32_t>(y), width, height,
                                     insideFrame, scaleX, scaleY);
        if (trims) {
            frame->SetTrim(sourceX, sourceY, sourceWidth, sourceHeight);
        }
        AppendFrame(frame);
        // The next frame starts at x + width + 2 * border and needs its own width and right
        // border, hence two widths and three borders. With a sheet 100 wide, width 30 and border
        // 2, x = 2 gives 68 and moves on to 36; there the sum is 102, so the walk wraps to a new
        // row.
        if (x + 2 * static_cast<int64_t>(width) + 3 * static_cast<int64_t>(border) <= sheetWidth) {
            x += width + 2 * static_cast<int64_t>(border);
        } else {
            x = border;
            y += height + 2 * static_cast<int64_t>(border);
        }
    }
}

void ImageSheet::ReadFrameTables(lua_State* L, int t, bool insideFrame, float scaleX, float scaleY) {
    lua_getfield(L, t, "frames");
    const int frames = lua_gettop(L);
    const int count = static_cast<int>(lua_objlen(L, frames));
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, frames, i);
        if (!lua_istable(L, -1)) {
            luaL_error(L,
                       "for multiple frame sizes, 'options' should contain an numerically-ordered array of tables. "
                       "However, element %d, i.e. options[%d], was not a table.",
                       i, i);
        }
        // An absolute index for the element, which holds while its fields are looked up.
        const int e = lua_gettop(L);
        const int32_t width = Lua::Int32Field(L, e, "width");
        const int32_t height = Lua::Int32Field(L, e, "height");
        const int32_t sourceWidth = Lua::Int32Field(L, e, "sourceWidth");
        const int32_t sourceHeight = Lua::Int32Field(L, e, "sourceHeight");
        auto* frame = new ImageFrame(*this, Lua::Int32Field(L, e, "x"), Lua::Int32Field(L, e, "y"), width, height, insideFrame,
                                     scaleX, scaleY);
        if (width < sourceWidth || height < sourceHeight) {
            frame->SetTrim(Lua::Int32Field(L, e, "sourceX"), Lua::Int32Field(L, e, "sourceY"), sourceWidth, sourceHeight);
        }
        // Appending in array order makes element i the frame at index i - 1.
        AppendFrame(frame);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

void ImageSheet::ReadSpriteSheetFrames(lua_State* L, int t, bool insideFrame, float scaleX, float scaleY) {
    lua_getfield(L, t, "spriteSheetFrames");
    const int frames = lua_gettop(L);
    const int count = static_cast<int>(lua_objlen(L, frames));
    // One record for all elements: a key an element lacks keeps the value
    // of the element before.
    SpriteSheetFrame record;
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, frames, i);
        if (!lua_istable(L, -1)) {
            luaL_error(L,
                       "for multiple frame sizes using spritesheet format, 'options.frames' should be a "
                       "numerically-ordered array of tables. However, element %d, i.e. options.frames[%d], was not "
                       "a table.",
                       i, i);
        }
        // The trimmed flag is read afresh for each element, so a trim is not inherited, though the
        // numbers behind it can be.
        ReadSpriteSheetFrame(L, record);
        auto* frame =
            new ImageFrame(*this, record.x, record.y, record.width, record.height, insideFrame, scaleX, scaleY);
        if (record.trimmed) {
            frame->SetTrim(record.sourceX, record.sourceY, record.sourceWidth, record.sourceHeight);
        }
        AppendFrame(frame);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

// Leaves the stack as it found it, with the element still on top. A sub-table that is missing or
// not a table is skipped whole, keeping what frame held.
void ImageSheet::ReadSpriteSheetFrame(lua_State* L, SpriteSheetFrame& frame) {
    const int e = lua_gettop(L);
    lua_getfield(L, e, "spriteColorRect");
    if (lua_istable(L, -1)) {
        ReadNumberField(L, -1, "x", frame.sourceX, true);
        ReadNumberField(L, -1, "y", frame.sourceY, true);
    }
    lua_pop(L, 1);
    lua_getfield(L, e, "textureRect");
    if (lua_istable(L, -1)) {
        ReadNumberField(L, -1, "x", frame.x, true);
        ReadNumberField(L, -1, "y", frame.y, true);
        ReadNumberField(L, -1, "width", frame.width, true);
        ReadNumberField(L, -1, "height", frame.height, true);
    }
    lua_pop(L, 1);
    lua_getfield(L, e, "spriteSourceSize");
    if (lua_istable(L, -1)) {
        // Unlike the rectangles above, a spriteSourceSize table without a width or height sets
        // that size to 0 instead of keeping the old one.
        ReadNumberField(L, -1, "width", frame.sourceWidth, false);
        ReadNumberField(L, -1, "height", frame.sourceHeight, false);
    }
    lua_pop(L, 1);
    lua_getfield(L, e, "spriteTrimmed");
    // An absent flag reads as false.
    frame.trimmed = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    lua_getfield(L, e, "textureRotated");
    frame.rotated = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
}

} // namespace Vun
