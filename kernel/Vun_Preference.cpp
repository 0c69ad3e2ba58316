/*
 * Builds the results of preference reads and keeps an ordered, keyed set of heap-allocated
 * preferences. A collection holds two views of the same objects: a vector that gives the order and
 * a map from key text to object. The map's keys are pointers into the key strings held by the
 * preferences, so an entry has to leave the map before its object is deleted. The Add overloads
 * and AddAll end in Add(const Preference&) for a new key, which updates both views together.
 */
#include "Vun_Preference.h"

#include <algorithm>

namespace Vun {

namespace {

// std::string cannot be built from a null pointer, so the check comes before the construction.
SharedPtr<std::string> NewKey(const char* key) { return SharedPtr<std::string>(new std::string(key ? key : "")); }

// GetKeyName dereferences fKey without a check, so a null pointer is swapped for an empty string
// here.
SharedPtr<std::string> KeepKey(const SharedPtr<std::string>& key) {
    return key.NotNull() ? key : SharedPtr<std::string>(new std::string());
}

} // namespace

// ----------------------------------------------------------------------------
// ReadValueResult

Preference::ReadValueResult::ReadValueResult(bool success, const SharedPtr<std::string>& message,
                                             const PreferenceValue& value, int32_t notFound)
    : ValueResult<PreferenceValue>(success, message, value), fNotFound(notFound) {}

Preference::ReadValueResult Preference::ReadValueResult::SucceededWith(const PreferenceValue& value) {
    return ReadValueResult(true, SharedPtr<std::string>(), value, 0);
}

Preference::ReadValueResult Preference::ReadValueResult::FailedWith(const char* message) {
    // The temporary OperationResult turns the C string into the shared message that the
    // constructor takes.
    OperationResult base(false, message);
    return ReadValueResult(false, base.GetMessageShared(), PreferenceValue(), 0);
}

Preference::ReadValueResult Preference::ReadValueResult::FailedWith(const SharedPtr<std::string>& message) {
    return ReadValueResult(false, message, PreferenceValue(), 0);
}

const Preference::ReadValueResult& Preference::ReadValueResult::PreferenceNotFound() {
    static const ReadValueResult sNotFound(false, SharedPtr<std::string>(new std::string("Preference not found.")),
                                           PreferenceValue(), 1);
    return sNotFound;
}

// ----------------------------------------------------------------------------
// Preference

Preference::Preference(const char* key) : fKey(NewKey(key)) {}
Preference::Preference(const SharedPtr<std::string>& key) : fKey(KeepKey(key)) {}
Preference::Preference(const char* key, const PreferenceValue& value) : fKey(NewKey(key)), fValue(value) {}
Preference::Preference(const SharedPtr<std::string>& key, const PreferenceValue& value)
    : fKey(KeepKey(key)), fValue(value) {}

// ----------------------------------------------------------------------------
// PreferenceCollection

PreferenceCollection::PreferenceCollection(const PreferenceCollection& other) { AddAll(other); }

PreferenceCollection& PreferenceCollection::operator=(const PreferenceCollection& other) {
    // Assigning a collection to itself keeps its contents.
    if (this != &other) {
        // Without the self check, Clear would delete the very preferences that AddAll is about to
        // copy.
        Clear();
        AddAll(other);
    }
    return *this;
}

PreferenceCollection::~PreferenceCollection() { Clear(); }

void PreferenceCollection::Clear() {
    fIndex.clear();
    for (Preference* preference : fOrder) {
        delete preference;
    }
    fOrder.clear();
}

bool PreferenceCollection::Add(const char* key, const PreferenceValue& value) {
    return Add(Preference(key, value));
}

bool PreferenceCollection::Add(const SharedPtr<std::string>& key, const PreferenceValue& value) {
    return Add(Preference(key, value));
}

bool PreferenceCollection::Add(const Preference& preference) {
    if (Contains(preference.GetKeyName())) {
        return false;
    }
    Preference* copy = new Preference(preference);
    fOrder.push_back(copy);
    // The index key has to point into the copy's key, which lives as long as the entry, and not
    // into the caller's object.
    fIndex.emplace(copy->GetKeyName(), copy);
    return true;
}

void PreferenceCollection::AddAll(const PreferenceCollection& other) {
    for (const Preference* preference : other.fOrder) {
        auto it = fIndex.find(preference->GetKeyName());
        if (it != fIndex.end()) {
            // SetValue leaves the key alone, so the index pointer stays valid. If other is this
            // collection, each key is found and fOrder does not grow while the loop walks it.
            it->second->SetValue(preference->GetValue());
        } else {
            Add(*preference);
        }
    }
}

bool PreferenceCollection::Contains(const char* key) const { return fIndex.find(key) != fIndex.end(); }

Preference* PreferenceCollection::GetByIndex(int index) const {
    if (index < 0 || index >= GetCount()) {
        return nullptr;
    }
    return fOrder[static_cast<size_t>(index)];
}

bool PreferenceCollection::RemoveAt(int index) {
    Preference* preference = GetByIndex(index);
    if (!preference) {
        return false;
    }
    // The lookup reads the key text inside the preference, so it has to come before the delete.
    fIndex.erase(preference->GetKeyName());
    fOrder.erase(fOrder.begin() + index);
    delete preference;
    return true;
}

bool PreferenceCollection::Remove(const char* key) {
    auto it = fIndex.find(key);
    if (it == fIndex.end()) {
        return false;
    }
    Preference* preference = it->second;
    fIndex.erase(it);
    // The index gives the object but not its position, hence the linear search. key is no longer
    // read here, so it may be the removed preference's own key text.
    fOrder.erase(std::find(fOrder.begin(), fOrder.end(), preference));
    delete preference;
    return true;
}

} // namespace Vun
