// Preference records: one key with its value, the result of reading one
// preference, and the ordered collection a write hands to the platform's
// preference store.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Vun_OperationResult.h"
#include "Vun_PreferenceValue.h"

namespace Vun {

class Preference {
public:
    // The result of reading one preference; can report that the key has no
    // value at all.
    class ReadValueResult : public ValueResult<PreferenceValue> {
    public:
        ReadValueResult(const ReadValueResult&) = default;
        ReadValueResult& operator=(const ReadValueResult&) = default;
        ~ReadValueResult() override = default;

        static ReadValueResult SucceededWith(const PreferenceValue& value);
        static ReadValueResult FailedWith(const char* message);
        static ReadValueResult FailedWith(const SharedPtr<std::string>& message);
        // The process-wide "Preference not found." result, the only one
        // with the not-found flag; stores copy it for a key without value.
        static const ReadValueResult& PreferenceNotFound();

        bool HasPreferenceNotFound() const { return fNotFound != 0; }

    private:
        ReadValueResult(bool success, const SharedPtr<std::string>& message, const PreferenceValue& value,
                        int32_t notFound);

        int32_t fNotFound;
    };

    // A C-string key is copied (NULL gives ""); a shared key is shared when
    // alive, else replaced by a new empty string.
    explicit Preference(const char* key);
    explicit Preference(const SharedPtr<std::string>& key);
    Preference(const char* key, const PreferenceValue& value);
    Preference(const SharedPtr<std::string>& key, const PreferenceValue& value);
    Preference(const Preference&) = default;
    Preference& operator=(const Preference&) = default;
    virtual ~Preference() = default;

    const char* GetKeyName() const { return fKey->c_str(); }
    SharedPtr<std::string> GetKeyNameShared() const { return fKey; }
    PreferenceValue GetValue() const { return fValue; }
    void SetValue(const PreferenceValue& value) { fValue = value; }

private:
    SharedPtr<std::string> fKey;
    PreferenceValue fValue;
};

// Preferences in insertion order, indexed by key. Owns its preferences.
class PreferenceCollection {
public:
    PreferenceCollection() = default;
    PreferenceCollection(const PreferenceCollection& other);
    PreferenceCollection& operator=(const PreferenceCollection& other);
    virtual ~PreferenceCollection();

    // False, with nothing changed, when the key exists already.
    bool Add(const char* key, const PreferenceValue& value);
    bool Add(const SharedPtr<std::string>& key, const PreferenceValue& value);
    bool Add(const Preference& preference);
    // Replaces the values of existing keys in place, appends the others.
    void AddAll(const PreferenceCollection& other);

    bool Contains(const char* key) const;
    int GetCount() const { return static_cast<int>(fOrder.size()); }
    // NULL when index is out of range.
    Preference* GetByIndex(int index) const;
    bool RemoveAt(int index);
    bool Remove(const char* key);

private:
    // strcmp order, NULL before every text.
    struct KeyLess {
        bool operator()(const char* a, const char* b) const {
            if (!a || !b) return !a && b;
            return std::strcmp(a, b) < 0;
        }
    };

    void Clear();

    std::map<const char*, Preference*, KeyLess> fIndex;
    std::vector<Preference*> fOrder;
};

} // namespace Vun
