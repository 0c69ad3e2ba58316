// The host's notification centre: observers register a block for a
// notification name (or every name) and optionally one sender; posting calls
// the matching blocks in registration order on the posting (main) thread.
// Observers may add or remove observers, and post, from inside a block; an
// observer removed while a post is under way is not called by it.
#pragma once

#include <any>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Vun {

struct HostNotification {
    std::string fName;
    const void* fObject = nullptr; // the sender
    std::any fUserInfo;
};

class HostNotificationCenter {
public:
    using Block = std::function<void(const HostNotification&)>;

    HostNotificationCenter() = default;
    HostNotificationCenter(const HostNotificationCenter&) = delete;
    HostNotificationCenter& operator=(const HostNotificationCenter&) = delete;

    // name null: every name; object null: any sender. The observer is only
    // compared (for removal), never dereferenced. Answers a token (never 0).
    uint64_t AddObserver(const void* observer, const char* name, const void* object, Block block);
    // Every registration of the observer.
    size_t RemoveObserver(const void* observer);
    // The observer's registrations for that name (null: any) and sender
    // (null: any).
    size_t RemoveObserver(const void* observer, const char* name, const void* object);
    bool RemoveObserverToken(uint64_t token);

    // Answers the number of blocks called.
    size_t Post(const char* name, const void* object = nullptr, std::any userInfo = {});
    size_t Post(const HostNotification& notification);

    size_t GetObserverCount() const { return fObservers.size(); }

private:
    struct Observer {
        uint64_t fToken;
        const void* fObserver;
        bool fAnyName;
        std::string fName;
        const void* fObject;
        Block fBlock;
    };

    std::vector<Observer> fObservers;
    uint64_t fNextToken = 1;
};

} // namespace Vun
