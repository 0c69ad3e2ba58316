/*
 * Turns a picker's result into fields of the completion event table that the caller has left on
 * top of the Lua stack. A photo record owns its bitmap until the image pusher takes it, and the
 * pusher is one static function pointer shared by every record. Both PushFields functions leave
 * the stack at the height they found it.
 */
#include "Vun_MediaCompletionData.h"

#include "Vun_PlatformBitmap.h"

extern "C" {
#include "lua.h"
}

namespace Vun {

namespace {

MediaCompletionData::ImagePusher& ImagePusherStorage()
{
    static MediaCompletionData::ImagePusher sPusher = nullptr;
    return sPusher;
}

} // namespace

MediaCompletionData::MediaCompletionData(PlatformBitmap* bitmap, MediaCompletionObject* object)
    : fBitmap(bitmap), fObject(object), fCompleted(bitmap != nullptr || object != nullptr)
{
}

MediaCompletionData::~MediaCompletionData()
{
    // Null here once PushFields has handed the bitmap to an image, so it isn't deleted twice.
    delete fBitmap;
    delete fObject;
}

void MediaCompletionData::SetImagePusher(ImagePusher pusher)
{
    ImagePusherStorage() = pusher;
}

MediaCompletionData::ImagePusher MediaCompletionData::GetImagePusher()
{
    return ImagePusherStorage();
}

void MediaCompletionData::PushFields(lua_State* L, void* data)
{
    auto* record = static_cast<MediaCompletionData*>(data);
    if (!record)
    {
        return;
    }
    if (record->fBitmap)
    {
        ImagePusher pusher = ImagePusherStorage();
        const int top = lua_gettop(L);
        // Without a pusher, or when it makes no image, the event gets no target and the record
        // keeps the bitmap.
        if (pusher && pusher(L, record->fBitmap))
        {
            // The image owns the bitmap now.
            record->fBitmap = nullptr;
            lua_setfield(L, top, "target");
        }
        // Drops whatever the pusher left, so that index -2 below is the event table again.
        lua_settop(L, top);
    }
    lua_pushboolean(L, record->fCompleted);
    lua_setfield(L, -2, "completed");
}

VideoCompletionData::VideoCompletionData() : fHasUrl(false), fDuration(0), fFileSize(0)
{
}

VideoCompletionData::VideoCompletionData(const char* url, int32_t duration, int64_t fileSize)
    : fUrl(url ? url : ""), fHasUrl(url != nullptr), fDuration(duration), fFileSize(fileSize)
{
}

void VideoCompletionData::PushFields(lua_State* L, void* data)
{
    const auto* record = static_cast<const VideoCompletionData*>(data);
    // A null record counts as nothing picked; an empty but non-null URL counts as picked.
    const bool picked = record && record->fHasUrl;
    if (picked)
    {
        lua_pushlstring(L, record->fUrl.data(), record->fUrl.size());
        lua_setfield(L, -2, "url");
        if (record->fDuration > 0)
        {
            lua_pushnumber(L, static_cast<lua_Number>(record->fDuration));
            lua_setfield(L, -2, "duration");
        }
        if (record->fFileSize > 0)
        {
            lua_pushnumber(L, static_cast<lua_Number>(record->fFileSize));
            lua_setfield(L, -2, "fileSize");
        }
    }
    lua_pushboolean(L, picked);
    lua_setfield(L, -2, "completed");
}

} // namespace Vun
