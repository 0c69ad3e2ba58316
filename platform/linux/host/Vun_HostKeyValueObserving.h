// Key-value observing for the host's models: an object that can be observed
// tells its observers each change of one of its key paths ("status",
// "currentItem.status", "view.frame" ...), synchronously on the main thread.
// An observer registers for a key path with options and a context of its
// own, and must remove its registrations before it goes; an observed object
// that goes first simply drops them.
//
//   player.addObserver(&observer, "currentItem.status",
//                      kHostKeyValueObservingNew | kHostKeyValueObservingInitial, &kContext);
//   ...
//   player.removeObserver(&observer, "currentItem.status", &kContext);
#pragma once

#include <any>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Vun {

enum HostKeyValueObservingOptions : unsigned {
    // The change carries the value after it.
    kHostKeyValueObservingNew = 1u << 0,
    // The change carries the value before it.
    kHostKeyValueObservingOld = 1u << 1,
    // The observer is told once at registration, with the value then.
    kHostKeyValueObservingInitial = 1u << 2,
};

struct HostKeyValueChange {
    // Empty unless asked for by the options (the initial call has no old).
    std::any fNew;
    std::any fOld;
    bool fIsInitial = false;

    // The int of fNew or fOld; fallback when it holds none.
    static int IntOf(const std::any& value, int fallback = -1);
};

class HostKeyValueObservable;

class MHostKeyValueObserver {
public:
    virtual ~MHostKeyValueObserver() = default;
    virtual void observeValueForKeyPath(const std::string& keyPath, HostKeyValueObservable& object,
                                        const HostKeyValueChange& change, void* context) = 0;
};

class HostKeyValueObservable {
public:
    HostKeyValueObservable();
    virtual ~HostKeyValueObservable();
    HostKeyValueObservable(const HostKeyValueObservable&) = delete;
    HostKeyValueObservable& operator=(const HostKeyValueObservable&) = delete;

    // The value at a key path; empty for a path the object does not have.
    virtual std::any valueForKeyPath(const std::string& keyPath) const = 0;

    void addObserver(MHostKeyValueObserver* observer, const std::string& keyPath, unsigned options, void* context);
    // The registration of that observer, key path and context; false when
    // there was none. An observer removed while changes are told is not
    // told any more of them.
    bool removeObserver(MHostKeyValueObserver* observer, const std::string& keyPath, void* context);
    size_t GetObservationCount() const;

protected:
    // Around each change of a key path's value: the first takes the old
    // value, the second tells the observers. An observer may remove the
    // object itself while it is told.
    void willChangeValueForKey(const std::string& keyPath);
    void didChangeValueForKey(const std::string& keyPath);

private:
    struct Observation {
        uint64_t fToken;
        MHostKeyValueObserver* fObserver;
        std::string fKeyPath;
        unsigned fOptions;
        void* fContext;
    };
    struct Pending {
        std::string fKeyPath;
        std::any fOld;
    };

    std::vector<Observation> fObservations;
    std::vector<Pending> fPending;
    uint64_t fNextToken = 1;
    std::shared_ptr<bool> fAlive;
};

} // namespace Vun
