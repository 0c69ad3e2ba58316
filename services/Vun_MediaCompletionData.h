// What a photo or video picker hands to its notifier's completion: the picked
// bitmap, one more object of the picker's own, and whether anything was
// picked. PushFields adds the completion event's fields: the picked image as
// a new image display object on the current stage ("target") and
// "completed".
//
// VideoCompletionData is the video picker's record: the picked video's URL,
// its duration and its file size.
#pragma once

#include <cstdint>
#include <string>

struct lua_State;

namespace Vun {

class PlatformBitmap;

// Base of the picker's own object in the record.
class MediaCompletionObject {
public:
    virtual ~MediaCompletionObject() = default;
};

class MediaCompletionData {
public:
    // Pushes an image display object of the bitmap on the current stage and
    // answers true, taking the bitmap; false (nothing pushed, bitmap not
    // taken) when it makes none.
    using ImagePusher = bool (*)(lua_State* L, PlatformBitmap* bitmap);

    // Takes both objects; completed when either is set.
    MediaCompletionData(PlatformBitmap* bitmap, MediaCompletionObject* object);
    ~MediaCompletionData();

    MediaCompletionData(const MediaCompletionData&) = delete;
    MediaCompletionData& operator=(const MediaCompletionData&) = delete;

    PlatformBitmap* GetBitmap() const { return fBitmap; }
    MediaCompletionObject* GetObject() const { return fObject; }
    bool IsCompleted() const { return fCompleted; }

    // The push-fields function of PlatformModalNotifier::DispatchCompletion
    // for a MediaCompletionData (data); the event table is on the top.
    static void PushFields(lua_State* L, void* data);

    // The display library's way of making the image (none until set).
    static void SetImagePusher(ImagePusher pusher);
    static ImagePusher GetImagePusher();

private:
    PlatformBitmap* fBitmap;
    MediaCompletionObject* fObject;
    bool fCompleted;
};

class VideoCompletionData {
public:
    // Nothing picked: the event says only that nothing was completed.
    VideoCompletionData();
    // A picked video: the absolute URL, its duration in whole seconds and
    // its size in bytes (each 0 or less when unknown). A null url counts as
    // nothing picked.
    VideoCompletionData(const char* url, int32_t duration, int64_t fileSize);

    bool HasUrl() const { return fHasUrl; }
    const std::string& GetUrl() const { return fUrl; }
    int32_t GetDuration() const { return fDuration; }
    int64_t GetFileSize() const { return fFileSize; }

    // The push-fields function of PlatformModalNotifier::DispatchCompletion
    // for a VideoCompletionData (data); the event table is on the top. Sets
    // "url", "duration" and "fileSize" when known and "completed" true
    // exactly when a URL was picked.
    static void PushFields(lua_State* L, void* data);

private:
    std::string fUrl;
    bool fHasUrl;
    int32_t fDuration;
    int64_t fFileSize;
};

} // namespace Vun
