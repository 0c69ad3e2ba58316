/*
 * Tells registered observers when the value at a key path changes. A change is bracketed by two
 * calls: willChangeValueForKey saves the old value, then didChangeValueForKey pairs it with the
 * new one and notifies the observers in order of registration. A callback may add or remove
 * observations or destroy the object, so delivery relies on tokens and a shared flag.
 */
#include "Vun_HostKeyValueObserving.h"

#include <algorithm>

namespace Vun {

int HostKeyValueChange::IntOf(const std::any& value, int fallback) {
    // The type must be exactly int: a long, a bool or an empty value gives the fallback.
    const int* number = std::any_cast<int>(&value);
    return number ? *number : fallback;
}

HostKeyValueObservable::HostKeyValueObservable() : fAlive(std::make_shared<bool>(true)) {}

HostKeyValueObservable::~HostKeyValueObservable() { *fAlive = false; }

void HostKeyValueObservable::addObserver(MHostKeyValueObserver* observer, const std::string& keyPath,
                                         unsigned options, void* context) {
    if (!observer) {
        return;
    }
    fObservations.push_back({fNextToken++, observer, keyPath, options, context});
    if (options & kHostKeyValueObservingInitial) {
        HostKeyValueChange change;
        change.fIsInitial = true;
        if (options & kHostKeyValueObservingNew) {
            change.fNew = valueForKeyPath(keyPath);
        }
        observer->observeValueForKeyPath(keyPath, *this, change, context);
    }
}

bool HostKeyValueObservable::removeObserver(MHostKeyValueObserver* observer, const std::string& keyPath,
                                            void* context) {
    const auto it = std::find_if(fObservations.begin(), fObservations.end(), [&](const Observation& o) {
        return o.fObserver == observer && o.fKeyPath == keyPath && o.fContext == context;
    });
    if (it == fObservations.end()) {
        return false;
    }
    // Removes one match only; an observer registered twice alike needs two removals.
    fObservations.erase(it);
    return true;
}

size_t HostKeyValueObservable::GetObservationCount() const { return fObservations.size(); }

void HostKeyValueObservable::willChangeValueForKey(const std::string& keyPath) {
    fPending.push_back({keyPath, valueForKeyPath(keyPath)});
}

void HostKeyValueObservable::didChangeValueForKey(const std::string& keyPath) {
    std::any old;
    // Searched from the newest, so nested changes of one key pair up innermost first. Without a
    // matching willChangeValueForKey, old stays empty.
    const auto pending = std::find_if(fPending.rbegin(), fPending.rend(),
                                      [&](const Pending& p) { return p.fKeyPath == keyPath; });
    if (pending != fPending.rend()) {
        old = std::move(pending->fOld);
        // A reverse iterator's base lies one past its element, so the next one's base is the
        // element itself.
        fPending.erase(std::next(pending).base());
    }
    const std::any value = valueForKeyPath(keyPath);
    // Those registered now, each told unless removed before its turn.
    std::vector<uint64_t> tokens;
    for (const Observation& o : fObservations) {
        if (o.fKeyPath == keyPath) {
            tokens.push_back(o.fToken);
        }
    }
    // This copy keeps the flag readable after a callback has destroyed the object and its fAlive.
    const std::shared_ptr<bool> alive = fAlive;
    for (uint64_t token : tokens) {
        if (!*alive) {
            return;
        }
        // Looked up anew for each token, since a callback may have changed the vector and
        // invalidated its iterators.
        const auto it = std::find_if(fObservations.begin(), fObservations.end(),
                                     [token](const Observation& o) { return o.fToken == token; });
        if (it == fObservations.end()) {
            continue;
        }
        HostKeyValueChange change;
        if (it->fOptions & kHostKeyValueObservingNew) {
            change.fNew = value;
        }
        if (it->fOptions & kHostKeyValueObservingOld) {
            change.fOld = old;
        }
        MHostKeyValueObserver* observer = it->fObserver;
        void* context = it->fContext;
        observer->observeValueForKeyPath(keyPath, *this, change, context);
    }
}

} // namespace Vun
