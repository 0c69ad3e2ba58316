/*
 * Keeps registrations in one vector in the order they were added and matches them by linear
 * search. Both Post overloads end in the one that gathers the matching tokens and then looks each
 * up again before calling its block. Tokens rise and are not reused, so a stale one cannot reach a
 * later registration. There is no lock, so all calls belong on one thread.
 */
#include "Vun_HostNotificationCenter.h"

#include <algorithm>

namespace Vun {

uint64_t HostNotificationCenter::AddObserver(const void* observer, const char* name, const void* object, Block block) {
    Observer entry;
    entry.fToken = fNextToken++;
    entry.fObserver = observer;
    // The flag, not the stored text, marks a registration for every name.
    entry.fAnyName = (name == nullptr);
    entry.fName = name ? name : "";
    entry.fObject = object;
    entry.fBlock = std::move(block);
    fObservers.push_back(std::move(entry));
    return fObservers.back().fToken;
}

size_t HostNotificationCenter::RemoveObserver(const void* observer) {
    const size_t before = fObservers.size();
    std::erase_if(fObservers, [&](const Observer& o) { return o.fObserver == observer; });
    return before - fObservers.size();
}

size_t HostNotificationCenter::RemoveObserver(const void* observer, const char* name, const void* object) {
    const size_t before = fObservers.size();
    // Null arguments widen the removal, but a given name leaves registrations for every name in
    // place, and a given sender leaves those for any sender.
    std::erase_if(fObservers, [&](const Observer& o) {
        return o.fObserver == observer && (name == nullptr || (!o.fAnyName && o.fName == name)) &&
               (object == nullptr || o.fObject == object);
    });
    return before - fObservers.size();
}

bool HostNotificationCenter::RemoveObserverToken(uint64_t token) {
    return std::erase_if(fObservers, [&](const Observer& o) { return o.fToken == token; }) > 0;
}

size_t HostNotificationCenter::Post(const char* name, const void* object, std::any userInfo) {
    HostNotification notification;
    notification.fName = name ? name : "";
    notification.fObject = object;
    notification.fUserInfo = std::move(userInfo);
    return Post(notification);
}

size_t HostNotificationCenter::Post(const HostNotification& notification) {
    // Match first, then call by token, so that blocks may change the list.
    std::vector<uint64_t> tokens;
    for (const Observer& o : fObservers) {
        if ((o.fAnyName || o.fName == notification.fName) &&
            (o.fObject == nullptr || o.fObject == notification.fObject)) {
            tokens.push_back(o.fToken);
        }
    }
    size_t called = 0;
    for (uint64_t token : tokens) {
        // Searched anew each time because an earlier block may have moved or removed entries.
        // Observers added meanwhile have no token in the list and wait for the next post.
        auto it = std::find_if(fObservers.begin(), fObservers.end(),
                               [&](const Observer& o) { return o.fToken == token; });
        if (it == fObservers.end() || !it->fBlock) {
            continue;
        }
        // A copy: the block may remove its own registration.
        Block block = it->fBlock;
        block(notification);
        ++called;
    }
    return called;
}

} // namespace Vun
